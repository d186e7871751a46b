#include "notify/ShellCommand.h"

#include "base/Clock.h"
#include "base/DateText.h"
#include "base/ErrorNumbers.h"
#include "base/ErrorSink.h"
#include "base/Guard.h"
#include "base/LogSink.h"
#include "base/ReReadReport.h"
#include "config/ConfigDatabase.h"

#include <QProcess>

namespace {

const QString CommandKey = QStringLiteral("NotifyShellCmd");
const QString Quote = QStringLiteral("\"");
const QString Blank = QStringLiteral(" ");

}

ShellCommand::ShellCommand(const Clock &clock, ConfigDatabase &config, LogSink &log, ErrorSink &errors,
                           QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_config(config)
    , m_log(log)
    , m_errors(errors)
    , m_resultText(QStringLiteral("Shell command result = "))
    , m_shellLog(QStringLiteral("Shell"), clock)
{
}

void ShellCommand::initShell()
{
    setCommand(m_config.getStartUp(false, CommandKey, QString()));
    logShell(QStringLiteral("Shell: Command string is ") + m_command);
}

QString ShellCommand::commandLine(const QString &command, const QString &number, const QString &shellText,
                                  const QString &description)
{
    // For display only; the process gets the list from commandArguments. For example notify, 12,
    // Down and Link lost give: notify 12 "Down" "Link lost".
    return command + Blank + number + Blank + Quote + shellText + Quote + Blank + Quote + description + Quote;
}

QStringList ShellCommand::commandArguments(const QString &command, const QString &number, const QString &shellText,
                                           const QString &description)
{
    // Only the operator's text is split. The values are added afterwards as single elements, so
    // blanks or quotes inside a description cannot turn into further arguments.
    QStringList arguments = QProcess::splitCommand(command);
    arguments << number << shellText << description;
    return arguments;
}

void ShellCommand::runShellCommand(const QString &number, const QString &shellText, const QString &description)
{
    // Copies: a failed start raises an event whose handling may run us again.
    const QString command = m_command;
    m_shellResult = -1;
    if (!command.isEmpty()) {
        logShell(QStringLiteral("Shell: Creating ") + commandLine(command, number, shellText, description));
        QStringList arguments = commandArguments(command, number, shellText, description);
        QString failure;
        bool started = false;
        // A command text of blanks only names no program.
        if (arguments.size() <= 3) {
            failure = QStringLiteral("No program named in the shell command");
        } else {
            QProcess process;
            process.setProgram(arguments.takeFirst());
            process.setArguments(arguments);
            process.setStandardInputFile(QProcess::nullDevice());
            qint64 pid = -1;
            // startDetached forks twice and reaps the middle process, so the
            // command is never our child and leaves no zombie behind.
            started = process.startDetached(&pid);
            if (started)
                m_shellResult = pid;
            else
                failure = process.errorString();
        }
        if (!started) {
            ++m_failedCount;
            m_shellResult = -1;
            logShell(QStringLiteral("Shell: Command result = FAILED"));
            setResultText(m_clock.timeOfDayText() + QStringLiteral(" Shell command result = FAILED"));
            m_errors.createError(QString(), ErrorNumber::ShellStart, failure);
            return;
        }
        ++m_startedCount;
        logShell(QStringLiteral("Shell: Command result = PID ") + QString::number(m_shellResult));
    }
    setResultText(
        m_clock.timeOfDayText() + QStringLiteral(" Shell command result = PID ") + QString::number(m_shellResult));
}

// Reads the key back after storing it, so the command in use is what the table returns, and
// announces the storing last.
void ShellCommand::updateShellCommand()
{
    m_config.setStartUp(CommandKey, m_command);
    setCommand(m_config.getStartUp(false, CommandKey, QString()));
    emit startUpKeysStored();
}

void ShellCommand::clickTestShell()
{
    // Takes the same path as a real notification, so a test changes the counters and the result
    // and can raise the start failure event.
    runShellCommand(QStringLiteral("123"), QStringLiteral("This is the shelltext"),
                    QStringLiteral("This is an internal test from ZENTHub using the shell command"));
}

void ShellCommand::clickUpdateShell()
{
    m_log.logSystem(QStringLiteral("System: Shell command update has been requested."));
    updateShellCommand();
}

void ShellCommand::logShell(const QString &text)
{
    // Guarded, so that trouble with the log line does not keep the command from being started.
    passOver([&] { m_shellLog.queueLine(m_clock.dateTimeText() + QStringLiteral("  ") + text); });
}

void ShellCommand::flushShellLog()
{
    m_shellLog.showLogLine();
}

void ShellCommand::setCommand(const QString &text)
{
    // Signals go out on a real change only, which also ends the loop when a bound field writes the
    // same text back.
    if (text == m_command)
        return;
    m_command = text;
    emit commandChanged(m_command);
}

void ShellCommand::setResultText(const QString &text)
{
    if (text == m_resultText)
        return;
    m_resultText = text;
    emit resultTextChanged(m_resultText);
}

void ShellCommand::reReadStartUp(ReReadReport &report)
{
    reReadStep(report, [&] {
        const QString text = m_config.getStartUp(false, QStringLiteral("NotifyShellCmd"), QString());
        // The comparison is with the text in use, so an edit that was never stored is replaced by
        // the stored text here.
        if (text == m_command)
            return;
        setCommand(text);
        report.report(QStringLiteral("System: Shell command text has been changed to ") + text);
    });
}
