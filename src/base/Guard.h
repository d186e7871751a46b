#pragma once

#include "base/ErrorSink.h"

#include <QString>

#include <exception>
#include <utility>

// The one boundary of every tick and event handler: whatever fails inside the
// body (database and socket failures are std::exceptions too) is raised as the
// handler's error event with the failure's text, and the handler returns.
// True when the body ran to its end.
template <typename Body> bool guarded(ErrorSink &errors, int number, const QString &source, Body &&body)
{
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const std::exception &failure) {
        errors.createError(source, number, QString::fromUtf8(failure.what()));
    } catch (...) {
        errors.createError(source, number, QStringLiteral("Unknown failure"));
    }
    return false;
}

// Where a failure is meant to be passed over and the work goes on (a loader's
// next step, a log line that cannot be written): runs the body and swallows
// whatever it throws. True when the body ran to its end.
template <typename Body> bool passOver(Body &&body) noexcept
{
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        return false;
    }
}
