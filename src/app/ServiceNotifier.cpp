/*
 * Sends each state as a systemd notification, if the socket variable was set at construction and
 * the build has systemd.
 */
#include "app/ServiceNotifier.h"

#include <QtGlobal>

#ifdef ZENTHUB_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

ServiceNotifier::ServiceNotifier(QObject *parent)
    : QObject(parent)
    , m_enabled(qEnvironmentVariableIsSet("NOTIFY_SOCKET"))
{
}

void ServiceNotifier::ready()
{
    notify("READY=1\nSTATUS=Routing");
}

void ServiceNotifier::alive()
{
    notify("WATCHDOG=1");
}

void ServiceNotifier::stopping()
{
    notify("STOPPING=1");
}

void ServiceNotifier::notify(const char *state)
{
    if (!m_enabled)
        return;
#ifdef ZENTHUB_HAVE_SYSTEMD
    // Zero leaves NOTIFY_SOCKET set, so the next call still finds it.
    sd_notify(0, state);
#else
    Q_UNUSED(state);
#endif
}
