#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <functional>

class ErrorSink;

// The fixed steps of one timer's tick, each in its named slot. The subsystem
// that does a step fills its slot where it is built; the timer runs the slots
// in order and leaves empty ones out.
class TickSteps
{
public:
    using Step = std::function<void()>;

    // eachGuarded: every step runs in its own guard, so one failing step does
    // not skip the others; otherwise the first failure ends the tick.
    TickSteps(std::size_t count, bool eachGuarded);

    void fill(std::size_t slot, Step step);
    bool filled(std::size_t slot) const;
    std::size_t count() const { return m_count; }

    void run(ErrorSink &errors, int errorNumber) const;

private:
    static constexpr std::size_t MaxSteps = 12;
    std::array<Step, MaxSteps> m_steps;
    std::size_t m_count;
    bool m_eachGuarded;
};

// The system tick's steps, in the order they run.
namespace SystemStep {
enum : std::size_t {
    // First, so the rest of the tick looks up rows another program has changed.
    ConfigChanges,
    UpdateServerClients,
    UpdateOutputClients,
    SendDelayedNotifications,
    // Messages whose retry is due go back into the e-mail queue.
    EmailRetries,
    OutputsEditPeriod,
    ServersEditPeriod,
    CheckLogBackup,
    RestartSQL,
    NotifyCounters,
    ErrorCounter,
    Count
};
}

// The log tick's steps, in the order they run.
namespace LogStep {
enum : std::size_t { ShowLogLine, ShowEmailLog, FlushShellLog, Count };
}
