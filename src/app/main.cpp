#include "app/ConfigCheck.h"
#include "app/ConfigCompare.h"
#include "app/HubProcess.h"
#include "base/OperatorInterface.h"
#include "base/ProgramName.h"
#include "app/WorkdirLock.h"
#include "base/Version.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#ifndef ZENTHUB_HEADLESS_ONLY
#include "console/ConsoleApp.h"

#include <QApplication>
#endif
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace {

constexpr int UsageError = 2;

bool hasArgument(int argc, char **argv, const char *name)
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], name) == 0)
            return true;
    return false;
}

// A window needs a display; without one the hub runs headless rather than abort.
// The service build has no window at all.
bool displayAvailable(int argc, char **argv)
{
#ifdef ZENTHUB_HEADLESS_ONLY
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return false;
#else
    return hasArgument(argc, argv, "-platform") || qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
           || qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#endif
}

void printError(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", programName().toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

int initConfig(const QString &workdir)
{
    // A new site's directory may not exist yet.
    if (!workdir.isEmpty() && !QDir(workdir).exists() && !QDir().mkpath(workdir)) {
        printError(QStringLiteral("cannot make the working directory '%1'").arg(workdir));
        return 1;
    }
    if (!workdir.isEmpty() && !QDir::setCurrent(workdir)) {
        printError(QStringLiteral("cannot change to the working directory '%1'").arg(workdir));
        return 1;
    }
    QString error;
    const QString path = QDir::current().filePath(ConfigDatabase::fileName());
    if (!ConfigFileCreator::create(path, &error)) {
        printError(error);
        return 1;
    }
    std::printf("Created %s\n", path.toLocal8Bit().constData());
    return 0;
}

int runHeadless(QCoreApplication &app, bool quiet)
{
    HeadlessOperator operatorInterface;
    HubProcess process(operatorInterface, quiet ? HubProcess::Run::HeadlessQuiet : HubProcess::Run::Headless);
    return process.exec(app);
}

}

