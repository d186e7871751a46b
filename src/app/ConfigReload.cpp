/*
 * Applies the configuration file to a running hub without a restart. A request only sets a flag;
 * applyPending() turns it into work while the hub is Running, either at once or when stateChanged
 * reports that state. apply() then takes the tables, the StartUp parameters and the two link grids
 * in that order, since the later steps build on what the first has read.
 */
#include "app/ConfigReload.h"

#include "app/Hub.h"
#include "app/ParameterReRead.h"
#include "config/ConfigDatabase.h"
#include "log/LogChannels.h"
#include "operator/GridEditing.h"
#include "operator/TableGridEdit.h"

#include <exception>

ConfigReload::ConfigReload(Hub &hub, QObject *parent)
    : QObject(parent)
    , m_hub(hub)
{
    connect(&m_hub, &Hub::stateChanged, this, [this](Hub::State state) {
        if (state == Hub::State::Running)
            applyPending();
    });
}

void ConfigReload::request()
{
    // A flag, not a count: three requests that arrive during one pass lead to a single further
    // pass.
    m_pending = true;
    applyPending();
}

void ConfigReload::applyPending()
{
    // Start-up ends with the state Running, which comes back here.
    if (m_applying || m_hub.state() != Hub::State::Running)
        return;
    m_applying = true;
    // A request that came while one was applied is applied once more, after it.
    while (m_pending && m_hub.state() == Hub::State::Running) {
        // Cleared before apply(), so that a request made while it runs sets the flag again and the
        // loop sees it.
        m_pending = false;
        apply();
    }
    m_applying = false;
}

template <typename Step> void ConfigReload::step(const char *what, Step body)
{
    // A std::exception ends only the step that threw it: it is logged, and apply() goes on with
    // the next step.
    try {
        body();
    } catch (const std::exception &failure) {
        m_hub.parts().logs.logSystem(QStringLiteral("System: Reload: %1 failed: %2")
                                         .arg(QLatin1String(what), QString::fromUtf8(failure.what())));
    }
}

void ConfigReload::apply()
{
    const HubParts &parts = m_hub.parts();
    parts.logs.logSystem(QStringLiteral("System: Reload requested (SIGHUP): applying ") + parts.config.filePath());
    // What another program changed in the file is read from it, not from memory.
    step("reading the tables", [&] { parts.config.reloadTables(); });
    parts.parameterReRead.reReadStartUp(ParameterReRead::Reports::SystemLog);
    GridEditing &grids = parts.gridEditing;
    for (TableGridEdit *grid : { &grids.servers(), &grids.outputs() }) {
        const char *what = grid == &grids.servers() ? "the servers update" : "the outputs update";
        step(what, [&] {
            if (!grid->applyFile())
                parts.logs.logSystem(QStringLiteral("System: Reload: %1 waits for the commit of the open edit")
                                         .arg(QLatin1String(what)));
        });
    }
    ++m_applied;
    parts.logs.logSystem(QStringLiteral("System: Reload done"));
    emit reloaded();
}
