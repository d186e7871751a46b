#include "app/ParameterReRead.h"

#include "app/SystemTimers.h"
#include "base/Clock.h"
#include "base/DateText.h"
#include "base/Guard.h"
#include "base/Version.h"
#include "config/ConfigDatabase.h"
#include "config/GridEditing.h"
#include "config/InfoBox.h"
#include "config/SettingsPages.h"
#include "config/WholeNumber.h"
#include "log/LogChannels.h"
#include "log/LogClass.h"
#include "notify/EmailSender.h"
#include "notify/ErrorEvents.h"
#include "notify/ShellCommand.h"
#include "notify/ShellPolicy.h"
#include "rules/RuleEngine.h"
#include "store/SqlStore.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

constexpr qint64 SecondsPerHour = 3600;
constexpr qint64 LongestPeriod = std::numeric_limits<qint32>::max();
constexpr qint64 LargestShort = std::numeric_limits<qint16>::max();
const QString Tab = QStringLiteral("\t");
const QString Problem = QStringLiteral(
    "System: Update has found a problem. The parameter changed has the following Windows error.  ");

bool saysTrue(const QString &text)
{
    return text.toUpper() == QStringLiteral("TRUE");
}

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

template <typename Body>
void ParameterReRead::step(Body body)
{
    try {
        body();
    } catch (const std::exception &failure) {
        if (!m_silent)
            report(Problem + QString::fromStdString(failure.what()).simplified());
    } catch (...) {
        if (!m_silent)
            report(Problem + QStringLiteral("Unknown failure"));
    }
}

qint64 ParameterReRead::readWhole(const QString &key, const QString &fallback, qint64 largest)
{
    return wholeOf(key, m_parts.config.getStartUp(true, key, fallback), largest);
}

qint64 ParameterReRead::wholeOf(const QString &key, const QString &text, qint64 largest)
{
    if (const std::optional<qint64> value = WholeNumber::read(text, 0, largest))
        return *value;
    if (ConfigDatabase::readNumber(text))
        throw std::overflow_error("Overflow: " + key.toStdString() + " = " + text.toStdString());
    throw std::invalid_argument("Type mismatch: " + key.toStdString() + " = \"" + text.toStdString() + "\"");
}

void ParameterReRead::reReadStartUp() noexcept
{
    try {
        m_sqlChanged = false;
        m_logChanged = false;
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
        step([&] { shellSettings(); });
        step([&] { pausePeriod(); });
        step([&] { editPeriod(); });
        emailSettings();
        step([&] { enableEmail(); });
        step([&] { m_parts.email.checkSenderAddress(); });
        errorEventPeriods();
        sqlSettings();
        step([&] { noPair2(); });
        step([&] { noPairSlots(); });
        logFile();
        backUpSchedule();
        step([&] { shellCommand(); });
        step([&] {
            if (m_parts.infoBox.text().isEmpty())
                report(QStringLiteral("System: No changes have been detected"));
        });
        step([&] { reopenStartUpGrid(); });
    } catch (...) {
        // called from a slot: nothing may leave
    }
}

