#include "base/Clock.h"

#include <ctime>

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
}
