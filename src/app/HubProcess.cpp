/*
 * Wires a hub to the process signals and runs it inside the Qt event loop. A window run connects
 * only the close request and leaves the three helper pointers null; the other runs build them over
 * the finished hub. exec then starts the hub and turns its ended signal into the exit code.
 */
#include "app/HubProcess.h"

#include "app/ConfigReload.h"
#include "app/HeadlessClose.h"
#include "app/ServiceNotifier.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

HubProcess::HubProcess(OperatorInterface &operatorInterface, Run run, QObject *parent)
    : QObject(parent)
    , m_hub(m_clock, operatorInterface)
    , m_lastWords(m_hub.parts().logs.logFile())
{
    if (run == Run::Window) {
        connect(&m_signals, &SignalHandler::terminationRequested, this, &HubProcess::closeRequested);
        return;
    }
    if (run == Run::Headless)
        m_hub.setLogEcho(stdout);
    buildHeadless(operatorInterface);
}

// The service manager hears of the Running state before a reload that waited
// for it is applied.
void HubProcess::buildHeadless(OperatorInterface &operatorInterface)
{
    m_service = std::make_unique<ServiceNotifier>();
    ServiceNotifier &service = *m_service;
    connect(&m_hub, &Hub::stateChanged, &service, [&service](Hub::State state) {
        if (state == Hub::State::Running)
            service.ready();
        else if (state == Hub::State::Closing)
            service.stopping();
    });
    connect(&m_hub.parts().timers, &SystemTimers::systemTicked, &service, &ServiceNotifier::alive);
    m_closing = std::make_unique<HeadlessClose>(m_hub, m_clock, operatorInterface);
    connect(&m_signals, &SignalHandler::terminationRequested, m_closing.get(), &HeadlessClose::requestClose);
    // Comes after the stateChanged connection above because Qt calls slots in the order they were
    // connected.
    m_reload = std::make_unique<ConfigReload>(m_hub);
    connect(&m_signals, &SignalHandler::reloadRequested, m_reload.get(), &ConfigReload::request);
}

// Defaulted here, where the helper types are complete, as unique_ptr needs for deleting them.
HubProcess::~HubProcess() = default;

int HubProcess::exec(QCoreApplication &app)
{
    // Connected before start-up is queued, since a failed start-up shuts the hub down within that
    // call. The queued call runs inside exec, where app.exit can take effect.
    connect(&m_hub, &Hub::ended, &app, [&app, this] { app.exit(m_hub.exitCode()); });
    // With a window, it is on screen before the first stage runs.
    QTimer::singleShot(0, &m_hub, [this] { m_hub.startUp(); });
    return app.exec();
}
