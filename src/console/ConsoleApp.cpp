#include "console/ConsoleApp.h"

#include "app/Clock.h"
#include "app/Hub.h"
#include "console/ConsoleOperator.h"
#include "console/MainWindow.h"

#include <QApplication>
#include <QTimer>

int runConsole(QApplication &app)
{
    SystemClock clock;
    ConsoleOperator operatorInterface;
    Hub hub(clock, operatorInterface);
    MainWindow window(hub);
    operatorInterface.setWindow(&window);
    operatorInterface.loadInfoShown = [&window](const QString &text, bool visible) {
        window.showLoadInfo(text, visible);
    };
    QObject::connect(&hub, &Hub::ended, &app, [&app, &hub] { app.exit(hub.exitCode()); });
    window.show();
    // The window is on screen before the first stage runs.
    QTimer::singleShot(0, &hub, [&hub] { hub.startUp(); });
    return app.exec();
}
