#include "rules/NoPairArray.h"

NoPairArray::NoPairArray()
    : m_entries(Size)
{
}

void NoPairArray::clearNoPairEntry(int slot)
{
    NoPairEntry &e = m_entries.at(std::size_t(slot));
    if (e.InUse)
        --m_inUse;
    e.InUse = false;
    e.NoPair1Done = false;
    e.Site.clear();
    e.TEnable.clear();
    e.Paired.clear();
    e.Source.clear();
    e.JobRef.clear();
    e.OriginalRecord.clear();
    e.Store.clear();
    e.NoPair1Period = 0;
    e.ArrivalSeconds = 0;
    e.NoPair2Period = 0;
    e.SentSeconds = 0;
    e.ProcessCode = 0;
    e.PacketID = 0;
    e.GridRow = -1;
    e.NoPair1Deadline = 0;
    e.NoPair2Deadline = 0;
    e.FailedPasses = 0;
    e.NoPair2Added = false;
    e.NotificationRaised = false;
    ++m_generation;
}

int NoPairArray::firstFree() const
{
    for (int slot = 0; slot < Used; ++slot)
        if (!m_entries[std::size_t(slot)].InUse)
            return slot;
    return -1;
}

bool NoPairArray::findPartner(int slot, QStringView letter) const
{
    const QString &job = m_entries[std::size_t(slot)].JobRef;
    for (int s = 0; s < Used; ++s) {
        const NoPairEntry &e = m_entries[std::size_t(s)];
        if (e.InUse && QStringView(e.Source) == letter && e.JobRef == job)
            return true;
    }
    return false;
}
