/*
 * Runs one re-read of the parameters as a fixed sequence, with this object passed to each
 * subsystem as the place to report changes and failures. The flags and the line count are reset at
 * the start of a run and shared by every step in it. Some subsystems answer whether a value
 * changed, and that answer triggers follow-up work here before the next subsystem is asked.
 */
#include "app/ParameterReRead.h"

#include "app/SystemTimers.h"
#include "base/Clock.h"
#include "base/Guard.h"
#include "operator/GridEditing.h"
#include "operator/InfoBox.h"
#include "operator/SettingsPages.h"
#include "log/LogChannels.h"
#include "notify/EmailSender.h"
#include "notify/ErrorEvents.h"
#include "notify/ShellCommand.h"
#include "notify/ShellPolicy.h"
#include "rules/RuleEngine.h"
#include "store/SqlStore.h"

#include <utility>

namespace {

constexpr qint64 SecondsPerHour = 3600;
const QString Problem = QStringLiteral(
    "System: Update has found a problem. The parameter changed has the following Windows error.  ");

} // namespace

ParameterReRead::ParameterReRead(const Parts &parts, std::function<void()> refreshCaption)
    : m_parts(parts)
    , m_refreshCaption(std::move(refreshCaption))
{
}

void ParameterReRead::report(const QString &text)
{
    // Counted before the attempt to show it, so a line that the System log refuses still prevents
    // the "No changes" line of a reload.
    ++m_reported;
    // a report that cannot be shown is passed over
    if (m_reports == Reports::SystemLog)
        passOver([&] { m_parts.logs.logSystem(text); });
    else
        passOver([&] { m_parts.infoBox.showInfoBox(text); });
}

void ParameterReRead::failed(const QString &failure)
{
    // Silence drops failures only; changes passed to report directly are still shown and counted.
    if (!m_silent)
        report(Problem + failure);
}

template <typename Body> void ParameterReRead::step(Body body)
{
    reReadStep(*this, body);
}

void ParameterReRead::reReadStartUp(Reports reports) noexcept
{
    try {
        // State left by the previous run must go first: a silent flag still set would hide this
        // run's failures, and an old count would suppress the "No changes" line.
        m_silent = false;
        m_reports = reports;
        m_reported = 0;

        // What the re-read changes (the store, the log file, NoPair2) comes
        // between two rule passes, never inside one.
        step([&] { m_parts.rules.finishPass(); });
        if (m_reports == Reports::InfoBox)
            step([&] { m_parts.infoBox.setText(QString()); });
        step([&] {
            if (m_refreshCaption)
                m_refreshCaption();
        });
        // Calls like this one are not wrapped in step, so the subsystem has to hand its failures
        // to the report itself. An exception that leaves it lands in the outer catch and ends the
        // run, skipping all later steps.
        m_parts.shellPolicy.reReadStartUp(*this);
        m_parts.logs.reReadPausePeriod(*this);
        // A new edit period gives the open grids a fresh one.
        if (m_parts.settings.reReadStartUp(*this)) {
            step([&] {
                const QDateTime now = m_parts.clock.now();
                m_parts.gridEditing.outputs().setEditStart(now);
                m_parts.gridEditing.servers().setEditStart(now);
            });
        }
        m_parts.email.reReadStartUp(*this);
        // A new event count starts the counter's day again.
        if (m_parts.errors.reReadStartUp(*this))
            step([&] { m_parts.timers.setErrorCounterResetAt(m_parts.clock.now().addSecs(24 * SecondsPerHour)); });
        m_parts.sqlStore.reReadStartUp(*this);
        m_parts.rules.reReadStartUp(m_parts.config, *this);
        m_parts.logs.reReadLogFile(*this);
        // Position matters around the log subsystem's calls: once it turns the run silent,
        // failures in whatever follows are no longer reported.
        m_parts.logs.reReadBackUpSchedule(*this);
        m_parts.shellCommand.reReadStartUp(*this);
        step([&] {
            // The information box was emptied at the start of its run, so empty text means no line
            // was shown. The System log holds older lines and cannot be tested that way, hence the
            // count.
            const bool none
                = m_reports == Reports::SystemLog ? m_reported == 0 : m_parts.infoBox.text().isEmpty();
            if (none)
                report(QStringLiteral("System: No changes have been detected"));
        });
        step([&] { reopenStartUpGrid(); });
    } catch (...) {
        // called from a slot: nothing may leave
    }
}

void ParameterReRead::reopenStartUpGrid()
{
    m_parts.gridEditing.startUp().reopenReadOnly();
}
