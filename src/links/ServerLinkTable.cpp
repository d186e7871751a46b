/*
 * Checks every index before it reaches the fixed array of links, and brings a record to its
 * prepared state through that same check, so a bad index throws before any field changes.
 */
#include "links/ServerLinkTable.h"

#include <stdexcept>
#include <string>

namespace {

void checkIndex(int index)
{
    // Index 50 is the last one accepted; -1 and 51 both throw.
    if (index < 0 || index >= ServerLinkTable::Size)
        throw std::out_of_range("There is no server link " + std::to_string(index) + " (the table holds "
                                + std::to_string(ServerLinkTable::Size) + ")");
}

}

ServerLink &ServerLinkTable::at(int index)
{
    checkIndex(index);
    return m_links[static_cast<std::size_t>(index)];
}

const ServerLink &ServerLinkTable::at(int index) const
{
    checkIndex(index);
    return m_links[static_cast<std::size_t>(index)];
}

void ServerLinkTable::reset(int index, const QDateTime &now)
{
    ServerLink &link = at(index);
    link.LinkState = ServerLinkState::Prepared;
    // Backdated by the retry delay: a reset at 12:00:15 stores 12:00:00, which leaves no wait
    // before the first connect.
    link.RetryAfter = now.addSecs(-RetryDelaySeconds);
    link.LastHeard = now;
    link.SendIdle = true;
    link.Active = false;
    link.EventCount = 0;
    link.NextEmail = now;
    link.NextShell = now;
    link.EmailEnabled = QStringLiteral("N");
    link.ShellEnabled = QStringLiteral("N");
    link.Store = QStringLiteral("N");
}
