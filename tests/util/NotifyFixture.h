#pragma once

#include "ConfigFixture.h"
#include "base/Clock.h"
#include "base/ErrorSink.h"
#include "config/ConfigDatabase.h"
#include "links/ServerLinkTable.h"
#include "log/LogChannels.h"
#include "notify/EmailPolicy.h"
#include "notify/ErrorEvents.h"
#include "notify/ShellCommand.h"
#include "notify/ShellPolicy.h"
#include "rules/NoPairEntry.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The notification subsystems over a real configuration file made as
// --init-config makes it: error events, the shell command, both policies,
// the log channels and a table of server links. The e-mail sender is a
// recorder of what is handed to it.
class NotifyFixture
{
public:
    struct Email
    {
        QString subject;
        QString body;
    };

    NotifyFixture();
    // Makes the fixture's configuration file as --init-config does.
    static void createConfig(const ConfigFixture &file);

    // ErrorCodes and Notifications rows; false when no row has the number.
    bool setErrorCode(int number, const QString &smtp, const QString &shell, const QString &shellText = {});
    bool setNotification(int number, const QString &description, const QString &shellText);
    bool removeNotification(int number);
    bool setStartUp(const QString &key, const QString &value);

    // Links 0 to count-1 named "Site <i>", prepared as the link loader does,
    // with e-mail and shell on and the default limits; the clock moves on a second.
    void addLinks(int count);
    NoPairEntry packetOf(const QString &site) const;

    // Lines without their time prefix, oldest first.
    QStringList systemLines();
    QStringList outputsLines();
    // Flushes the Shell log first.
    QStringList shellLines();
    int shellRuns();

    ConfigFixture file;
    ManualClock clock;
    ConfigDatabase config;
    LogChannels logs;
    ErrorEvents errors;
    ServerLinkTable links;
    ShellCommand shell;
    ShellPolicy shellPolicy;
    QList<Email> emails;
    EmailPolicy emailPolicy;
};

// A program that writes the arguments it gets (after the first, the file to
// write) to that file, NUL-separated; it lives in a directory with a blank in
// its name.
class RecorderProgram
{
public:
    explicit RecorderProgram(const QString &directory);
    QString path() const { return m_path; }
    // The command text that records into the file.
    QString command(const QString &recordFile, const QString &extra = {}) const;
    // Waits (bounded) for the file and returns the recorded arguments.
    static QStringList read(const QString &recordFile);

private:
    QString m_path;
};
