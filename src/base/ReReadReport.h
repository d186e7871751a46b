#pragma once

#include <QString>

#include <exception>
#include <utility>

// Where a subsystem re-reading its StartUp keys reports: one line for each
// change it applied, and the text of each step that failed. The re-read that
// hands it out decides whether a failure is shown.
class ReReadReport
{
public:
    virtual ~ReReadReport() = default;
    virtual void report(const QString &text) = 0;
    virtual void failed(const QString &failure) = 0;
    // From here on the run's failures may pass without a report; the re-read
    // that hands the report out decides.
    virtual void turnSilent() { }

protected:
    ReReadReport() = default;
    ReReadReport(const ReReadReport &) = default;
    ReReadReport &operator=(const ReReadReport &) = default;
};

// The failure of a re-read's step, reported; a report that cannot be made is
// passed over.
inline void reportFailure(ReReadReport &report, const QString &failure) noexcept
{
    try {
        report.failed(failure.simplified());
    } catch (...) {
        // a report that cannot be made is passed over
    }
}

// One step of a re-read: a failing step is reported and the re-read goes on
// with the next, so nothing leaves.
template <typename Body> void reReadStep(ReReadReport &report, Body &&body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception &failure) {
        reportFailure(report, QString::fromStdString(failure.what()));
    } catch (...) {
        reportFailure(report, QStringLiteral("Unknown failure"));
    }
}
