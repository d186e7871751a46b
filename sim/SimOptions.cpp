/*
 * Turns the simulator's command line into a SimOptions, and words a warning for server counts that
 * do not divide evenly among calls. Numeric options are rows of a table, each tying a name and
 * help text to a setter that checks the range and writes into a local result. parse() lets Qt
 * split the arguments, applies the table, then handles the options that need their own checks, and
 * last compares the port ranges with each other. The caller's options are replaced only when all
 * of that has passed.
 */
#include "sim/SimOptions.h"

#include <QCommandLineParser>

#include <functional>

namespace {

// How an option's text sets its value, and the value it has before (its default).
struct Setter final
{
    // Returns false, with the target unchanged, when the text is no number or lies outside the
    // limits.
    std::function<bool(const QString &)> set;
    // Taken when the setter is built, so it shows the default only if that happens before any
    // option is applied.
    QString shown;
};

// One row of the table in parse(). The name is written without dashes, as QCommandLineOption
// expects it, and both pointers are to string literals that outlive the row.
struct Number final
{
    const char *name;
    const char *help;
    Setter setter;
};

// Both limits are allowed values. The lambda keeps a copy of the pointer, so the target must stay
// in place for as long as the setter is used. Text such as "2.5" is refused, not rounded.
Setter integer(int *target, int low, int high)
{
    return {[=](const QString &text) {
                bool ok = false;
                const int value = text.toInt(&ok);
                if (!ok || value < low || value > high)
                    return false;
                *target = value;
                return true;
            },
            QString::number(*target)};
}

Setter real(double *target, double low, double high)
{
    return {[=](const QString &text) {
                bool ok = false;
                const double value = text.toDouble(&ok);
                if (!ok || !(value >= low && value <= high))
                    return false;
                *target = value;
                return true;
            },
            QString::number(*target)};
}

// Parsed as an int so that 65536 is seen as too large instead of wrapping to 0. Port 0 is refused
// because it asks the system for any free port, and the ports that follow are counted from this
// one.
Setter port(quint16 *target)
{
    return {[=](const QString &text) {
                bool ok = false;
                const int value = text.toInt(&ok);
                if (!ok || value < 1 || value > 65535)
                    return false;
                *target = quint16(value);
                return true;
            },
            QString::number(*target)};
}

// The help of an option with its default, unless the help says it already.
QString withDefault(const char *help, const QString &shown)
{
    // The search ignores letter case, so help texts that mention a default in their own words, as
    // those of bunch and drain do, get no second one. Keep that word out of a help text that
    // should have its value appended.
    const QString text = QString::fromLatin1(help);
    if (text.contains(QStringLiteral("default"), Qt::CaseInsensitive))
        return text;
    return text + QStringLiteral(" Default: %1.").arg(shown);
}

}

// Gives an empty text when there is nothing to warn about. The run is not refused for such a
// count; wording the warning is all this does.
QString SimOptions::serversWarning() const
{
    // With cOnly the calls go round the servers one at a time, so any number of them is used
    // evenly.
    if (cOnly || servers == 0 || servers % 3 == 0)
        return {};
    if (servers < 3)
        return QStringLiteral("--servers %1 is not a multiple of three: the T, C and R records of a call share "
                              "%2")
            .arg(servers)
            .arg(servers == 1 ? QStringLiteral("the one server") : QStringLiteral("two servers"));
    // Integer division rounds down to whole groups of three. Of 5 servers 3 are served and the
    // text names servers 4 and 5; of 7, 6 are served and it names server 7. The remainder here is
    // 1 or 2, so two wordings are enough.
    const int served = servers / 3 * 3;
    const QString idle = servers - served == 1 ? QStringLiteral("server %1 gets").arg(served + 1)
                                               : QStringLiteral("servers %1 and %2 get").arg(served + 1).arg(servers);
    return QStringLiteral("--servers %1 is not a multiple of three: calls take their T, C and R servers three at a "
                          "time, so %2 only heartbeats")
        .arg(servers)
        .arg(idle);
}

