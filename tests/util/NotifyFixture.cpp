/*
 * Wires error events, log channels, server links and the shell and e-mail policies together over a
 * freshly created configuration file and a manual clock. An error event reaches the policies
 * through signals, and due e-mails end up in a list instead of being sent. The setters change rows
 * or settings in the file, while the line readers flush pending log output first and return it
 * oldest first. A small shell script, written at run time, records the arguments it is started
 * with so that a test can read them back.
 */
#include "NotifyFixture.h"

#include "config/ConfigFileCreator.h"
#include "util/FlushTurn.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

// The log lists hold the newest line first, so they are walked backwards. With a prefix of 10,
// "08:00:02  b" and "08:00:01  a" become "a" and "b".
QStringList withoutPrefix(const QStringList &newestFirst, qsizetype prefix)
{
    QStringList lines;
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it)
        lines << it->mid(prefix);
    return lines;
}

}

NotifyFixture::NotifyFixture()
    : clock(QDateTime(QDate(2024, 5, 6), QTime(8, 0, 0)))
    , config(file.directory())
    , logs(clock, config)
    , errors(clock, config, logs)
    , shell(clock, config, logs, errors)
    , shellPolicy(clock, config, links, logs, shell)
    , emailPolicy(clock, errors, links, logs)
{
    QObject::connect(
        &emailPolicy, &EmailPolicy::emailDue, &emailPolicy, [this](const QString &subject, const QString &body) {
            emails.append({ subject, body });
        });
    createConfig(file);
    // Set before the database is opened, so that whatever opening reports has somewhere to go.
    config.setReporters(&errors, &logs);
    config.openConfigDatabase();
    errors.loadErrorParameters();
    QObject::connect(&errors, &ErrorEvents::shellErrorEventDue, &shellPolicy, &ShellPolicy::shellErrorEvent);
    QObject::connect(&errors, &ErrorEvents::emailErrorEventDue, &emailPolicy, &EmailPolicy::emailErrorEvent);
    Recordset errorCodes;
    errorCodes.open(
        config.connection(), QStringLiteral("SELECT * FROM `ErrorCodes` ORDER BY `ErrorNumber`"), LockMode::ReadOnly);
    shellPolicy.loadErrorCodeSlots(errorCodes);
    shellPolicy.loadShellParameters();
    // Comes last: ErrorEvents drops events while start-up runs, so without this no test would see
    // one.
    errors.setStartupInProgress(false);
}

void NotifyFixture::createConfig(const ConfigFixture &file)
{
    QString error;
    if (!ConfigFileCreator::create(file.path(), &error))
        qFatal("cannot create the configuration file: %s", qPrintable(error));
}

// An UPDATE that matches no row still succeeds, so the row count is checked too; it must be
// exactly one.
bool NotifyFixture::setErrorCode(int number, const QString &smtp, const QString &shell, const QString &shellText)
{
    return file.exec(QStringLiteral("UPDATE ErrorCodes SET SMTP = ?, Shell = ?, ShellText = ? WHERE ErrorNumber = ?"),
               { smtp, shell, shellText, number })
        && file.scalar(QStringLiteral("SELECT COUNT(*) FROM ErrorCodes WHERE ErrorNumber = ?"), { number }).toInt()
        == 1;
}

bool NotifyFixture::setNotification(int number, const QString &description, const QString &shellText)
{
    return file.exec(QStringLiteral("UPDATE Notifications SET Description = ?, ShellText = ? WHERE ErrorNumber = ?"),
               { description, shellText, number })
        && file.scalar(QStringLiteral("SELECT COUNT(*) FROM Notifications WHERE ErrorNumber = ?"), { number }).toInt()
        == 1;
}

// True also when there was no such row, since a DELETE without a match succeeds.
bool NotifyFixture::removeNotification(int number)
{
    return file.exec(QStringLiteral("DELETE FROM Notifications WHERE ErrorNumber = ?"), { number });
}

