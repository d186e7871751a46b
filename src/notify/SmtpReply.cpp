/*
 * Joins arrivals into a buffer, cuts one line per call at its CR and compares its code with the
 * awaited one.
 */
#include "notify/SmtpReply.h"

#include <utility>

SmtpReply::SmtpReply(std::function<void(const QString &)> logLine)
    : m_logLine(std::move(logLine))
{
}

void SmtpReply::append(const QString &text)
{
    m_lastReceived = text;
    m_replyBuffer += text;
}

void SmtpReply::clear()
{
    m_lastReceived.clear();
    m_replyBuffer.clear();
    m_pendingLine.clear();
    m_judgedLine.clear();
}

QString SmtpReply::readReplyLine()
{
    const qsizetype cr = m_replyBuffer.indexOf(QLatin1Char('\r'));
    if (cr < 0) {
        // The unfinished text moves out of the buffer and is put before the rest later: "25", then
        // "0 OK" CR gives "250 OK".
        m_pendingLine += std::exchange(m_replyBuffer, QString());
        return QString();
    }
    const QString line = std::exchange(m_pendingLine, QString()) + m_replyBuffer.left(cr);
    qsizetype end = cr + 1;
    if (end < m_replyBuffer.size() && m_replyBuffer.at(end) == QLatin1Char('\n'))
        ++end;
    m_replyBuffer.remove(0, end);
    if (m_logLine)
        m_logLine(QStringLiteral("-----> ") + line);
    return line;
}

SmtpReply::Result SmtpReply::checkReply(const QString &expected)
{
    QString line = readReplyLine();
    // A line with nothing before its CR also ends here and is skipped.
    if (line.isEmpty())
        return NothingYet;
    // An LF left over from a CR LF split across arrivals starts the next line.
    line.remove(QLatin1Char('\n'));
    m_judgedLine = line;
    if (line.left(4) == expected)
        return Awaited;
    // "250-SIZE" differs from "250 " in the fourth character only, so the next check goes on to
    // the following line.
    if (line.left(3) == expected.left(3))
        return NothingYet;
    return Other;
}
