/*
 * Makes a replay's working directory, or replays a log and reports on it, and turns either into
 * the exit status of the process. Making a directory is done in one call. A replay is only started
 * by run(); the application's event loop then drives it until its finished signal prints the
 * summary and ends the loop with the status.
 */
#include "sim/ReplayCommand.h"

#include "sim/LogReplay.h"
#include "sim/ReplaySummary.h"
#include "sim/ReplayWorkdir.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>

namespace {

constexpr int CannotRun = 2;

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int makeWorkdir(const ReplayOptions &options)
{
    QString report;
    switch (ReplayWorkdir::make(options.makeWorkdir, options.configFile, options.serverPort, options.outputPort, &report)) {
    case ReplayWorkdir::Made::Done:
        print(stdout, report);
        return 0;
    case ReplayWorkdir::Made::Exists:
        print(stderr, QStringLiteral("zenthub-sim: %1\n").arg(report));
        return 1;
    case ReplayWorkdir::Made::Failed:
        break;
    }
    print(stderr, QStringLiteral("zenthub-sim: %1\n").arg(report));
    return CannotRun;
}

}

int ReplayCommand::run(const ReplayOptions &options)
{
    if (options.mode == ReplayOptions::Mode::MakeWorkdir)
        return makeWorkdir(options);
    LogReplay replay(options);
    if (!options.quiet)
        QObject::connect(&replay, &LogReplay::progress, qApp,
                         [](const QString &line) { print(stderr, QStringLiteral("zenthub-sim: %1\n").arg(line)); });
    // Capturing by reference holds because run() stays in exec(), with `replay` and `options`
    // alive, until exit() is called here. The summary of a replay that could not run goes to
    // stderr instead of stdout.
    QObject::connect(&replay, &LogReplay::finished, qApp, [&](int exitCode) {
        print(exitCode == CannotRun ? stderr : stdout, ReplaySummary::text(replay.summary()));
        if (!options.jsonFile.isEmpty()) {
            QFile file(options.jsonFile);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || file.write(QJsonDocument(replay.summary()).toJson()) < 0) {
                // A JSON file that cannot be written overrides the result: even an alike replay
                // then ends with 2.
                print(stderr, QStringLiteral("zenthub-sim: cannot write %1: %2\n").arg(options.jsonFile, file.errorString()));
                exitCode = CannotRun;
            }
        }
        QCoreApplication::exit(exitCode);
    });
    QString error;
    if (!replay.start(&error)) {
        print(stderr, QStringLiteral("zenthub-sim: %1\n").arg(error));
        return CannotRun;
    }
    return QCoreApplication::exec();
}
