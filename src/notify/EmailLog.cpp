#include "notify/EmailLog.h"

#include "base/Clock.h"
#include "base/DateText.h"

EmailLog::EmailLog(const Clock &clock)
    : m_clock(clock)
{
}

void EmailLog::insertEmailLog(const QString &text)
{
    // The old text is cut before the new line goes in, so the oldest lines go
    // and the newest entry is always there whole, however long it is.
    if (m_text.size() > MaxLength)
        m_text.truncate(MaxLength);
    m_text = m_clock.timeOfDayText() + QStringLiteral("  ") + text + QStringLiteral("\r\n") + m_text;
    m_logChanged = true;
}

QString EmailLog::getEmailLog()
{
    if (!m_logChanged)
        return QString();
    m_logChanged = false;
    return m_text;
}
