#pragma once

#include "log/LogChannel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Clock;
class ConfigDatabase;
class ErrorSink;
class LogSink;
class ReReadReport;

// The notification shell command: the command text the operator keeps in the
// Shell frame, starting it for a shell notification, the last result and the
// Shell log. The command is started without a shell and never waited for.
class ShellCommand final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString command READ command WRITE setCommand NOTIFY commandChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultTextChanged)

public:

    ShellCommand(const Clock &clock, ConfigDatabase &config, LogSink &log, ErrorSink &errors,
                 QObject *parent = nullptr);

    // Start-up stage "Initialising shell parameters".
    void initShell();

    // Starts the command text with the three values appended as whole
    // arguments. An empty command text starts nothing (result -1).
    void runShellCommand(const QString &number, const QString &shellText, const QString &description);
    // The parameter re-read's step: NotifyShellCmd taken over when it changed.
    void reReadStartUp(ReReadReport &report);
    // Stores the command text and reads it back.
    void updateShellCommand();

    // The Test and Update buttons.
    void clickTestShell();
    void clickUpdateShell();

    void logShell(const QString &text);
    // On the log tick: the waiting Shell log lines go on top of the list.
    void flushShellLog();

    // The text of txbShell: what the next run uses, stored or not.
    QString command() const { return m_command; }
    void setCommand(const QString &text);
    // lbShellResult.
    QString resultText() const { return m_resultText; }
    // -1 when the last run started nothing, else the process id.
    qint64 shellResult() const { return m_shellResult; }
    quint64 startedCount() const { return m_startedCount; }
    quint64 failedCount() const { return m_failedCount; }
    // lstShellLog: the ring and the list, newest line first; it is never paused.
    LogChannel &shellLog() { return m_shellLog; }

    // The line the Shell log shows: the command text, then the number and
    // the two texts in double quotes, nothing escaped.
    static QString commandLine(const QString &command, const QString &number, const QString &shellText,
                               const QString &description);
    // What is started: the command text split as a command line is split
    // (double quotes group, an unbalanced quote runs to the end), with the
    // three values appended whole. The program is the first element.
    static QStringList commandArguments(const QString &command, const QString &number, const QString &shellText,
                                        const QString &description);

signals:
    // The command text was stored in the StartUp table.
    void startUpKeysStored();
    void commandChanged(const QString &text);
    void resultTextChanged(const QString &text);

private:
    void setResultText(const QString &text);

    const Clock &m_clock;
    ConfigDatabase &m_config;
    LogSink &m_log;
    ErrorSink &m_errors;
    QString m_command;
    QString m_resultText;
    qint64 m_shellResult = -1;
    quint64 m_startedCount = 0;
    quint64 m_failedCount = 0;
    LogChannel m_shellLog;
};
