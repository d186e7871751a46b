#pragma once

#include "base/LogSink.h"
#include "base/ErrorSink.h"

#include <QList>
#include <QString>
#include <QStringList>

// Records the error events and System log lines a part reports.
class ConfigRecorder final : public ErrorSink, public LogSink
{
public:
    struct Event
    {
        QString source;
        int number = 0;
        QString detail;
    };

    void createError(const QString &source, int number, const QString &detail) override;
    void logSystem(const QString &message) override;

    QList<int> numbers() const;
    void clear();

    QList<Event> events;
    QStringList lines;
};
