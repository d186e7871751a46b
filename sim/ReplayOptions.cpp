/*
 * Reads the command line of a replay or of the making of its working directory, and hands any
 * other command line back unparsed. parse() first looks for the two options that choose the run,
 * then lets Qt's parser split the arguments, refuses options of the other run, and checks the
 * values one by one. The result is built in a local object and copied to the caller only when the
 * outcome is Run; for Help and Error the caller gets a text in `message` instead.
 */
#include "sim/ReplayOptions.h"

#include <QCommandLineParser>

namespace {

// Searches the raw arguments, because the simulator's own options are unknown to the parser set up
// below and would be errors there. "--replay" and "--replay=FILE" match, "--replayed" does not.
// Element 0 is the program and is passed over.
bool named(const QStringList &arguments, const QString &option)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == option || argument.startsWith(option + QLatin1Char('=')))
            return true;
    }
    return false;
}

// "12:30:15" fits the first form and "7:30" the second. "24:00" fits neither and comes back as an
// invalid time, which parse() reports.
QTime timeOfDay(const QString &text)
{
    for (const QString &form : {QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")}) {
        const QTime time = QTime::fromString(text.trimmed(), form);
        if (time.isValid())
            return time;
    }
    return {};
}

// Takes 1 to 65535. `target` is written only on success, so a refused text leaves the default in
// place.
bool port(const QString &text, quint16 *target)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > 65535)
        return false;
    *target = quint16(value);
    return true;
}

}

