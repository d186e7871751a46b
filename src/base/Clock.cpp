/*
 * Keeps the local time and its two texts for as long as the clock's whole second stays the same,
 * and makes them again when it differs.
 */
#include "base/Clock.h"

#include "base/DateText.h"

#include <ctime>

QString Clock::dateTimeText() const
{
    makeTexts();
    return m_dateTimeText;
}

QString Clock::timeOfDayText() const
{
    makeTexts();
    return m_timeOfDayText;
}

void Clock::makeTexts() const
{
    // Taken before now(): if the second turns in between, the texts are newer than m_textSecond
    // and the next call makes them again.
    const qint64 second = seconds();
    if (second == m_textSecond)
        return;
    const QDateTime t = now();
    m_dateTimeText = DateText::dateTime(t);
    m_timeOfDayText = DateText::timeOfDay(t);
    m_textSecond = second;
}

QDateTime SystemClock::now() const
{
    const qint64 second = seconds();
    if (second != m_cachedSecond) {
        m_cachedNow = QDateTime::fromSecsSinceEpoch(second);
        m_cachedSecond = second;
    }
    return m_cachedNow;
}

qint64 SystemClock::seconds() const
{
    return static_cast<qint64>(std::time(nullptr));
}

ManualClock::ManualClock(const QDateTime &start)
{
    set(start);
}

void ManualClock::set(const QDateTime &at)
{
    m_now = at;
    m_seconds = at.toSecsSinceEpoch();
    // The new time may fall in the second already cached, which makeTexts() would take as
    // unchanged.
    forgetTexts();
}
