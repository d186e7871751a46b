#include "base/Clock.h"

#include <ctime>

QDateTime SystemClock::now() const
{
    QDateTime t = QDateTime::currentDateTime();
    t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return t;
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