ReplayOptions::Outcome ReplayOptions::parse(const QStringList &arguments, ReplayOptions *options, QString *message)
{
    const QString replayName = QStringLiteral("replay");
    const QString makeName = QStringLiteral("make-workdir");
    const bool replay = named(arguments, QStringLiteral("--") + replayName);
    const bool make = named(arguments, QStringLiteral("--") + makeName);
    // Leaves `options` and `message` untouched.
    if (!replay && !make)
        return Outcome::NotReplay;
    const auto fail = [message](const QString &text) {
        *message = text;
        return Outcome::Error;
    };
    if (replay && make)
        return fail(QStringLiteral("--replay and --make-workdir are two runs; give one of them"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Replays a hub's log into a hub on loopback and compares what it forwards with what the log says was "
        "forwarded.\n"
        "  zenthub-sim --make-workdir DIR --config FILE [--server-port P] [--output-port P]\n"
        "  zenthub-sim --replay LOGFILE [--replay BACKUP ...] --workdir DIR [--from HH:MM[:SS]] [--to HH:MM[:SS]]\n"
        "Exit status 0 when the forwards are alike (beyond those too close to call), 1 when they differ, 2 when "
        "the replay cannot run."));
    parser.addHelpOption();
    const QCommandLineOption replayOption(replayName,
        QStringLiteral("Log file to replay; given again for the back-ups of the same day."), QStringLiteral("file"));
    const QCommandLineOption fromOption(QStringLiteral("from"),
        QStringLiteral("Replay records from this time of day on (its first time after the log's start)."),
        QStringLiteral("time"));
    const QCommandLineOption toOption(QStringLiteral("to"),
        QStringLiteral("Replay records before this time of day (its first time after --from)."), QStringLiteral("time"));
    const QCommandLineOption workdirOption(QStringLiteral("workdir"),
        QStringLiteral("Working directory of the hub replayed into, made by --make-workdir."), QStringLiteral("dir"));
    const QCommandLineOption hubOption(QStringLiteral("hub"),
        QStringLiteral("The hub program to start (default: zenthubd, else zenthub, beside the simulator)."),
        QStringLiteral("program"));
    // The parser is given no default values. The 30 in this text, like the 10, 17001 and 17101 in
    // those below, repeats an initial value in ReplayOptions, so the two have to be changed
    // together.
    const QCommandLineOption startWaitOption(QStringLiteral("start-wait"),
        QStringLiteral("Seconds to wait for the hub's connections before the records start (30)."), QStringLiteral("n"));
    const QCommandLineOption heartbeatOption(QStringLiteral("heartbeat"),
        QStringLiteral("Seconds between heartbeats on each server link (10)."), QStringLiteral("n"));
    const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("Also write the summary as JSON to <file>."),
                                        QStringLiteral("file"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("Print only the summary."));
    const QCommandLineOption makeOption(makeName,
        QStringLiteral("Make a working directory for a replay from a copy of the site's configuration file."),
        QStringLiteral("dir"));
    const QCommandLineOption configOption(QStringLiteral("config"),
        QStringLiteral("The site's configuration file (zenthubsys.mdb), for --make-workdir."), QStringLiteral("file"));
    const QCommandLineOption serverPortOption(QStringLiteral("server-port"),
        QStringLiteral("Port of the first server in the working directory; the others follow (17001)."),
        QStringLiteral("n"));
    const QCommandLineOption outputPortOption(QStringLiteral("output-port"),
        QStringLiteral("Port of the first output in the working directory; the others follow (17101)."),
        QStringLiteral("n"));
    parser.addOptions({replayOption, fromOption, toOption, workdirOption, hubOption, startWaitOption, heartbeatOption,
                       jsonOption, quietOption, makeOption, configOption, serverPortOption, outputPortOption});
    // Unlike process(), parse() neither prints nor exits, so that errors and the help text can go
    // back to the caller. An option the parser does not know is reported even when help is asked
    // for as well.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        *message = parser.helpText();
        return Outcome::Help;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));

    ReplayOptions result;
    const QList<QCommandLineOption> replayOnly{fromOption, toOption, workdirOption, hubOption, startWaitOption,
                                               heartbeatOption, jsonOption};
    const QList<QCommandLineOption> makeOnly{configOption, serverPortOption, outputPortOption};
    // "--replay day.log --config x" stops here, naming --config and --replay. --quiet is in
    // neither list and goes with both runs.
    for (const QCommandLineOption &option : make ? replayOnly : makeOnly)
        if (parser.isSet(option))
            return fail(QStringLiteral("--%1 does not go with --%2").arg(option.names().constFirst(), make ? makeName : replayName));
    result.quiet = parser.isSet(quietOption);
    if (make) {
        result.mode = Mode::MakeWorkdir;
        result.makeWorkdir = parser.value(makeOption);
        result.configFile = parser.value(configOption);
        if (result.makeWorkdir.isEmpty() || result.configFile.isEmpty())
            return fail(QStringLiteral("--make-workdir needs a directory and --config the site's configuration file"));
        // A port that was not given is not checked and keeps its initial value.
        if (parser.isSet(serverPortOption) && !port(parser.value(serverPortOption), &result.serverPort))
            return fail(QStringLiteral("--server-port: '%1' is not a port").arg(parser.value(serverPortOption)));
        if (parser.isSet(outputPortOption) && !port(parser.value(outputPortOption), &result.outputPort))
            return fail(QStringLiteral("--output-port: '%1' is not a port").arg(parser.value(outputPortOption)));
        *options = result;
        return Outcome::Run;
    }
    result.logFiles = parser.values(replayOption);
    result.workdir = parser.value(workdirOption);
    // A null string equals an empty one, so this finds the empty value that "--replay=" leaves,
    // even among several good file names.
    if (result.logFiles.contains(QString()) || result.workdir.isEmpty())
        return fail(QStringLiteral("--replay needs a log file and --workdir the directory made by --make-workdir"));
    // An option that was not given leaves its time invalid, which stands for no bound on that
    // side. One that was given has to parse, or a mistyped time would silently widen the replay to
    // the whole log.
    for (const auto &[option, target] : {std::pair{fromOption, &result.from}, std::pair{toOption, &result.to}}) {
        if (!parser.isSet(option))
            continue;
        *target = timeOfDay(parser.value(option));
        if (!target->isValid())
            return fail(QStringLiteral("--%1: '%2' is not a time of day (HH:MM or HH:MM:SS)")
                            .arg(option.names().constFirst(), parser.value(option)));
    }
    result.hub = parser.value(hubOption);
    if (parser.isSet(startWaitOption)) {
        bool ok = false;
        result.startWait = parser.value(startWaitOption).toDouble(&ok);
        if (!ok || !(result.startWait >= 0 && result.startWait <= 3600))
            return fail(QStringLiteral("--start-wait: '%1' is out of range or not a number").arg(parser.value(startWaitOption)));
    }
    if (parser.isSet(heartbeatOption)) {
        bool ok = false;
        result.heartbeat = parser.value(heartbeatOption).toInt(&ok);
        // Both 1 and 59 are allowed. A fraction such as 2.5 fails in toInt().
        if (!ok || result.heartbeat < 1 || result.heartbeat > 59)
            return fail(QStringLiteral("--heartbeat: '%1' is out of range or not a number").arg(parser.value(heartbeatOption)));
    }
    result.jsonFile = parser.value(jsonOption);
    *options = result;
    return Outcome::Run;
}
