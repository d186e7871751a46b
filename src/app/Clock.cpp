/*
 * Supplies local time cut to whole seconds, or a manually set time.
 */
#include "app/Clock.h"

QDateTime SystemClock::now() const
{
    QDateTime t = QDateTime::currentDateTime();
    t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return t;
}

ManualClock::ManualClock(const QDateTime &start)
    : m_now(start)
{
}
