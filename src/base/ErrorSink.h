#pragma once

#include <QString>

// Where a failure is raised as a numbered error event.
class ErrorSink
{
public:
    virtual ~ErrorSink() = default;
    virtual void createError(const QString &source, int number, const QString &detail) = 0;
};
