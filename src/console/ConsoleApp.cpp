#include "console/ConsoleApp.h"

#include "base/Clock.h"
#include "app/Hub.h"
#include "app/SignalHandler.h"
#include "console/ConsoleOperator.h"
#include "console/MainWindow.h"
#include "log/FatalSignalLog.h"

#include <QApplication>
#include <QTimer>

int runConsole(QApplication &app)
{
    SystemClock clock;
    ConsoleOperator operatorInterface;
    Hub hub(clock, operatorInterface);
    FatalSignalLog lastWords(hub.parts().logs.logFile());
    MainWindow window(hub);
    window.bindOperator(operatorInterface);
    // SIGTERM and SIGINT ask the window to close, as the logon ending does: the close test decides.
    SignalHandler signalHandler;
    QObject::connect(&signalHandler, &SignalHandler::terminationRequested, &window, &QWidget::close);
    QObject::connect(&hub, &Hub::ended, &app, [&app, &hub] { app.exit(hub.exitCode()); });
    window.show();
    // The window is on screen before the first stage runs.
    QTimer::singleShot(0, &hub, [&hub] { hub.startUp(); });
    return app.exec();
}
