/*
 * Appends reported error events and System log lines to two public lists in order of arrival, for
 * a test to compare until it clears them.
 */
#include "ConfigRecorder.h"

void ConfigRecorder::createError(const QString &source, int number, const QString &detail)
{
    events.append(Event{source, number, detail});
}

void ConfigRecorder::logSystem(const QString &message)
{
    lines.append(message);
}

QList<int> ConfigRecorder::numbers() const
{
    QList<int> result;
    for (const Event &event : events)
        result.append(event.number);
    return result;
}

void ConfigRecorder::clear()
{
    events.clear();
    lines.clear();
}
