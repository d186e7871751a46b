/*
 * Takes a message to its channel's on-screen list and to the one log file, and decides when that
 * file is backed up. A write queues the screen line in the channel's ring, hands the file line to
 * LogClass and marks a step that shows the queued lines at the turn's end. initLogs connects the
 * file and sets m_nextBackup; checkLogBackup compares that time with the clock, makes the back-up
 * and sets the following one. The reRead methods compare the parameters with the values in force
 * and act on a difference, so readBackUpTimeInUse has to run before the first re-read of the
 * schedule.
 */
#include "log/LogChannels.h"

#include "base/Clock.h"
#include "base/DateText.h"
#include "base/Guard.h"
#include "base/ReReadNumber.h"
#include "base/ReReadReport.h"
#include "base/StartUpParameters.h"
#include "base/Version.h"

#include <QDir>
#include <QFileInfo>
#include <QStringBuilder>

#include <cmath>
#include <stdexcept>

namespace {

constexpr qint64 SecondsPerHour = 3600;
constexpr int DefaultBackUpPeriod = 24;
const QString Tab = QStringLiteral("\t");
const QString TwoSpaces = QStringLiteral("  ");

// The time of day of a date or time text as hh:mm:ss; a text that reads as
// neither stays as it is, so it differs from any time.
QString timeOfDayText(const QString &text)
{
    // Both forms end as the same 24-hour text, so two spellings of one time compare equal: 3:01:00
    // AM and 03:01:00, once read, both give "03:01:00".
    QDateTime at = DateText::parseDateTime(text);
    if (at.isValid())
        return DateText::timeOfDay(at);
    const QTime time = DateText::parseTime(text);
    if (time.isValid())
        return time.toString(QStringLiteral("HH:mm:ss"));
    return text;
}

} // namespace

