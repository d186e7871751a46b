/*
 * The command line is tried first as a replay and then as a simulated run, and each outcome ends
 * in an exit code. A simulated run is driven by signals: progress lines go to stderr, and finished
 * prints the summary to stdout, writes the JSON file if one was asked for, and leaves the event
 * loop with the run's exit code.
 */
#include "sim/ReplayCommand.h"
#include "sim/SimOptions.h"
#include "sim/SimSummary.h"
#include "sim/Simulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>

namespace {

// Also returned when the run cannot start or the JSON file cannot be written, which keeps these
// apart from the 0 and 1 of a finished run.
constexpr int UsageError = 2;

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    // Flushed at once, so that lines also appear promptly when the stream is a pipe or a file.
    std::fflush(stream);
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zenthub-sim"));
    QString message;
    ReplayOptions replay;
    switch (ReplayOptions::parse(app.arguments(), &replay, &message)) {
    case ReplayOptions::Outcome::NotReplay:
        break;
    case ReplayOptions::Outcome::Help:
        print(stdout, message);
        return 0;
    case ReplayOptions::Outcome::Error:
        print(stderr, QStringLiteral("zenthub-sim: %1\nTry 'zenthub-sim --replay x --help'.\n").arg(message));
        return UsageError;
    case ReplayOptions::Outcome::Run:
        return ReplayCommand::run(replay);
    }
    SimOptions options;
    switch (SimOptions::parse(app.arguments(), &options, &message)) {
    case SimOptions::Outcome::Help:
        print(stdout, message);
        return 0;
    case SimOptions::Outcome::Error:
        print(stderr, QStringLiteral("zenthub-sim: %1\nTry 'zenthub-sim --help'.\n").arg(message));
        return UsageError;
    case SimOptions::Outcome::Run:
        break;
    }

    if (const QString warning = options.serversWarning(); !warning.isEmpty())
        print(stderr, QStringLiteral("zenthub-sim: warning: %1\n").arg(warning));

    // The signals are connected before start(), so nothing emitted while starting is missed. The
    // handlers use locals of main(), which outlive app.exec().
    Simulator simulator(options);
    if (!options.quiet)
        QObject::connect(&simulator, &Simulator::progress, &app,
                         [](const QString &line) { print(stderr, QStringLiteral("zenthub-sim: %1\n").arg(line)); });
    QObject::connect(&simulator, &Simulator::finished, &app, [&](int exitCode) {
        print(stdout, SimSummary::text(simulator.summary()));
        if (!options.jsonFile.isEmpty()) {
            QFile file(options.jsonFile);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || file.write(QJsonDocument(simulator.summary()).toJson()) < 0) {
                print(stderr, QStringLiteral("zenthub-sim: cannot write %1: %2\n").arg(options.jsonFile, file.errorString()));
                // This replaces the run's own result: a run that passed with 0 still ends with 2.
                exitCode = UsageError;
            }
        }
        app.exit(exitCode);
    });
    QString error;
    if (!simulator.start(&error)) {
        print(stderr, QStringLiteral("zenthub-sim: %1\n").arg(error));
        return UsageError;
    }
    return app.exec();
}