int main(int argc, char **argv)
{
    // Without TZ the C library looks at /etc/localtime again for every local
    // time it works out, a system call per clock read and per date text on the
    // forwarding path. Naming the file makes it read once; a zone changed while
    // the hub runs takes effect at its next start.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // Qt's own event loop, not the GLib one: with GLib every send that starts
    // a socket's write watch wakes the loop through an extra system call, one
    // per output port and packet.
    const bool setNoGlib = qEnvironmentVariableIsEmpty("QT_NO_GLIB");
    if (setNoGlib)
        qputenv("QT_NO_GLIB", "1");
    const bool windowed = !hasArgument(argc, argv, "--headless") && !hasArgument(argc, argv, "--init-config")
                          && !hasArgument(argc, argv, "--check-config") && !hasArgument(argc, argv, "--compare-config")
                          && !hasArgument(argc, argv, "--version") && !hasArgument(argc, argv, "--help")
                          && !hasArgument(argc, argv, "-h") && displayAvailable(argc, argv);
    // A windowed run hands Qt's own options (-platform, ...) to QApplication first.
#ifdef ZENTHUB_HEADLESS_ONLY
    auto app = std::make_unique<QCoreApplication>(argc, argv);
#else
    std::unique_ptr<QCoreApplication> app = windowed ? std::make_unique<QApplication>(argc, argv)
                                                     : std::make_unique<QCoreApplication>(argc, argv);
#endif
    // Read when the application was made; the shell command's programs do not inherit it.
    if (setNoGlib)
        qunsetenv("QT_NO_GLIB");
    // Messages name the program as it was started (zenthub or zenthubd).
    QCoreApplication::setApplicationName(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName());
    QCoreApplication::setApplicationVersion(Version::text());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("ZENTHub: routing hub for calling-line identity records."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption headlessOption(QStringLiteral("headless"), QStringLiteral("Run without a window."));
    const QCommandLineOption workdirOption(QStringLiteral("workdir"),
                                           QStringLiteral("Change to <dir> first; it holds zenthubsys.mdb."),
                                           QStringLiteral("dir"));
    const QCommandLineOption initOption(QStringLiteral("init-config"),
                                        QStringLiteral("Create a new zenthubsys.mdb in the working directory."));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                         QStringLiteral("Headless: do not copy the log file's lines to standard output."));
    const QCommandLineOption checkOption(
        QStringLiteral("check-config"),
        QStringLiteral("Check zenthubsys.mdb in the working directory without changing it; exit 0 when sound "
                       "(warnings or not), 1 with problems."));
    const QCommandLineOption compareOption(
        QStringLiteral("compare-config"),
        QStringLiteral("Compare the StartUp keys, link rows and code rows of two configuration files <a> <b> "
                       "without changing them; exit 0 when equal, 1 when they differ."));
    parser.addOptions({headlessOption, workdirOption, initOption, quietOption, checkOption, compareOption});
    if (!parser.parse(app->arguments())) {
        printError(parser.errorText() + QStringLiteral("\nTry '%1 --help'.").arg(programName()));
        return UsageError;
    }
    if (parser.isSet(compareOption)) {
        const QStringList files = parser.positionalArguments();
        if (files.size() != 2 || parser.optionNames().size() != 1) {
            printError(QStringLiteral("--compare-config takes two files and no other option\nTry '%1 --help'.").arg(programName()));
            return UsageError;
        }
        ConfigCompare compare(files.at(0), files.at(1));
        compare.run();
        return compare.report(stdout, stderr);
    }
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("unexpected argument '%1'\nTry '%2 --help'.")
                       .arg(parser.positionalArguments().constFirst(), programName()));
        return UsageError;
    }
    if (parser.isSet(helpOption)) {
        std::printf("%s", parser.helpText().toLocal8Bit().constData());
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("%s %s\n", programName().toLocal8Bit().constData(), Version::text().toLocal8Bit().constData());
        return 0;
    }
    const bool checkWithOthers
        = parser.isSet(initOption) || parser.isSet(headlessOption) || parser.isSet(quietOption);
    if (parser.isSet(checkOption) && checkWithOthers) {
        printError(QStringLiteral("--check-config takes only --workdir\nTry '%1 --help'.").arg(programName()));
        return UsageError;
    }
    if (parser.isSet(initOption))
        return initConfig(parser.value(workdirOption));
    if (parser.isSet(workdirOption) && !QDir::setCurrent(parser.value(workdirOption))) {
        const QString dir = parser.value(workdirOption);
        printError(QStringLiteral("cannot change to the working directory '%1': %2\n"
                                  "To set up a new site there: %3 --workdir %1 --init-config")
                       .arg(dir,
                           QDir(dir).exists() ? QStringLiteral("not accessible") : QStringLiteral("it does not exist"),
                           programName()));
        return 1;
    }
    if (parser.isSet(checkOption)) {
        ConfigCheck check(QDir::currentPath());
        check.run();
        return check.report(stdout);
    }
    // One hub per working directory, held until the process ends. Without a
    // configuration file the hub only says so and ends: nothing to guard.
    WorkdirLock lock;
    if (QFileInfo::exists(ConfigDatabase::fileName()) && !lock.acquire(QDir::currentPath())) {
        printError(lock.failure());
        return 1;
    }
    if (!windowed) {
#ifndef ZENTHUB_HEADLESS_ONLY
        if (!parser.isSet(headlessOption))
            printError(QStringLiteral("no display found; running headless"));
#endif
        return runHeadless(*app, parser.isSet(quietOption));
    }
#ifdef ZENTHUB_HEADLESS_ONLY
    return runHeadless(*app, parser.isSet(quietOption));
#else
    return runConsole(*static_cast<QApplication *>(app.get()));
#endif
}