LogChannels::LogChannels(const Clock &clock, StartUpParameters &config, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_config(config)
    , m_logFile(clock)
    , m_system(QStringLiteral("System"), clock)
    , m_servers(QStringLiteral("Servers"), clock)
    , m_outputs(QStringLiteral("Outputs"), clock)
    , m_notify(QStringLiteral("Notify"), clock)
    , m_showStep([this] { showLogLine(); })
{
    // The file's trouble is a System line; the line that it writes again is
    // in the file already, so the list alone takes it.
    m_logFile.setReporter({ [this](const QString &message, bool inFile) {
                               // logSystem leads back into the log file's addLog, which may find
                               // the file still failing. LogClass hands its reports over after its
                               // batch is cleared, so this line joins the next batch.
                               if (inFile)
                                   logSystem(message);
                               else
                                   write(m_system, m_clock.timeOfDayText() % TwoSpaces % message, {}, message);
                           },
        [this](const QString &message) {
            // The same form addFileLine gives a System line, so a line LogClass makes by itself
            // reads like its neighbours. With an empty message it ends at the last tab, which is
            // the line start kept for the fatal signal's handler.
            return QString(m_clock.dateTimeText() % Tab % QStringLiteral("System") % Tab % message);
        } });
}

void LogChannels::logSystem(const QString &message)
{
    write(m_system, m_clock.timeOfDayText() % TwoSpaces % message, QStringLiteral("System"), message);
}

void LogChannels::logServers(const QString &message)
{
    write(m_servers, m_clock.timeOfDayText() % TwoSpaces % message, QStringLiteral("Servers"), message);
}

void LogChannels::logOutputs(const QString &message)
{
    write(m_outputs, m_clock.timeOfDayText() % TwoSpaces % message, QStringLiteral("Outputs"), message);
}

void LogChannels::logNotify(const QString &message)
{
    // Notify lines reach the file through their own writers, not from here.
    write(m_notify, m_clock.dateTimeText() % TwoSpaces % message, {}, message);
}

void LogChannels::addFileLine(const QString &word, const QString &message)
{
    passOver([&] { m_logFile.addLog(m_clock.dateTimeText() % Tab % word % Tab % message); });
}

void LogChannels::write(LogChannel &channel, const QString &screenLine, const QString &fileWord,
                        const QString &message)
{
    // The ring and the file are guarded apart: a line that fails to reach the ring still goes to
    // the file.
    passOver([&] { channel.queueLine(screenLine); });
    if (!fileWord.isEmpty())
        addFileLine(fileWord, message);
    // The lists take a turn's lines together; a running list whose ring is
    // about to overrun takes them now, so it still shows the newest lines.
    if (channel.unshownLines() >= LogChannel::RingSize - 1 && !channel.isPaused())
        passOver([&] { channel.showLogLine(); });
    // Marked for a paused channel as well, because showLogLine is also what ends a pause whose
    // time has passed.
    m_showStep.mark();
}

void LogChannels::showLogLine()
{
    m_showStep.unmark();
    for (LogChannel *channel : {&m_notify, &m_outputs, &m_servers, &m_system})
        passOver([&] { channel->showLogLine(); });
}

void LogChannels::setPausePeriod(int seconds)
{
    m_pausePeriod = seconds;
    // A pause already running keeps its end time; this period counts from the next pause.
    // reReadPausePeriod moves the end times itself.
    for (LogChannel *channel : {&m_notify, &m_outputs, &m_servers, &m_system})
        channel->setPausePeriod(seconds);
}

void LogChannels::initLogs()
{
    passOver([&] {
        // The lines sent from here already carry date, time and word, so LogClass's own prefixes
        // would put them in twice.
        m_logFile.setShowDate(false);
        m_logFile.setShowIdent(false);
        m_logFile.setShowTime(false);
        // Has to come before connect, which picks the name up when it forms the path and creates
        // the file.
        m_logFile.setFileName(
            m_config.getStartUp(false, QStringLiteral("LogName"), QStringLiteral("default_ZENTHUB.mdb")));

        QString dir = LogClass::normalisedDir(
            m_config.getStartUp(false, QStringLiteral("LogsDIR"), QStringLiteral(".\\")));
        if (!QFileInfo::exists(dir) && !QDir().mkpath(dir))
            dir = QStringLiteral(".");
        m_logFile.connect(dir, QStringLiteral("HUB"));
        // Straight to the file, past the channels, so this line appears on no list.
        m_logFile.addLog(DateText::dateTime(m_clock.now()) + Tab
                         + QStringLiteral("********************** ZENTHub Application  ") + Version::text()
                         + QStringLiteral(" has started."));
    });

    logSystem(QStringLiteral("System log intialised to server [") + m_logFile.fileFullPath()
              + QStringLiteral("]"));
    logServers(QStringLiteral("ZENT Server Log intialised"));
    logOutputs(QStringLiteral("Outputs Log intialised"));
    logNotify(QStringLiteral("Notify Log intialised"));
    // logNotify leaves the file out, so the file's copy of the line is added here.
    addFileLine(QStringLiteral("Notify"), QStringLiteral("Notify Log intialised"));

    passOver([&] {
        // Read first, because the schedule is reckoned from this period.
        m_backUpPeriod = readBackUpPeriod();
        scheduleFromLastBackUp();
    });
}

int LogChannels::readBackUpPeriod()
{
    return m_config.getStartUpLong(QStringLiteral("BackUpPeriod"), DefaultBackUpPeriod);
}

void LogChannels::scheduleFromLastBackUp()
{
    const QDateTime now = m_clock.now();
    // With no LastBackUp to read, the present moment stands in, so a first start with a period
    // above zero waits for BackUpTime instead of backing up at once.
    const QDateTime last = DateText::parseDateTime(
        m_config.getStartUp(false, QStringLiteral("LastBackUp"), DateText::dateTime(now)));
    const qint64 period = m_backUpPeriod * SecondsPerHour;

    // A LastBackUp that does not read counts as no back-up made yet.
    m_nextBackup = last.isValid() ? last.addSecs(period) : now.addSecs(-1);
    // The period decides whether a back-up is overdue, BackUpTime when the next one runs. With 24
    // hours and 3:01:00 AM: last made today at 03:01:05 and now 10:00, today's 03:01:00 has
    // passed, so the next is tomorrow at 03:01:00. Last made yesterday at 12:00 and now 02:00, it
    // is today at 03:01:00, before the full period is over.
    if (m_nextBackup > now) {
        QDateTime t = todayAtBackUpTime();
        if (t < now) {
            m_nextBackup = t.addSecs(period);
            logSystem(QStringLiteral("System: Next back up time is less than the current time. Setting back up to ")
                      + DateText::dateTime(m_nextBackup));
        } else {
            m_nextBackup = t;
            logSystem(QStringLiteral("System: Back Up time is set to ") + DateText::dateTime(m_nextBackup));
        }
    } else {
        // m_nextBackup stays at or before now, so checkLogBackup finds it due once the clock is
        // past it.
        logSystem(QStringLiteral(
            "System: Last back up is greater than back up period. Application will back up now."));
    }
}

QDateTime LogChannels::todayAtBackUpTime() const
{
    QTime at = DateText::parseTime(
        m_config.getStartUp(false, QStringLiteral("BackUpTime"), QStringLiteral("3:01:00 AM")));
    if (!at.isValid())
        at = QTime(0, 0, 0);
    return QDateTime(m_clock.now().date(), at);
}

void LogChannels::checkLogBackup()
{
    bool due = false;
    passOver([&] {
        const QDateTime now = m_clock.now();
        // An invalid time means no schedule has been set yet. The comparison is strict: a time
        // equal to now waits for a later call.
        if (!m_nextBackup.isValid() || !(m_nextBackup < now))
            return;
        // Set before the work starts, so backupFellDue goes out even when a step below fails and
        // passOver cuts the rest short.
        due = true;

        // An empty name means the back-up failed. LastBackUp then stays as it was, but the
        // schedule below still moves on, so the next try comes at the next set time and not at the
        // next tick.
        if (!m_logFile.backup().isEmpty())
            m_config.setStartUp(QStringLiteral("LastBackUp"), DateText::dateTime(m_clock.now()));
        else
            logSystem(QStringLiteral("System failed to back up log."));

        // With a period of 24 and a back-up at 03:01:05, today's 03:01:00 has passed and the next
        // is tomorrow at 03:01:00. With a period of 6 and now 12:00, 03:01 plus 6 hours is 09:01,
        // still past, so the next is 24 hours from now; a time left in the past would be due again
        // at the next call.
        QDateTime t = todayAtBackUpTime();
        if (t < now) {
            t = t.addSecs(m_backUpPeriod * SecondsPerHour);
            if (t < now) {
                t = now.addSecs(24 * SecondsPerHour);
                logSystem(QStringLiteral(
                    "System: There is a problem with the back up period parameter. It has been set to run in "
                    "24 hours. CHECK the configuration tables"));
            }
        }
        m_nextBackup = t;
        logSystem(QStringLiteral("System: Next back up time is ") + DateText::dateTime(m_nextBackup));
    });
    // What follows is not logging: its failures reach the tick's own guard.
    if (due)
        emit backupFellDue();
}

void LogChannels::forceBackup()
{
    // Falls due as soon as the clock has moved past this moment; checkLogBackup then returns to
    // the BackUpTime schedule.
    m_nextBackup = m_clock.now();
}

// A new directory or name reconnects the log file.
void LogChannels::reReadLogFile(ReReadReport &report)
{
    StartUpParameters &config = m_config;
    LogClass &file = m_logFile;
    bool changed = false;
    QString directory = QStringLiteral(".\\");
    reReadStep(report, [&] {
        directory = config.getStartUp(false, QStringLiteral("LogsDIR"), QStringLiteral(".\\"));
        // fserver() holds the normalised form, so the setting is normalised before the comparison.
        // After a start that fell back to "." the two still differ, and the re-read tries the
        // configured directory again.
        if (LogClass::normalisedDir(directory) != file.fserver()) {
            changed = true;
            report.report(QStringLiteral("System: Log File Directory has changed to ") + directory);
        }
    });
    reReadStep(report, [&] {
        const QString name = config.getStartUp(false, QStringLiteral("LogName"), QStringLiteral("default_ZENTHUB.mdb"));
        if (name != file.fileName()) {
            changed = true;
            // Takes effect at the connect below; until then the file's path keeps the old name,
            // and lines still held go there.
            file.setFileName(name);
            report.report(QStringLiteral("System: Log File name has changed to ") + name);
        }
    });
    reReadStep(report, [&] {
        if (!changed)
            return;
        // connect returns early while the file is connected, so without this the new directory
        // would not be taken.
        file.disconnect();
        report.report(QStringLiteral("System: Disconnecting log file."));
        QString dir = LogClass::normalisedDir(directory);
        if (!QFileInfo::exists(dir) && !QDir().mkpath(dir)) {
            report.report(QStringLiteral("System: Log Directory does not exist. Changing to local directory."));
            dir = QStringLiteral(".");
        }
        file.connect(dir, QStringLiteral("HUB"));
        file.addLog(DateText::dateTime(m_clock.now()) + QStringLiteral("\t")
            + QStringLiteral("********************** ZENTHub Application  ") + Version::text()
            + QStringLiteral(" logging has been changed."));
        report.report(QStringLiteral("System: Restarted log file at ") + file.fileFullPath());
    });
}

void LogChannels::reReadPausePeriod(ReReadReport &report)
{
    reReadStep(report, [&] {
        const std::optional<qint64> read = ReReadNumber::readWhole(
            m_config, report, QStringLiteral("PausePeriod"), QStringLiteral("30"), ReReadNumber::LongestPeriod);
        // Without a usable number the period in force stays, and so do the pause timers.
        if (!read)
            return;
        const auto seconds = static_cast<int>(*read);
        if (seconds == m_pausePeriod)
            return;
        setPausePeriod(seconds);
        // Reckoned once, so the four channels share one end time.
        const QDateTime until = m_clock.now().addSecs(seconds);
        for (LogChannel *channel : { &m_system, &m_servers, &m_outputs, &m_notify })
            channel->setPauseUntil(until);
        report.report(QStringLiteral("System: All Log pause timers have been reset. Pause timer set to  ")
            + QString::number(seconds) + QStringLiteral(" seconds"));
    });
}

void LogChannels::reReadBackUpSchedule(ReReadReport &report)
{
    bool changed = false;
    reReadStep(report, [&] {
        const std::optional<qint64> read = ReReadNumber::readWhole(
            m_config, report, QStringLiteral("BackUpPeriod"), QStringLiteral("24"), ReReadNumber::LongestPeriod);
        if (!read)
            return;
        const auto value = static_cast<qint32>(*read);
        if (value == m_backUpPeriod)
            return;
        m_backUpPeriod = value;
        changed = true;
        report.report(QStringLiteral("System: BackUp Period changed to ") + QString::number(value));
    });
    reReadStep(report, [&] {
        // Against the time in force, not LastBackUp's: a back-up made a second
        // late, or forced, would otherwise count as a change at every commit.
        const QString at = m_config.getStartUp(false, QStringLiteral("BackUpTime"), QStringLiteral("3:01:00 AM"));
        // A text that is no time is kept as it stands, so it counts as a change once and then
        // equals itself at the next re-read.
        if (timeOfDayText(at) != m_backUpTimeInUse) {
            m_backUpTimeInUse = timeOfDayText(at);
            changed = true;
            report.report(
                QStringLiteral("System: BackUpTime is different to LastBackUp time. Updateing back up timer to new "
                               "setting. ")
                + at);
        }
    });
    // Both settings feed one flag, so changing period and time together plans the back-up once,
    // with both new values in place.
    reReadStep(report, [&] {
        if (changed)
            nextBackUp(report);
    });
}

// initLogs does not call this. While m_backUpTimeInUse is still empty, the first re-read would
// take a BackUpTime that is set for a change.
void LogChannels::readBackUpTimeInUse()
{
    m_backUpTimeInUse
        = timeOfDayText(m_config.getStartUp(false, QStringLiteral("BackUpTime"), QStringLiteral("3:01:00 AM")));
}

void LogChannels::nextBackUp(ReReadReport &report)
{
    const QDateTime now = m_clock.now();
    const QString lastText = m_config.getStartUp(false, QStringLiteral("LastBackUp"), DateText::dateTime(now));
    const QDateTime last = DateText::parseDateTime(lastText);
    // Unlike the schedule made at the start, which backs up at once in this case, a re-read keeps
    // the next back-up time it had.
    if (!last.isValid()) {
        reportFailure(report, QStringLiteral("Type mismatch: LastBackUp = \"") + lastText + QLatin1Char('"'));
        return;
    }
    const qint64 period = qint64(m_backUpPeriod) * SecondsPerHour;
    m_nextBackup = last.addSecs(period);
    // m_nextBackup now holds this past time on purpose: checkLogBackup acts on it and then sets
    // the following one.
    if (!(m_nextBackup > now)) {
        report.report(QStringLiteral(
            "System: Time of the Last back up is longer than the back up period. Application will back up now."));
        return;
    }
    QDateTime t = todayAtBackUpTime();
    report.turnSilent();
    if (t < now) {
        // With a period of 2, BackUpTime 3:01:00 AM, the last back-up at 09:30 and now 10:00, the
        // period ends at 11:30, so nothing is overdue; but 03:01 plus 2 hours is 05:01, already
        // past, so the next is 24 hours from now.
        t = t.addSecs(period);
        if (t < now) {
            t = now.addSecs(24 * SecondsPerHour);
            report.report(QStringLiteral(
                "System: BackUpPeriod parameter is to small. BackupPeriod has been changed to 24 hours."));
            m_config.setStartUp(QStringLiteral("BackUpPeriod"), QStringLiteral("24"));
        }
        m_nextBackup = t;
        report.report(QStringLiteral("System: Next back up time is set to ") + DateText::dateTime(t));
    } else {
        m_nextBackup = t;
        report.report(QStringLiteral("System: Next Back Up time is set to ") + DateText::dateTime(t));
    }
}
