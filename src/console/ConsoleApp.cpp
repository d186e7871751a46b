#include "console/ConsoleApp.h"

#include "app/HubProcess.h"
#include "console/ConsoleOperator.h"
#include "console/MainWindow.h"

#include <QApplication>

int runConsole(QApplication &app)
{
    ConsoleOperator operatorInterface;
    HubProcess process(operatorInterface, HubProcess::Run::Window);
    MainWindow window(process.hub());
    window.bindOperator(operatorInterface);
    // SIGTERM and SIGINT ask the window to close, as the logon ending does: the close test decides.
    QObject::connect(&process, &HubProcess::closeRequested, &window, &QWidget::close);
    window.show();
    return process.exec(app);
}