// On Help and Error `message` holds the text to print and `options` is untouched; on Run it is the
// other way round. Both pointers must be valid.
SimOptions::Outcome SimOptions::parse(const QStringList &arguments, SimOptions *options, QString *message)
{
    SimOptions result;
    QString seed;
    QString noPair1;
    QString address;
    // The setters point into `result`, so it must not be moved or replaced before the loop that
    // applies them. The table is built while `result` still holds its defaults, and that is where
    // the help texts get them.
    const QList<Number> numbers{
        {"servers", "Number of servers the hub connects to (0-51).", integer(&result.servers, 0, 51)},
        {"server-port", "Listening port of the first server; the others follow.", port(&result.serverPort)},
        {"clients", "Number of dispatch clients (0-21).", integer(&result.clients, 0, 21)},
        {"output-port", "Output port of the hub for the first client; the others follow.", port(&result.outputPort)},
        {"rate", "Calls per second.", real(&result.rate, 0.001, 10000)},
        {"duration", "Seconds during which calls are made.", real(&result.duration, 0, 86400)},
        {"calls", "Stop after this many calls (0: no limit).", integer(&result.maxCalls, 0, 100000000)},
        {"bunch", "Calls made at the same moment, the bunches spaced to keep the rate (default 1).",
         integer(&result.bunch, 1, 1000)},
        {"delay-t", "Milliseconds from the start of a call to its T record.", integer(&result.delayT, 0, 600000)},
        {"delay-c", "Milliseconds from the start of a call to its C record.", integer(&result.delayC, 0, 600000)},
        {"delay-r", "Milliseconds from the start of a call to its R record.", integer(&result.delayR, 0, 600000)},
        {"jitter", "Random milliseconds added to each delay.", integer(&result.jitter, 0, 600000)},
        {"loss", "Share (0-1) of records of any source that are lost.", real(&result.loss, 0, 1)},
        {"drop-r", "Share (0-1) of calls whose R record is lost.", real(&result.dropR, 0, 1)},
        {"late-r", "Share (0-1) of calls whose R record comes after the C link's NoPair1.", real(&result.lateR, 0, 1)},
        {"duplicates", "Share (0-1) of records sent twice.", real(&result.duplicates, 0, 1)},
        {"unpaired", "Share (0-1) of calls with Paired \"N\".", real(&result.unpaired, 0, 1)},
        {"t-disabled", "Share (0-1) of calls with TEnable \"N\".", real(&result.tDisabled, 0, 1)},
        {"nopair2", "NoPair2 of the hub in seconds.", integer(&result.noPair2, 0, 86400)},
        {"heartbeat", "Seconds between heartbeats on each server link.", integer(&result.heartbeat, 1, 59)},
        {"start-wait", "Seconds to wait for the hub's connections before calls start.", real(&result.startWait, 0, 3600)},
        {"drain", "Seconds to wait after the last call (default: until every forward is due).", real(&result.drain, 0, 3600)},
        {"disconnect-every", "Seconds between random drops of a server link or client (0: none).",
         real(&result.disconnectEvery, 0, 3600)},
    };

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays upstream servers and dispatch clients of a hub on loopback, and checks what the hub forwards.\n"
        "--replay LOGFILE and --make-workdir DIR replay a hub's log instead (zenthub-sim --replay x --help)."));
    parser.addHelpOption();
    // Kept in the same order as `numbers`, because the loop that applies the values uses one index
    // for both lists.
    QList<QCommandLineOption> numberOptions;
    for (const Number &number : numbers)
        numberOptions.append(QCommandLineOption(QString::fromLatin1(number.name),
                                                withDefault(number.help, number.setter.shown), QStringLiteral("n")));
    parser.addOptions(numberOptions);
    const QCommandLineOption noPair1Option(QStringLiteral("nopair1"),
                                           QStringLiteral("NoPair1 seconds of the server links, one value or a comma list "
                                                          "per server (the last repeats). Default: 2."),
                                           QStringLiteral("list"));
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("Loopback address to listen and connect on (127.0.0.1)."),
                                           QStringLiteral("ip"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Seed of the random choices. Default: from the clock."),
                                        QStringLiteral("n"));
    const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("Also write the summary as JSON to <file>."),
                                        QStringLiteral("file"));
    const QCommandLineOption scheduleOption(
        QStringLiteral("schedule"),
        QStringLiteral("Drops and bursts at given times: lines \"SECONDS drop-server N\", \"SECONDS drop-client N\", "
                       "\"SECONDS burst CALLS\", seconds from the start of the calls; other actions are skipped."),
        QStringLiteral("file"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("Print only the summary."));
    const QCommandLineOption cOnlyOption(
        QStringLiteral("c-only"),
        QStringLiteral("Each call writes its C record alone (its T and R are lost on purpose), call k on server k "
                       "modulo the number of servers, so every link carries C records whose partners never come."));
    parser.addOptions({noPair1Option, addressOption, seedOption, jsonOption, scheduleOption, quietOption, cOnlyOption});
    // Beyond loopback only the documentation range that tests give their own namespaces.
    const QCommandLineOption listenOption(QStringLiteral("listen-address"),
                                          QStringLiteral("Address the servers listen on: loopback or in 198.51.100.0/24."),
                                          QStringLiteral("ip"));
    const QCommandLineOption connectOption(
        QStringLiteral("connect-address"),
        QStringLiteral("Address the clients connect to (a pair's virtual address): loopback or in 198.51.100.0/24."),
        QStringLiteral("ip"));
    const QCommandLineOption failoverOption(
        QStringLiteral("failover"),
        QStringLiteral("The run crosses a switch from one hub to another: report the gap, and judge the calls "
                       "written after it."));
    parser.addOptions({listenOption, connectOption, failoverOption});

    // Lets each refusal below be a single return statement that sets the message as well.
    const auto fail = [message](const QString &text) {
        *message = text;
        return Outcome::Error;
    };
    // parse() reports an unknown option or a missing value to the caller, where process() would
    // print the error and end the program itself.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Tested before the values are looked at, so help is given even beside a number that is out of
    // range.
    if (parser.isSet(QStringLiteral("help"))) {
        *message = parser.helpText();
        return Outcome::Help;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    // Options that were not given keep their defaults. If one is given twice, value() returns the
    // last. For "--servers 52" the setter refuses and the message names both the option and the
    // text.
    for (int i = 0; i < numbers.size(); ++i) {
        const QCommandLineOption &option = numberOptions.at(i);
        if (parser.isSet(option) && !numbers.at(i).setter.set(parser.value(option)))
            return fail(QStringLiteral("--%1: '%2' is out of range or not a number")
                            .arg(option.names().constFirst(), parser.value(option)));
    }
    if (parser.isSet(noPair1Option)) {
        // The list given replaces the default one as a whole and is not added to it.
        result.noPair1.clear();
        for (const QString &part : parser.value(noPair1Option).split(QLatin1Char(','))) {
            int value = 0;
            // A setter made on the spot gives each part the same check as the table's numbers. "2,
            // 5" becomes 2 and 5, as the blanks are trimmed; "2,,5" is refused for its empty part.
            // An empty argument still splits into one empty part and is refused too, so the list
            // cannot end up without a value.
            if (!integer(&value, 0, 86400).set(part.trimmed()))
                return fail(QStringLiteral("--nopair1: '%1' is not a number of seconds").arg(part));
            result.noPair1.append(value);
        }
    }
    if (parser.isSet(addressOption)) {
        // QHostAddress does not look up host names; text that is not a numeric address gives a
        // null address, which is refused here.
        result.address = QHostAddress(parser.value(addressOption));
        if (result.address.isNull() || !result.address.isLoopback())
            return fail(QStringLiteral("--address: '%1' is not a loopback address").arg(parser.value(addressOption)));
    }
    const auto testAddress = [&parser](const QCommandLineOption &option, QHostAddress *target) {
        const QHostAddress value(parser.value(option));
        if (value.isNull()
            || !(value.isLoopback() || value.isInSubnet(QHostAddress(QStringLiteral("198.51.100.0")), 24)))
            return false;
        *target = value;
        return true;
    };
    // The pairs hold pointers, so the setter function writes straight into `result`. An option
    // that was not given is skipped and its address keeps the starting value.
    for (const auto &[option, target] : {std::pair{&listenOption, &result.listenAddress},
                                         std::pair{&connectOption, &result.connectAddress}})
        if (parser.isSet(*option) && !testAddress(*option, target))
            return fail(QStringLiteral("--%1: '%2' is neither loopback nor in 198.51.100.0/24")
                            .arg(option->names().constFirst(), parser.value(*option)));
    result.failover = parser.isSet(failoverOption);
    if (parser.isSet(seedOption)) {
        bool ok = false;
        // toUInt() refuses negative numbers and those above 4294967295. Without the option the
        // seed stays as SimOptions starts it.
        result.seed = parser.value(seedOption).toUInt(&ok);
        if (!ok)
            return fail(QStringLiteral("--seed: '%1' is not a number").arg(parser.value(seedOption)));
    }
    // Needs the final counts and ports, so it follows the table. The last port is first + count -
    // 1: six servers from 65530 end at 65535 and pass, seven do not.
    if (int(result.serverPort) + result.servers - 1 > 65535 || int(result.outputPort) + result.clients - 1 > 65535)
        return fail(QStringLiteral("the ports of the servers or clients run past 65535"));
    // Both ends are one past the last port. Three servers from 5000 end at 5003, so an output port
    // of 5003 passes and 5002 is refused.
    const int serverEnd = int(result.serverPort) + result.servers;
    const int outputEnd = int(result.outputPort) + result.clients;
    // A count of zero takes no ports, so its range is left out. Only port numbers are compared:
    // ranges that overlap are refused even when the listen and connect addresses differ.
    if (result.servers > 0 && result.clients > 0 && result.serverPort < outputEnd && result.outputPort < serverEnd)
        return fail(QStringLiteral("the server ports and the output ports overlap"));
    // value() gives an empty text for an option that was not set, so these two need no isSet()
    // test.
    result.jsonFile = parser.value(jsonOption);
    result.scheduleFile = parser.value(scheduleOption);
    result.quiet = parser.isSet(quietOption);
    result.cOnly = parser.isSet(cOnlyOption);
    *options = result;
    return Outcome::Run;
}