// The hold-back period restarts its timer only when it changed; the rate
// settings and their labels are taken over every time.
void ParameterReRead::shellSettings()
{
    ConfigDatabase &config = m_parts.config;
    ShellPolicy &shell = m_parts.shellPolicy;
    step([&] { shell.setShellPeriodError(readWhole(QStringLiteral("ShellPeriodError"), QStringLiteral("600"), LongestPeriod)); });
    // Each rate setting is a step of its own: one that fails keeps its value in use.
    step([&] {
        const qint64 errorRate = readWhole(QStringLiteral("ShellPeriodErrorRate"), QStringLiteral("600"), LongestPeriod);
        shell.setRateSettings(errorRate, shell.shellPeriodNotifyRate(), shell.shellRateErrorThreshold(),
            shell.shellRateNotifyThreshold());
    });
    step([&] {
        const qint64 notifyRate = readWhole(QStringLiteral("ShellPeriodNotifyRate"), QStringLiteral("600"), LongestPeriod);
        shell.setRateSettings(shell.shellPeriodErrorRate(), notifyRate, shell.shellRateErrorThreshold(),
            shell.shellRateNotifyThreshold());
    });
    step([&] {
        const qint64 errorThreshold = readWhole(QStringLiteral("ShellRateErrorThreshold"), QStringLiteral("3"), LargestShort);
        shell.setRateSettings(shell.shellPeriodErrorRate(), shell.shellPeriodNotifyRate(),
            static_cast<int>(errorThreshold), shell.shellRateNotifyThreshold());
    });
    step([&] {
        const qint64 notifyThreshold = readWhole(QStringLiteral("ShellRateNotifyThreshold"), QStringLiteral("3"), LargestShort);
        shell.setRateSettings(shell.shellPeriodErrorRate(), shell.shellPeriodNotifyRate(),
            shell.shellRateErrorThreshold(), static_cast<int>(notifyThreshold));
    });
    step([&] {
        shell.setRateLabels(config.getStartUp(true, QStringLiteral("ShellRateErrorThreshold"), QStringLiteral("3")),
                            config.getStartUp(true, QStringLiteral("ShellPeriodError"), QStringLiteral("600")),
                            config.getStartUp(true, QStringLiteral("ShellRateNotifyThreshold"), QStringLiteral("3")),
                            config.getStartUp(true, QStringLiteral("NotifyShellRatePeriod"), QStringLiteral("600")));
    });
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

void ParameterReRead::editPeriod()
{
    const std::chrono::seconds value(readWhole(QStringLiteral("EditPeriod"), QStringLiteral("30"), LongestPeriod));
    std::chrono::seconds inUse(m_parts.settings.editPeriod());
    if (!changedDate(inUse, value, true))
        return;
    const int seconds = static_cast<int>(inUse.count());
    m_parts.settings.setEditPeriod(seconds);
    const QDateTime now = m_parts.clock.now();
    m_parts.gridEditing.outputs().setEditStart(now);
    m_parts.gridEditing.servers().setEditStart(now);
    report(QStringLiteral("System: Data grids edit period before time out set to  ") + QString::number(seconds)
           + QStringLiteral(" seconds"));
}

void ParameterReRead::emailSettings()
{
    struct Row
    {
        const char *key;
        const char *fallback;
        bool check;
        QString EmailSettings::*setting;
        const char *message;
    };
    static const Row rows[] = {
        { "CCEmailOut", "", false, &EmailSettings::copyList, "System: Email CC has changed. Set to  " },
        { "EmailToName", "", false, &EmailSettings::recipientName, "System: Email To Name has changed. Set to  " },
        { "EmailOut", "no details in database", false, &EmailSettings::recipientList,
            "System: Email To Address has changed. Set to  " },
        { "HubID", "ZENT HUB no id", false, &EmailSettings::senderName,
            "System: Email From Name has changed. Set to  " },
        // The default start-up gives it too, so an absent row is no change.
        { "EmailFrom", "no details in database", false, &EmailSettings::senderAddress,
            "System: Email From Address has changed. Set to  " },
        { "MailServer", "no server details in database", false, &EmailSettings::mailServer,
            "System: Email Mail Server has changed. Set to  " },
        { "EmailPort", "25", true, &EmailSettings::port, "System: Email Mail Server Port has changed. Set to  " },
    };
    for (const Row &row : rows) {
        step([&] {
            const QString value = m_parts.config.getStartUp(row.check, QString::fromLatin1(row.key),
                                                            QString::fromLatin1(row.fallback));
            EmailSettings settings = m_parts.email.settings();
            if (!changedText(settings.*row.setting, value, true))
                return;
            m_parts.email.setSettings(settings);
            report(QString::fromLatin1(row.message) + value);
        });
    }
}

void ParameterReRead::enableEmail()
{
    const bool on = saysTrue(m_parts.config.getStartUp(false, QStringLiteral("EnableEmail"), QStringLiteral("False")));
    EmailSender &email = m_parts.email;
    if (on && !email.enableEmail()) {
        email.setEnableEmail(true);
        report(QStringLiteral("System: Email has been enabled"));
    } else if (!on && email.enableEmail()) {
        email.setEnableEmail(false);
        report(QStringLiteral("System: Email has been disabled"));
    }
}

void ParameterReRead::errorEventPeriods()
{
    ErrorEvents &errors = m_parts.errors;
    step([&] {
        qint16 inUse = static_cast<qint16>(errors.ecEmailPeriod());
        const auto value =
            static_cast<qint16>(readWhole(QStringLiteral("EC_EmailPeriod"), QStringLiteral("600"), LargestShort));
        if (!changedInteger(inUse, value, true))
            return;
        errors.setEventParameters(inUse, errors.ecNoEvents(), errors.ecShellPeriod());
        errors.setNextErrorEmail(m_parts.clock.now().addSecs(inUse));
        report(QStringLiteral("System: Email Timer reset to new period of ") + QString::number(inUse)
               + QStringLiteral(" seconds"));
    });
    step([&] {
        qint16 inUse = static_cast<qint16>(errors.ecNoEvents());
        const auto value =
            static_cast<qint16>(readWhole(QStringLiteral("EC_NoEvents"), QStringLiteral("10"), LargestShort));
        if (!changedInteger(inUse, value, true))
            return;
        errors.setEventParameters(errors.ecEmailPeriod(), inUse, errors.ecShellPeriod());
        errors.clearErrorEventCount();
        report(QStringLiteral("System: Email Event Counter has been reset."));
        m_parts.timers.setErrorCounterResetAt(m_parts.clock.now().addSecs(24 * SecondsPerHour));
    });
    step([&] {
        qint16 inUse = static_cast<qint16>(errors.ecShellPeriod());
        const auto value =
            static_cast<qint16>(readWhole(QStringLiteral("EC_ShellPeriod"), QStringLiteral("600"), LargestShort));
        if (!changedInteger(inUse, value, true))
            return;
        errors.setEventParameters(errors.ecEmailPeriod(), errors.ecNoEvents(), inUse);
        report(QStringLiteral("System: Shell Timer reset to new period of ") + QString::number(inUse)
               + QStringLiteral(" seconds"));
    });
}

// Location and catalog reconnect the store; the enabled box alone only
// switches storing on or off.
void ParameterReRead::sqlSettings()
{
    ConfigDatabase &config = m_parts.config;
    SqlStore &store = m_parts.sqlStore;
    step([&] {
        const QString location = config.getStartUp(false, QStringLiteral("SQLServerLoc"), QString());
        if (location != store.dataSource()) {
            m_sqlChanged = true;
            report(QStringLiteral("System: SQL Server Location has changed to ") + location);
        }
    });
    step([&] {
        const QString catalog = config.getStartUp(false, QStringLiteral("SQLCatalog"), QStringLiteral("ZENTHub"));
        if (catalog != store.initialCatalog()) {
            m_sqlChanged = true;
            report(QStringLiteral("System: SQL Server Catalog has changed to ") + catalog);
        }
    });
    step([&] {
        const bool on = saysTrue(config.getStartUp(false, QStringLiteral("SQLEnabled"), QStringLiteral("False")));
        if (on && !store.enabledChecked()) {
            store.setEnabledChecked(true);
            report(QStringLiteral("System: SQL Server has been enabled"));
        } else if (!on && store.enabledChecked()) {
            store.setEnabledChecked(false);
            report(QStringLiteral("System: SQL Server has been disabled"));
        }
    });
    step([&] { store.setEnabled(store.enabledChecked()); });
    step([&] {
        if (!m_sqlChanged)
            return;
        store.loadSQLSettings();
        store.scheduleNextRetry();
        report(QStringLiteral("System: SQL Server functions have been re-initialised"));
        if (store.isEnabled()) {
            store.closeSQL();
            store.openSQL();
        }
    });
}

void ParameterReRead::noPair2()
{
    if (!m_rules)
        return;
    const QString text = m_parts.config.getStartUp(true, QStringLiteral("NoPair2"), QStringLiteral("20"));
    const auto seconds = static_cast<int>(wholeOf(QStringLiteral("NoPair2"), text, LongestPeriod));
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

void ParameterReRead::logFile()
{
    ConfigDatabase &config = m_parts.config;
    LogClass &file = m_parts.logs.logFile();
    QString directory = QStringLiteral(".\\");
    step([&] {
        directory = config.getStartUp(false, QStringLiteral("LogsDIR"), QStringLiteral(".\\"));
        if (LogClass::normalisedDir(directory) != file.fserver()) {
            m_logChanged = true;
            report(QStringLiteral("System: Log File Directory has changed to ") + directory);
        }
    });
    step([&] {
        const QString name = config.getStartUp(false, QStringLiteral("LogName"), QStringLiteral("default_ZENTHUB.mdb"));
        if (name != file.fileName()) {
            m_logChanged = true;
            file.setFileName(name);
            report(QStringLiteral("System: Log File name has changed to ") + name);
        }
    });
    step([&] {
        if (!m_logChanged)
            return;
        file.disconnect();
        report(QStringLiteral("System: Disconnecting log file."));
        QString dir = LogClass::normalisedDir(directory);
        if (!QFileInfo::exists(dir) && !QDir().mkpath(dir)) {
            report(QStringLiteral("System: Log Directory does not exist. Changing to local directory."));
            dir = QStringLiteral(".");
        }
        file.connect(dir, QStringLiteral("HUB"));
        file.addLog(DateText::dateTime(m_parts.clock.now()) + Tab
                    + QStringLiteral("********************** ZENTHub Application  ") + Version::text()
                    + QStringLiteral(" logging has been changed."));
        report(QStringLiteral("System: Restarted log file at ") + file.fileFullPath());
    });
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

void ParameterReRead::shellCommand()
{
    const QString command = m_parts.config.getStartUp(false, QStringLiteral("NotifyShellCmd"), QString());
    if (command == m_parts.shellCommand.command())
        return;
    m_parts.shellCommand.setCommand(command);
    report(QStringLiteral("System: Shell command text has been changed to ") + command);
}

void ParameterReRead::reopenStartUpGrid()
{
    m_parts.gridEditing.startUp().reopenReadOnly();
}
