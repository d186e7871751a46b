/*
 * Holds the fixed table of output links behind range-checked access and puts single records back
 * to their starting state.
 */
#include "links/OutputLinkTable.h"

#include <stdexcept>
#include <string>

namespace {

void checkIndex(int index)
{
    // Checked before the cast to an unsigned index, where -1 would become a huge number.
    if (index < 0 || index >= OutputLinkTable::Size)
        throw std::out_of_range("There is no output link " + std::to_string(index) + " (the table holds "
                                + std::to_string(OutputLinkTable::Size) + ")");
}

}

OutputLink &OutputLinkTable::at(int index)
{
    checkIndex(index);
    return m_links[static_cast<std::size_t>(index)];
}

const OutputLink &OutputLinkTable::at(int index) const
{
    checkIndex(index);
    return m_links[static_cast<std::size_t>(index)];
}

void OutputLinkTable::reset(int index, const QDateTime &now)
{
    // A bad index throws here, before any field changes.
    OutputLink &link = at(index);
    link.LinkState = OutputLinkState::Prepared;
    link.LastHeard = now;
    link.SendIdle = true;
    link.Active = false;
}
