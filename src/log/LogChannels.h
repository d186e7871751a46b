#pragma once

#include "base/LogSink.h"
#include "base/LoopTurn.h"
#include "log/LogChannel.h"
#include "log/LogClass.h"

#include <QDateTime>
#include <QObject>


class Clock;
class ReReadReport;
class StartUpParameters;

// The four log channels (System, Servers, Outputs, Notify) with the one log
// file beneath them, and the schedule of the log file's back-ups.
class LogChannels : public QObject, public LogSink
{
    Q_OBJECT

public:
    LogChannels(const Clock &clock, StartUpParameters &config, QObject *parent = nullptr);

    void logSystem(const QString &message) override;
    void logServers(const QString &message);
    void logOutputs(const QString &message);
    void logNotify(const QString &message);
    // A file line of another writer: now TAB word TAB message ("Rules", "Notify").
    void addFileLine(const QString &word, const QString &message);

    // ShowLogLine of every channel; the writes have it run at the turn's end.
    void showLogLine();
    void initLogs();
    void checkLogBackup();
    // "Force BackUp": the next system tick backs up.
    void forceBackup();

    LogChannel &system() { return m_system; }
    LogChannel &servers() { return m_servers; }
    LogChannel &outputs() { return m_outputs; }
    LogChannel &notify() { return m_notify; }
    LogClass &logFile() { return m_logFile; }
    // The parameter re-read's steps for the log file: LogsDIR, LogName, then
    // the file reconnected when either changed.
    void reReadLogFile(ReReadReport &report);
    // The re-read's step for PausePeriod: a new period ends every channel's
    // pause one period from now.
    void reReadPausePeriod(ReReadReport &report);
    // The re-read's steps for the back-up schedule: BackUpPeriod, BackUpTime,
    // then the next back-up from LastBackUp when either changed. Once the next
    // back-up time is read, the report is turned silent.
    void reReadBackUpSchedule(ReReadReport &report);
    // The BackUpTime in force, read when the logs start; each re-read compares
    // with it, so a back-up made at another time of day is no change.
    void readBackUpTimeInUse();

    // Seconds a paused list waits before it resumes by itself (PausePeriod).
    void setPausePeriod(int seconds);
    int pausePeriod() const { return m_pausePeriod; }
    QDateTime nextBackup() const { return m_nextBackup; }
    void setNextBackup(const QDateTime &at) { m_nextBackup = at; }
    int backUpPeriod() const { return m_backUpPeriod; }
    void setBackUpPeriod(int hours) { m_backUpPeriod = hours; }
    // Today at the time of day in BackUpTime; a text that is not a time is 00:00:00.
    QDateTime todayAtBackUpTime() const;

signals:
    // At the end of every back-up that fell due, whether or not it succeeded (an
    // open StartUp edit is committed then). A slot's failure is not caught here.
    void backupFellDue();

private:
    // Screen line into the channel's ring, then the file line (when a word is
    // given), then ShowLogLine; a failing step is skipped.
    void write(LogChannel &channel, const QString &screenLine, const QString &fileWord,
               const QString &message);
    void scheduleFromLastBackUp();
    int readBackUpPeriod();
    void nextBackUp(ReReadReport &report);

    const Clock &m_clock;
    StartUpParameters &m_config;
    LogClass m_logFile;
    LogChannel m_system;
    LogChannel m_servers;
    LogChannel m_outputs;
    LogChannel m_notify;
    int m_pausePeriod = 30;
    int m_backUpPeriod = 24;
    QDateTime m_nextBackup;
    QString m_backUpTimeInUse;
    TurnStep m_showStep;
};
