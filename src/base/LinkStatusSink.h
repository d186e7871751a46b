#pragma once

#include "base/GridColour.h"

#include <QString>
#include <QtGlobal>

// Where the links and the rule pass show a link's status: the two link status
// tables, one row per link. The operator side keeps the tables; the links only
// tell it.
class LinkStatusSink
{
public:
    enum Table : qint16 { Outputs = 0, Servers = 1 };

    virtual ~LinkStatusSink() = default;
    // table Servers or Outputs (any other does nothing).
    virtual void showLinkStatus(qint16 table, qint16 index, const QString &text, ColourCode colour) = 0;
    // A table laid out afresh after its links were loaded or changed.
    virtual void layoutServerStatusGrid() = 0;
    virtual void layoutOutputStatusGrid() = 0;

protected:
    LinkStatusSink() = default;
    LinkStatusSink(const LinkStatusSink &) = default;
    LinkStatusSink &operator=(const LinkStatusSink &) = default;
};
