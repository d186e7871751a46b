#include "notify/ShellPolicy.h"

#include "base/Clock.h"
#include "base/Guard.h"
#include "base/NotificationNumbers.h"
#include "base/ReReadNumber.h"
#include "base/ReReadReport.h"
#include "config/ConfigDatabase.h"
#include "config/dblayer/Recordset.h"
#include "links/ServerLinkTable.h"
#include "log/LogChannels.h"
#include "notify/ErrorEvents.h"
#include "notify/ShellCommand.h"
#include "rules/NoPairEntry.h"

#include <algorithm>

namespace {

const QString TimerNotExpired = QStringLiteral("System: Shell send disabled. Timer still not expired.");
const QString BadNotifyRecord = QStringLiteral("System: Bad error record for Shell send Notify");

bool startsWithY(const QString &flag)
{
    // Only the first letter counts: "yes" and "Y" are on, "No" and an empty text are off.
    return flag.left(1).toUpper() == QStringLiteral("Y");
}

// An unset time has long passed.
bool hasPassed(const QDateTime &until, const QDateTime &now)
{
    // The comparison is strict, so at the very moment the timer names, it still holds.
    return !until.isValid() || until < now;
}

}

ShellPolicy::ShellPolicy(const Clock &clock, ConfigDatabase &config, ServerLinkTable &links, LogChannels &logs,
                         ShellCommand &shell, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_config(config)
    , m_links(links)
    , m_logs(logs)
    , m_shell(shell)
{
}

void ShellPolicy::loadShellParameters()
{
    const auto read = [this](const char *key, const char *fallback) {
        return m_config.getStartUp(true, QString::fromLatin1(key), QString::fromLatin1(fallback));
    };
    m_shellPeriodError = m_config.getStartUpSeconds(QStringLiteral("ShellPeriodError"), 600);
    m_shellPeriodErrorRate = m_config.getStartUpSeconds(QStringLiteral("ShellPeriodErrorRate"), 600);
    m_shellPeriodNotifyRate = m_config.getStartUpSeconds(QStringLiteral("ShellPeriodNotifyRate"), 600);
    m_shellRateErrorThreshold = m_config.getStartUpShort(QStringLiteral("ShellRateErrorThreshold"), 3);
    m_shellRateNotifyThreshold = m_config.getStartUpShort(QStringLiteral("ShellRateNotifyThreshold"), 3);
    // Loading starts a full hold-back period: with 600 seconds, parameters loaded at 12:00:00
    // allow no error command until after 12:10:00.
    m_nextShellError = m_clock.now().addSecs(m_shellPeriodError);
    setTexts(QStringLiteral("Error Threshold (events/period) = ") + QString::number(m_shellRateErrorThreshold)
                 + QStringLiteral(" per ") + read("ShellPeriodError", "600") + QStringLiteral(" seconds"),
             QStringLiteral("Notify Threshold (events/period) = ") + QString::number(m_shellRateNotifyThreshold)
                 + QStringLiteral(" per ") + read("NotifyShellRatePeriod", "600") + QStringLiteral(" seconds"));
}

// Restarts the timer from now, but only for a new value; otherwise every re-read of the same
// period would push the next command further away. The result tells whether it changed.
bool ShellPolicy::setShellPeriodError(qint64 seconds)
{
    if (seconds == m_shellPeriodError)
        return false;
    m_shellPeriodError = seconds;
    m_nextShellError = m_clock.now().addSecs(m_shellPeriodError);
    return true;
}

// Takes over all four values together. The slots keep what they have recorded, and the new values
// apply from the next event on.
void ShellPolicy::setRateSettings(qint64 errorRatePeriod, qint64 notifyRatePeriod, int errorThreshold,
                                  int notifyThreshold)
{
    m_shellPeriodErrorRate = errorRatePeriod;
    m_shellPeriodNotifyRate = notifyRatePeriod;
    m_shellRateErrorThreshold = errorThreshold;
    m_shellRateNotifyThreshold = notifyThreshold;
}

void ShellPolicy::setRateLabels(const QString &errorThreshold, const QString &errorPeriod,
                                const QString &notifyThreshold, const QString &notifyPeriod)
{
    setTexts(QStringLiteral("Error Threshold (events/period) = ") + errorThreshold + QStringLiteral(" per ")
                 + errorPeriod + QStringLiteral(" seconds"),
             QStringLiteral("Notify Threshold (events/period) = ") + notifyThreshold + QStringLiteral(" per ")
                 + notifyPeriod + QStringLiteral(" seconds"));
}

void ShellPolicy::loadErrorCodeSlots(const Recordset &errorCodes)
{
    // A closed recordset, or one without the number column, leaves the slots as they were.
    if (!errorCodes.isOpen())
        return;
    const int column = errorCodes.fieldIndex(QStringLiteral("ErrorNumber"));
    if (column < 0)
        return;
    // Rows beyond the slot count get no slot, so their errors start no command; with fewer rows,
    // the slots after the last row are left untouched.
    const int rows = std::min(errorCodes.rowCount(), ErrorCodeSlotCount);
    for (int i = 0; i < rows; ++i)
        m_errorCodeSlots[static_cast<std::size_t>(i)].ErrorNumber =
            static_cast<qint16>(errorCodes.valueAt(i, column).toInt());
}

int ShellPolicy::findErrorCodeSlot(int number) const
{
    // Runs to the end without stopping, so the last match wins: slots holding 5, 7, 5 give index 2
    // for number 5, and -1 means no slot.
    int found = -1;
    for (int i = 0; i < ErrorCodeSlotCount; ++i) {
        if (m_errorCodeSlots[static_cast<std::size_t>(i)].ErrorNumber == number)
            found = i;
    }
    return found;
}

void ShellPolicy::shellErrorEvent(const ErrorEventRow &event)
{
    const int s = findErrorCodeSlot(event.number);
    if (s < 0)
        return;
    ShellRateSlot &slot = m_errorCodeSlots[static_cast<std::size_t>(s)];
    // Recorded before the threshold is asked, so the decision takes in the present event.
    // Recording also comes before the check of the Shell flag, so an event whose row has shell off
    // still counts in its slot.
    slot.record(m_clock.seconds(), m_shellPeriodErrorRate);
    if (slot.passes(m_shellRateErrorThreshold))
        shellSendErrorCodes(event);
}

void ShellPolicy::shellSendErrorCodes(const ErrorEventRow &event)
{
    // Leaves without a log line and without touching the timer, so an event with shell off cannot
    // hold back another one.
    if (!startsWithY(event.shell))
        return;
    const QDateTime now = m_clock.now();
    if (hasPassed(m_nextShellError, now)) {
        // The timer is set before the command runs, because a failed start raises an error event
        // that can lead back here; that inner call then finds the timer running and does not start
        // the command again. As the timer is shared, a command for error 12 at 12:00:00 with a 600
        // second period also holds back error 40 until after 12:10:00.
        m_nextShellError = now.addSecs(m_shellPeriodError);
        m_shell.runShellCommand(QString::number(event.number), event.shellText, event.description);
        m_logs.logSystem(QStringLiteral("System: Shell send Error Codes"));
    } else {
        m_logs.logSystem(QStringLiteral("System: Shell send Error codes disabled. Execute timer still not expired."));
    }
}

void ShellPolicy::shellNotify(const NoPairEntry &packet, int number)
{
    // The index found here addresses both the link table and the rate slots, so the two must stay
    // in the same order. If two links share a description, the first one takes the notification.
    const int count = m_links.servedCount();
    int link = -1;
    for (int i = 0; i < count; ++i) {
        if (m_links[i].Description == packet.Site) {
            link = i;
            break;
        }
    }
    // A site that matches no link has no slot, and so starts no command of
    // its own; the multiple-site check runs for every notification.
    if (link >= 0) {
        ShellRateSlot &slot = m_notifyRateSlots[static_cast<std::size_t>(link)];
        // Counted per link, so a busy site does not use up the threshold of a quiet one.
        slot.record(m_clock.seconds(), m_shellPeriodNotifyRate);
        if (slot.passes(m_shellRateNotifyThreshold))
            shellSendNotify(link, number);
    }
    shellNotifyMultipleSites();
}

bool ShellPolicy::notificationValues(int number, QString *errorNumber, QString *shellText, QString *description)
{
    // A failing database and an absent row both come back as false, which callers treat as a bad
    // record. The pointers must not be null, and the texts are meant for use only after true.
    try {
        const std::optional<ConfigRow> row = m_config.notification(number);
        if (!row)
            return false;
        *errorNumber = QString::number(row->value(QStringLiteral("ErrorNumber")).toInt());
        *shellText = row->value(QStringLiteral("ShellText")).toString();
        *description = row->value(QStringLiteral("Description")).toString();
        return true;
    } catch (...) {
        return false;
    }
}

// Each step goes on past a failure of the one before.
void ShellPolicy::shellSendNotify(int link, int number)
{
    QString errorNumber;
    QString shellText;
    QString description;
    // A failed lookup is only noted here; it is reported further down, once the link is known to
    // be enabled and its timer has run out.
    const bool found = notificationValues(number, &errorNumber, &shellText, &description);
    ServerLink &server = m_links[link];
    // Only the exact text "Y" enables a link; unlike the Shell flag of an error row, "y" or "Yes"
    // does not.
    if (server.ShellEnabled != QStringLiteral("Y"))
        return;
    const QDateTime now = m_clock.now();
    if (hasPassed(server.NextShell, now)) {
        // Set before the record is checked, so a bad record uses up the period as well and is
        // logged once per period, not for every notification. Notifications inside the period get
        // the timer message instead.
        server.NextShell = now.addSecs(server.ShellPeriod);
        if (!found) {
            passOver([&] { m_logs.logOutputs(BadNotifyRecord); });
            return;
        }
        // Guarded, so that a failure in the run still lets shellNotify go on to the check for
        // multiple sites.
        passOver([&] { m_shell.runShellCommand(errorNumber, shellText, description); });
    } else {
        passOver([&] { m_logs.logOutputs(TimerNotExpired); });
    }
}

void ShellPolicy::shellNotifyMultipleSites()
{
    const int count = m_links.servedCount();
    int notified = 0;
    for (int i = 0; i < count; ++i) {
        if (m_notifyRateSlots[static_cast<std::size_t>(i)].Notified)
            ++notified;
    }
    if (notified < 2)
        return;
    QString errorNumber;
    QString shellText;
    QString description;
    const bool found = notificationValues(NotificationNumber::MultipleSites, &errorNumber, &shellText, &description);
    ServerLink &first = m_links[0];
    const QDateTime now = m_clock.now();
    QString message = TimerNotExpired;
    if (hasPassed(first.NextShell, now)) {
        first.NextShell = now.addSecs(first.ShellPeriod);
        if (!found) {
            message = BadNotifyRecord;
        } else {
            m_shell.runShellCommand(errorNumber, shellText, description);
            message = QStringLiteral("System: Shell Notify -> ZENTHub Notifications on multiple sites");
        }
    }
    m_logs.logOutputs(message);
}

const ShellRateSlot &ShellPolicy::errorCodeSlot(int index) const
{
    // at() checks the index; a negative one becomes a huge std::size_t and is rejected as well.
    return m_errorCodeSlots.at(static_cast<std::size_t>(index));
}

const ShellRateSlot &ShellPolicy::notifyRateSlot(int index) const
{
    return m_notifyRateSlots.at(static_cast<std::size_t>(index));
}

void ShellPolicy::setTexts(const QString &errorRate, const QString &notifyRate)
{
    // The two texts are compared separately, so a change to one label does not signal the other.
    if (errorRate != m_errorRateText) {
        m_errorRateText = errorRate;
        emit errorRateTextChanged(m_errorRateText);
    }
    if (notifyRate != m_notifyRateText) {
        m_notifyRateText = notifyRate;
        emit notifyRateTextChanged(m_notifyRateText);
    }
}

// The hold-back period restarts its timer only when it changed; the rate
// settings and their labels are taken over every time.
void ShellPolicy::reReadStartUp(ReReadReport &report)
{
    ConfigDatabase &config = m_config;
    ShellPolicy &shell = *this;
    using ReReadNumber::LargestShort;
    using ReReadNumber::LongestPeriod;
    // The number, or none with the step's failure reported.
    const auto readWhole = [&](const QString &key, const QString &fallback, qint64 largest) {
        return ReReadNumber::readWhole(config, report, key, fallback, largest);
    };
    reReadStep(report, [&] {
        if (const std::optional<qint64> period
            = readWhole(QStringLiteral("ShellPeriodError"), QStringLiteral("600"), LongestPeriod))
            shell.setShellPeriodError(*period);
    });
    // Each rate setting is a step of its own: one that fails keeps its value in use.
    reReadStep(report, [&] {
        const std::optional<qint64> errorRate
            = readWhole(QStringLiteral("ShellPeriodErrorRate"), QStringLiteral("600"), LongestPeriod);
        if (!errorRate)
            return;
        shell.setRateSettings(*errorRate, shell.shellPeriodNotifyRate(), shell.shellRateErrorThreshold(),
            shell.shellRateNotifyThreshold());
    });
    reReadStep(report, [&] {
        const std::optional<qint64> notifyRate
            = readWhole(QStringLiteral("ShellPeriodNotifyRate"), QStringLiteral("600"), LongestPeriod);
        if (!notifyRate)
            return;
        shell.setRateSettings(shell.shellPeriodErrorRate(), *notifyRate, shell.shellRateErrorThreshold(),
            shell.shellRateNotifyThreshold());
    });
    reReadStep(report, [&] {
        const std::optional<qint64> errorThreshold
            = readWhole(QStringLiteral("ShellRateErrorThreshold"), QStringLiteral("3"), LargestShort);
        if (!errorThreshold)
            return;
        shell.setRateSettings(shell.shellPeriodErrorRate(), shell.shellPeriodNotifyRate(),
            static_cast<int>(*errorThreshold), shell.shellRateNotifyThreshold());
    });
    reReadStep(report, [&] {
        const std::optional<qint64> notifyThreshold
            = readWhole(QStringLiteral("ShellRateNotifyThreshold"), QStringLiteral("3"), LargestShort);
        if (!notifyThreshold)
            return;
        shell.setRateSettings(shell.shellPeriodErrorRate(), shell.shellPeriodNotifyRate(),
            shell.shellRateErrorThreshold(), static_cast<int>(*notifyThreshold));
    });
    reReadStep(report, [&] {
        shell.setRateLabels(config.getStartUp(true, QStringLiteral("ShellRateErrorThreshold"), QStringLiteral("3")),
            config.getStartUp(true, QStringLiteral("ShellPeriodError"), QStringLiteral("600")),
            config.getStartUp(true, QStringLiteral("ShellRateNotifyThreshold"), QStringLiteral("3")),
            config.getStartUp(true, QStringLiteral("NotifyShellRatePeriod"), QStringLiteral("600")));
    });
}
