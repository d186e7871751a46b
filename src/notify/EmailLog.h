#pragma once

#include <QString>

class Clock;

// The e-mail sender's own log: newest line first, each line stamped with the
// time of day, and a flag telling whether it changed since it was last taken.
// It holds about MaxLength characters: the old text is cut to that size before
// each new line.
class EmailLog
{
public:
    static constexpr int MaxLength = 20000;

    explicit EmailLog(const Clock &clock);

    void insertEmailLog(const QString &text);
    // The whole log when it changed since the last call, otherwise empty.
    QString getEmailLog();
    QString text() const { return m_text; }

private:
    const Clock &m_clock;
    QString m_text;
    bool m_logChanged = false;
};