bool NotifyFixture::setStartUp(const QString &key, const QString &value)
{
    config.setStartUp(key, value);
    // Reads the value back through the same configuration object to confirm the write.
    return config.getStartUp(false, key, QString()) == value;
}

void NotifyFixture::addLinks(int count)
{
    links.setServerCount(count);
    for (int i = 0; i < count; ++i) {
        links.reset(i, clock.now());
        ServerLink &link = links[i];
        link.Description = QStringLiteral("Site %1").arg(i);
        link.EmailEnabled = QStringLiteral("Y");
        link.ShellEnabled = QStringLiteral("Y");
        link.NoEvents = 10;
        link.EmailPeriod = 600;
        link.ShellPeriod = 600;
        // Due at the present time: called right after construction this is 08:00:00, and the clock
        // then moves on to 08:00:01.
        link.NextShell = clock.now();
    }
    // Prepared a moment ago, so the links' timers have passed.
    clock.advanceSeconds(1);
}

NoPairEntry NotifyFixture::packetOf(const QString &site) const
{
    NoPairEntry packet;
    packet.InUse = true;
    packet.Site = site;
    packet.PacketID = 77;
    packet.JobRef = QStringLiteral("J1");
    return packet;
}

QStringList NotifyFixture::systemLines()
{
    // No event loop need run in a test, so the gathered lines are pushed out here before the list
    // is read.
    flushTurn();
    return withoutPrefix(logs.system().lines(), 10); // "HH:mm:ss  "
}

QStringList NotifyFixture::outputsLines()
{
    flushTurn();
    return withoutPrefix(logs.outputs().lines(), 10);
}

QStringList NotifyFixture::shellLines()
{
    shell.flushShellLog();
    return withoutPrefix(shell.shellLog().lines(), 21); // "yyyy-MM-dd HH:mm:ss  "
}

// Counts the runs in the Shell log as it stands, not those since the last call; compare two
// results to see what one action started.
int NotifyFixture::shellRuns()
{
    int runs = 0;
    for (const QString &line : shellLines())
        runs += line.startsWith(QStringLiteral("Shell: Creating ")) ? 1 : 0;
    return runs;
}

RecorderProgram::RecorderProgram(const QString &directory)
{
    const QString folder = directory + QStringLiteral("/rec dir");
    QDir().mkpath(folder);
    m_path = folder + QStringLiteral("/record args");
    QFile script(m_path);
    if (!script.open(QIODevice::WriteOnly))
        qFatal("cannot write the recorder");
    // Written aside and renamed, so a reader never sees half a record.
    script.write("#!/bin/sh\n"
                 "out=\"$1\"; shift\n"
                 "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.part\"\n"
                 "mv \"$out.part\" \"$out\"\n");
    // Closing writes out the buffered text before the script is made executable and can be run.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString RecorderProgram::command(const QString &recordFile, const QString &extra) const
{
    // Both paths are quoted because the program's own path contains blanks. The extra text is
    // appended as it is, so the caller does any quoting in it.
    QString text = QStringLiteral("\"") + m_path + QStringLiteral("\" \"") + recordFile + QStringLiteral("\"");
    if (!extra.isEmpty())
        text += QStringLiteral(" ") + extra;
    return text;
}

QStringList RecorderProgram::read(const QString &recordFile)
{
    // Polls for up to 20 seconds. A file left by an earlier run would be returned at once, so each
    // run needs a new file name.
    QDeadlineTimer deadline(20000);
    while (!QFile::exists(recordFile) && !deadline.hasExpired())
        QThread::msleep(10);
    QFile file(recordFile);
    if (!file.open(QIODevice::ReadOnly))
        return { QStringLiteral("<no record>") };
    // Each argument ends in a NUL, so the split leaves one empty piece at the end: a, NUL, b, NUL
    // gives "a", "b" and "". Only that piece is removed, so an empty last argument is kept.
    QStringList arguments = QString::fromUtf8(file.readAll()).split(QChar(0));
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}
