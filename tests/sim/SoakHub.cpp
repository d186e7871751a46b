// The headless hub of the soak with one step more: SIGHUP does what an operator
// at the window would do mid-run, an edit and commit of the StartUp grid (its
// commit re-reads the parameters), then of the servers grid and of the outputs
// grid (each commit brings the links in line). Otherwise it runs as
// `zenthub --headless --quiet --workdir DIR` does.
//
//   zenthub-soakhub [--headless] [--quiet] --workdir DIR

#include "app/HeadlessClose.h"
#include "app/Hub.h"
#include "app/SignalHandler.h"
#include "app/WorkdirLock.h"
#include "base/Clock.h"
#include "base/OperatorInterface.h"
#include "operator/GridEditing.h"
#include "operator/StartUpGridEdit.h"
#include "operator/TableGridEdit.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int hangUpPipe[2] = { -1, -1 };

void onHangUp(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(hangUpPipe[0], &byte, 1);
}

template <typename Grid> void commit(Grid &grid)
{
    if (!grid.isEditMode())
        grid.clickEdit();
    grid.clickEdit();
}

void operatorStep(Hub &hub)
{
    if (hub.state() != Hub::State::Running)
        return;
    commit(hub.parts().gridEditing.startUp());
    commit(hub.parts().gridEditing.servers());
    commit(hub.parts().gridEditing.outputs());
    std::fprintf(stderr, "zenthub-soakhub: StartUp, servers and outputs grids committed\n");
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The options of the hub it stands in for; it is always headless and quiet.
    QStringList arguments = app.arguments().mid(1);
    arguments.removeAll(QStringLiteral("--headless"));
    arguments.removeAll(QStringLiteral("--quiet"));
    if (arguments.size() != 2 || arguments.at(0) != QStringLiteral("--workdir") || !QDir::setCurrent(arguments.at(1))) {
        std::fprintf(stderr, "usage: zenthub-soakhub [--headless] [--quiet] --workdir DIR\n");
        return 2;
    }
    WorkdirLock lock;
    if (!lock.acquire(QDir::currentPath())) {
        std::fprintf(stderr, "zenthub-soakhub: %s\n", qPrintable(lock.failure()));
        return 1;
    }

    SystemClock clock;
    HeadlessOperator operatorInterface;
    Hub hub(clock, operatorInterface);
    SignalHandler termination;
    HeadlessClose closing(hub, clock, operatorInterface);
    QObject::connect(&termination, &SignalHandler::terminationRequested, &closing, &HeadlessClose::requestClose);
    QObject::connect(&hub, &Hub::ended, &app, [&app, &hub] { app.exit(hub.exitCode()); });

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, hangUpPipe) != 0)
        return 1;
    QSocketNotifier hangUps(hangUpPipe[1], QSocketNotifier::Read);
    QObject::connect(&hangUps, &QSocketNotifier::activated, &hub, [&hub] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(hangUpPipe[1], &byte, 1);
        operatorStep(hub);
    });
    struct sigaction action = {};
    action.sa_handler = &onHangUp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &action, nullptr);

    QTimer::singleShot(0, &hub, [&hub] { hub.startUp(); });
    return app.exec();
}
