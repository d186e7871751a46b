#pragma once

#include <QString>

// The System log channel, for parts that only report.
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void logSystem(const QString &message) = 0;
};
