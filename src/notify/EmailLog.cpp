#include "notify/EmailLog.h"

#include "base/Clock.h"
#include "base/DateText.h"

EmailLog::EmailLog(const Clock &clock)
    : m_clock(clock)
{
}

void EmailLog::insertEmailLog(const QString &text)
{
    // Cut after the new line is in, so the shown text never grows past the limit;
    // the oldest lines go first.
    m_text = m_clock.timeOfDayText() + QStringLiteral("  ") + text + QStringLiteral("\r\n") + m_text;
    if (m_text.size() > MaxLength)
        m_text.truncate(MaxLength);
    m_logChanged = true;
}

QString EmailLog::getEmailLog()
{
    if (!m_logChanged)
        return QString();
    m_logChanged = false;
    return m_text;
}
