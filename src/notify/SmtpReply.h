#pragma once

#include <QString>

#include <functional>

// What the mail server has sent, cut into reply lines. Text may arrive in any
// pieces: a line is judged once, when its CR has arrived.
class SmtpReply
{
public:
    enum Result { Awaited = 0, Other = 1, NothingYet = 2 };

    // Where each line read is logged.
    explicit SmtpReply(std::function<void(const QString &)> logLine);

    // One arrival, as received.
    void append(const QString &text);
    void clear();

    // The next complete line without its CR (and the LF after it), or empty
    // when no CR has arrived yet; text before the CR waits as the pending line.
    QString readReplyLine();
    // expected: three digits and a blank. A continuation line of the awaited
    // reply ("250-...") counts as nothing yet, so the last line is judged.
    Result checkReply(const QString &expected);

    QString lastReceived() const { return m_lastReceived; }
    // The line the last check judged, without CR and LF.
    QString judgedLine() const { return m_judgedLine; }
    QString pendingLine() const { return m_pendingLine; }

private:
    std::function<void(const QString &)> m_logLine;
    QString m_lastReceived;
    QString m_replyBuffer;
    QString m_pendingLine;
    QString m_judgedLine;
};
