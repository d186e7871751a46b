#pragma once

#include <QString>
#include <QStringList>
#include <QTime>

// The command line of a replay of a site's log (--replay) and of the working
// directory it runs its hub in (--make-workdir); any other command line is
// the simulator's own.
struct ReplayOptions final
{
    enum class Mode { Replay, MakeWorkdir };
    Mode mode = Mode::Replay;

    QStringList logFiles; // the current file and back-ups of it
    QTime from; // times of day; invalid: from the log's start, to its end
    QTime to;
    QString workdir;
    QString hub; // program of the hub to replay into; empty: the one beside the simulator
    double startWait = 30.0;
    int heartbeat = 10;
    QString jsonFile;
    bool quiet = false;

    QString makeWorkdir;
    QString configFile;
    quint16 serverPort = 17001;
    quint16 outputPort = 17101;

    enum class Outcome { NotReplay, Run, Help, Error };
    static Outcome parse(const QStringList &arguments, ReplayOptions *options, QString *message);
};
