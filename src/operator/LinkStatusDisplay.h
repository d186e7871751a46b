#pragma once

#include "base/LinkStatusSink.h"
#include "operator/CellGridModel.h"

#include <QObject>
#include <QString>

#include <functional>

class Clock;
class ConfigRecordsets;
class GridLayouts;
class OperatorInterface;
class OutputLinkTable;
class Recordset;
class ServerLinkTable;

// The two link status tables, fgdServers and fgdOutputs: one row per link under
// a heading row, naming the link, the time of its last status change and the
// text of that change in the colour of its meaning.
class LinkStatusDisplay : public QObject, public LinkStatusSink
{
    Q_OBJECT

public:
    LinkStatusDisplay(const Clock &clock, ConfigRecordsets &recordsets, ServerLinkTable &serverLinks,
        OutputLinkTable &outputLinks, GridLayouts &layouts, OperatorInterface &operatorInterface,
        QObject *parent = nullptr);

    // table 1 for fgdServers, 0 for fgdOutputs (any other does nothing); colour
    // a status colour code. A failure shows "problem in grid " and its reason.
    void showLinkStatus(qint16 table, qint16 index, const QString &text, ColourCode colour) override;
    void layoutServerStatusGrid() override;
    void layoutOutputStatusGrid() override;

    CellGridModel &serverStatus() { return m_servers; }
    CellGridModel &outputStatus() { return m_outputs; }

signals:
    // Each status as it is shown (the grid's views hear of a turn's changes
    // together at the turn's end).
    void statusShown(qint16 table, qint16 index, const QString &text, ColourCode colour);

private:
    void layout(CellGridModel &grid, Recordset &rows, int count, const QString &siteHeading,
        const std::function<bool(int)> &isActive);

    const Clock &m_clock;
    ConfigRecordsets &m_recordsets;
    ServerLinkTable &m_serverLinks;
    OutputLinkTable &m_outputLinks;
    GridLayouts &m_layouts;
    OperatorInterface &m_operator;
    CellGridModel m_servers;
    CellGridModel m_outputs;
};
