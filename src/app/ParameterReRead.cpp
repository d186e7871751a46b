#include "app/ParameterReRead.h"

#include "app/SystemTimers.h"
#include "base/Clock.h"
#include "base/DateText.h"
#include "base/Guard.h"
#include "base/ReReadNumber.h"
#include "config/ConfigDatabase.h"
#include "config/GridEditing.h"
#include "config/InfoBox.h"
#include "config/SettingsPages.h"
#include "log/LogChannels.h"
#include "notify/EmailSender.h"
#include "notify/ErrorEvents.h"
#include "notify/ShellCommand.h"
#include "notify/ShellPolicy.h"
#include "rules/RuleEngine.h"
#include "store/SqlStore.h"

#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

constexpr qint64 SecondsPerHour = 3600;
using ReReadNumber::LongestPeriod;
const QString Problem = QStringLiteral(
    "System: Update has found a problem. The parameter changed has the following Windows error.  ");

// The time of day of a date or time text as hh:mm:ss; a text that reads as
// neither stays as it is, so it differs from any time.
QString timeOfDayText(const QString &text)
{
    QDateTime at = DateText::parseDateTime(text);
    if (at.isValid())
        return DateText::timeOfDay(at);
    const QTime time = DateText::parseTime(text);
    if (time.isValid())
        return time.toString(QStringLiteral("HH:mm:ss"));
    return text;
}

} // namespace

ParameterReRead::ParameterReRead(const Parts &parts, std::function<void()> refreshCaption)
    : m_parts(parts)
    , m_refreshCaption(std::move(refreshCaption))
{
}

bool ParameterReRead::changedDate(QDateTime &inUse, const QDateTime &value, bool apply)
{
    if (inUse == value)
        return false;
    if (apply)
        inUse = value;
    return true;
}

bool ParameterReRead::changedDate(std::chrono::seconds &inUse, std::chrono::seconds value, bool apply)
{
    if (inUse == value)
        return false;
    if (apply)
        inUse = value;
    return true;
}

bool ParameterReRead::changedLong(qint32 &inUse, qint32 value, bool apply)
{
    if (inUse == value)
        return false;
    if (apply)
        inUse = value;
    return true;
}

bool ParameterReRead::changedInteger(qint16 &inUse, qint16 value, bool apply)
{
    if (inUse == value)
        return false;
    if (apply)
        inUse = value;
    return true;
}

bool ParameterReRead::changedText(QString &inUse, const QString &value, bool apply)
{
    if (inUse == value) // case-sensitive
        return false;
    if (apply)
        inUse = value;
    return true;
}

void ParameterReRead::report(const QString &text)
{
    // a report that cannot be shown is passed over
    passOver([&] { m_parts.infoBox.showInfoBox(text); });
}

void ParameterReRead::failed(const QString &failure)
{
    if (!m_silent)
        report(Problem + failure);
}

template <typename Body> void ParameterReRead::step(Body body)
{
    reReadStep(*this, body);
}

qint64 ParameterReRead::readWhole(const QString &key, const QString &fallback, qint64 largest)
{
    return ReReadNumber::readWhole(m_parts.config, key, fallback, largest);
}

void ParameterReRead::reReadStartUp() noexcept
{
    try {
        m_backUpChanged = false;
        m_silent = false;

        // What the re-read changes (the store, the log file, NoPair2) comes
        // between two rule passes, never inside one.
        step([&] {
            if (m_rules)
                m_rules->finishPass();
        });
        step([&] { m_parts.infoBox.setText(QString()); });
        step([&] {
            if (m_refreshCaption)
                m_refreshCaption();
        });
        m_parts.shellPolicy.reReadStartUp(*this);
        step([&] { pausePeriod(); });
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
        step([&] { noPair2(); });
        step([&] { noPairSlots(); });
        m_parts.logs.reReadLogFile(*this);
        backUpSchedule();
        m_parts.shellCommand.reReadStartUp(*this);
        step([&] {
            if (m_parts.infoBox.text().isEmpty())
                report(QStringLiteral("System: No changes have been detected"));
        });
        step([&] { reopenStartUpGrid(); });
    } catch (...) {
        // called from a slot: nothing may leave
    }
}

void ParameterReRead::pausePeriod()
{
    const std::chrono::seconds value(readWhole(QStringLiteral("PausePeriod"), QStringLiteral("30"), LongestPeriod));
    std::chrono::seconds inUse(m_parts.logs.pausePeriod());
    if (!changedDate(inUse, value, true))
        return;
    const int seconds = static_cast<int>(inUse.count());
    m_parts.logs.setPausePeriod(seconds);
    const QDateTime until = m_parts.clock.now().addSecs(seconds);
    LogChannels &logs = m_parts.logs;
    for (LogChannel *channel : {&logs.system(), &logs.servers(), &logs.outputs(), &logs.notify()})
        channel->setPauseUntil(until);
    report(QStringLiteral("System: All Log pause timers have been reset. Pause timer set to  ")
           + QString::number(seconds) + QStringLiteral(" seconds"));
}

