#pragma once

#include "app/Hub.h"
#include "app/SignalHandler.h"
#include "base/Clock.h"
#include "log/FatalSignalLog.h"

#include <QObject>

#include <memory>

class ConfigReload;
class HeadlessClose;
class OperatorInterface;
class QCoreApplication;
class ServiceNotifier;

// The hub as the process runs it, the same for both starts: the handlers of
// SIGINT, SIGTERM and SIGHUP first, so a signal while the hub is built is not
// the default action; the system clock; the hub over the operator interface
// the start gives; the log file's last lines on a fatal signal. Headless it
// also copies the log file's lines to standard output (unless quiet), tells
// the service manager how the hub is doing, closes on SIGINT and SIGTERM by
// itself and applies the configuration file on SIGHUP. With a window, SIGINT
// and SIGTERM ask the window to close (closeRequested), as the logon ending
// does: the close test decides.
class HubProcess final : public QObject
{
    Q_OBJECT

public:
    enum class Run { Window, Headless, HeadlessQuiet };

    HubProcess(OperatorInterface &operatorInterface, Run run, QObject *parent = nullptr);
    ~HubProcess() override;

    Hub &hub() { return m_hub; }
    // Runs app's loop from the hub's first start-up stage to its end; the exit status.
    int exec(QCoreApplication &app);

signals:
    // SIGINT or SIGTERM with a window.
    void closeRequested();

private:
    void buildHeadless(OperatorInterface &operatorInterface);

    SignalHandler m_signals;
    SystemClock m_clock;
    Hub m_hub;
    FatalSignalLog m_lastWords;
    // Headless only.
    std::unique_ptr<ServiceNotifier> m_service;
    std::unique_ptr<HeadlessClose> m_closing;
    std::unique_ptr<ConfigReload> m_reload;
};
