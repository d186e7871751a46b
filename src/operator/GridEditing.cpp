/*
 * Builds the three grid editors over one shared set of recordsets, layouts and settings, and keeps
 * the rejected-cell flag for the servers and outputs editors, which are handed this object.
 */
#include "operator/GridEditing.h"

#include <utility>

GridEditing::GridEditing(ConfigRecordsets &recordsets, GridLayouts &layouts, SettingsPages &settings, LogChannels &logs,
    InfoBox &infoBox, ErrorSink &errors, const Clock &clock, std::function<void()> serversUpdate,
    std::function<void()> outputsUpdate, QObject *parent)
    : QObject(parent)
    , m_servers(
          TableGridEdit::Kind::Servers, *this, recordsets, layouts, settings, logs, clock, std::move(serversUpdate))
    , m_outputs(
          TableGridEdit::Kind::Outputs, *this, recordsets, layouts, settings, logs, clock, std::move(outputsUpdate))
    , m_startUp(recordsets, layouts, settings, infoBox, errors)
{
}

void GridEditing::checkEditPeriods()
{
    m_outputs.checkEditPeriod();
    m_servers.checkEditPeriod();
}

void GridEditing::setCellRejected(bool rejected)
{
    // An unchanged value emits nothing, so a binding that writes the property back on its own
    // notification ends here.
    if (rejected == m_cellRejected)
        return;
    m_cellRejected = rejected;
    emit cellRejectedChanged(m_cellRejected);
}