void ParameterReRead::noPair2()
{
    if (!m_rules)
        return;
    const QString text = m_parts.config.getStartUp(true, QStringLiteral("NoPair2"), QStringLiteral("20"));
    const auto seconds = static_cast<int>(ReReadNumber::wholeOf(QStringLiteral("NoPair2"), text, LongestPeriod));
    if (seconds == m_rules->noPair2Seconds())
        return;
    m_rules->setNoPair2Seconds(seconds);
    report(QStringLiteral("System: NoPair2 has changed to ") + text + QStringLiteral(" seconds"));
}

// The array is made at start-up; a new size waits for the next start.
void ParameterReRead::noPairSlots()
{
    if (!m_rules)
        return;
    const int count = RuleEngine::readNoPairSlots(m_parts.config);
    if (count == m_rules->noPairSlots())
        return;
    report(QStringLiteral("System: NoPairSlots has changed to ") + QString::number(count)
           + QStringLiteral(". It takes effect at the next start"));
}

void ParameterReRead::backUpSchedule()
{
    ConfigDatabase &config = m_parts.config;
    LogChannels &logs = m_parts.logs;
    step([&] {
        qint32 inUse = logs.backUpPeriod();
        const auto value = static_cast<qint32>(readWhole(QStringLiteral("BackUpPeriod"), QStringLiteral("24"), LongestPeriod));
        if (!changedLong(inUse, value, true))
            return;
        logs.setBackUpPeriod(inUse);
        m_backUpChanged = true;
        report(QStringLiteral("System: BackUp Period changed to ") + QString::number(inUse));
    });
    step([&] {
        // Against the time in force, not LastBackUp's: a back-up made a second
        // late, or forced, would otherwise count as a change at every commit.
        const QString at = config.getStartUp(false, QStringLiteral("BackUpTime"), QStringLiteral("3:01:00 AM"));
        if (timeOfDayText(at) != m_backUpTimeInUse) {
            m_backUpTimeInUse = timeOfDayText(at);
            m_backUpChanged = true;
            report(QStringLiteral("System: BackUpTime is different to LastBackUp time. Updateing back up timer to new "
                                  "setting. ")
                   + at);
        }
    });
    step([&] {
        if (m_backUpChanged)
            nextBackUp();
    });
}

void ParameterReRead::readBackUpTimeInUse()
{
    m_backUpTimeInUse
        = timeOfDayText(m_parts.config.getStartUp(false, QStringLiteral("BackUpTime"), QStringLiteral("3:01:00 AM")));
}

void ParameterReRead::nextBackUp()
{
    LogChannels &logs = m_parts.logs;
    const QDateTime now = m_parts.clock.now();
    const QString lastText =
        m_parts.config.getStartUp(false, QStringLiteral("LastBackUp"), DateText::dateTime(now));
    const QDateTime last = DateText::parseDateTime(lastText);
    if (!last.isValid())
        throw std::invalid_argument("Type mismatch: LastBackUp = \"" + lastText.toStdString() + "\"");
    const qint64 period = qint64(logs.backUpPeriod()) * SecondsPerHour;
    const QDateTime next = last.addSecs(period);
    logs.setNextBackup(next);
    if (!(next > now)) {
        report(QStringLiteral(
            "System: Time of the Last back up is longer than the back up period. Application will back up now."));
        return;
    }
    QDateTime t = logs.todayAtBackUpTime();
    m_silent = true;
    if (t < now) {
        t = t.addSecs(period);
        if (t < now) {
            t = now.addSecs(24 * SecondsPerHour);
            report(QStringLiteral(
                "System: BackUpPeriod parameter is to small. BackupPeriod has been changed to 24 hours."));
            m_parts.config.setStartUp(QStringLiteral("BackUpPeriod"), QStringLiteral("24"));
        }
        logs.setNextBackup(t);
        report(QStringLiteral("System: Next back up time is set to ") + DateText::dateTime(t));
    } else {
        logs.setNextBackup(t);
        report(QStringLiteral("System: Next Back Up time is set to ") + DateText::dateTime(t));
    }
}

void ParameterReRead::reopenStartUpGrid()
{
    m_parts.gridEditing.startUp().reopenReadOnly();
}
