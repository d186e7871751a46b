#pragma once

#include "base/ReReadReport.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class Clock;
class ConfigDatabase;
class EmailSender;
class ErrorEvents;
class GridEditing;
class InfoBox;
class LogChannels;
class RuleEngine;
class SettingsPages;
class ShellCommand;
class ShellPolicy;
class SqlStore;
class SystemTimers;

// ReReadStartUp: every run-time parameter read again from the StartUp table,
// compared with the value in use, applied where it changed and reported line by
// line through the information box. Each subsystem re-reads its own keys when
// asked, in the fixed order kept here; a failing step is reported and the next
// step runs; nothing leaves the call.
class ParameterReRead : private ReReadReport
{
public:
    // What the re-read reads from and applies to.
    struct Parts
    {
        const Clock &clock;
        ConfigDatabase &config;
        InfoBox &infoBox;
        ShellPolicy &shellPolicy;
        LogChannels &logs;
        SettingsPages &settings;
        GridEditing &gridEditing;
        EmailSender &email;
        ErrorEvents &errors;
        SystemTimers &timers;
        SqlStore &sqlStore;
        ShellCommand &shellCommand;
        // An unfinished pass is ended before anything is read; NoPair2
        // applies to packets from then on, NoPairSlots at the next start.
        RuleEngine &rules;
    };

    // refreshCaption recomputes the window caption from HubID.
    ParameterReRead(const Parts &parts, std::function<void()> refreshCaption);

    // Where the report lines go: the information box (shown while the StartUp
    // grid is open for editing), or the System log (a reload without a window).
    enum class Reports { InfoBox, SystemLog };
    void reReadStartUp(Reports reports = Reports::InfoBox) noexcept;

private:
    template <typename Body>
    void step(Body body);
    void report(const QString &text) override;
    // A failure is shown until the run turns silent.
    void failed(const QString &failure) override;
    // The rest of the run's failures pass without a report (once the log
    // subsystem has read the next back-up time).
    void turnSilent() override { m_silent = true; }

    void reopenStartUpGrid();

    Parts m_parts;
    std::function<void()> m_refreshCaption;
    // Set by turnSilent for the rest of one run.
    bool m_silent = false;
    Reports m_reports = Reports::InfoBox;
    // Lines reported in this run.
    int m_reported = 0;
};
