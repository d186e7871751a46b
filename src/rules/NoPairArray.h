#pragma once

#include "rules/NoPairEntry.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <QtGlobal>

#include <vector>

// The packets waiting for their partners: slotCount() slots for the rules and one
// more past them that stays free. Indexed so that what a record's way costs
// does not grow with the array: a free-slot bitset in levels of 64 gives the
// lowest free slot, and a job reference index gives the slots of one job.
class NoPairArray final
{
public:
    static constexpr int DefaultSlots = 1000;
    static constexpr int MinSlots = 100;
    static constexpr int MaxSlots = 100000;
    // The default array's counts: its entries and the slots the rules use.
    static constexpr int Size = DefaultSlots + 1;
    static constexpr int Used = DefaultSlots;

    explicit NoPairArray(int count = DefaultSlots);

    // Every slot freed, with room for that many packets.
    void resize(int count);
    // The slots the rules use, 0 to slotCount() - 1.
    int slotCount() const { return m_slots; }
    // The entries, the one that stays free included.
    int size() const { return int(m_entries.size()); }
    int waiting() const { return m_waiting; }

    NoPairEntry &operator[](int slot) { return m_entries[std::size_t(slot)]; }
    const NoPairEntry &operator[](int slot) const { return m_entries[std::size_t(slot)]; }

    // ClearNoPairEntry: frees one slot; the grid is not touched.
    void clearNoPairEntry(int slot);
    // The lowest free slot, or -1 when all are in use.
    int firstFree() const;
    // A free slot whose fields the intake has filled (JobRef among them, which
    // stays as it is while the packet waits) joins the index with the next
    // intake number.
    void markFilled(int slot);
    // The intake number the next filled slot gets. A pass that began when it
    // was n sees only the packets numbered below n.
    quint64 nextIntake() const { return m_nextIntake; }
    // The lowest slot in use at or after from; -1 when there is none.
    int nextInUse(int from) const;

    // FindPartner: a waiting packet of the slot's job from that source, taken
    // in before intake number seenBefore.
    bool findPartner(int slot, PacketSource source, quint64 seenBefore = ~quint64(0)) const;
    // The slots of a job taken in before seenBefore, in ascending order.
    using JobSlots = QVarLengthArray<int, 8>;
    JobSlots jobSlots(const QString &job, quint64 seenBefore = ~quint64(0)) const;

    // Moves on whenever a slot is filled or freed, so the grid knows whether
    // what it shows can have changed.
    quint64 generation() const { return m_generation; }

private:
    void setFree(int slot, bool free);

    std::vector<NoPairEntry> m_entries;
    // Level 0: one bit per slot, set while it is free; each level above has a
    // bit per word below, set while that word has a free slot.
    std::vector<std::vector<quint64>> m_free;
    // The slots of each waiting job in intake order; a job has a handful.
    QHash<QString, QVarLengthArray<int, 4>> m_jobs;
    int m_slots = 0;
    int m_waiting = 0;
    quint64 m_nextIntake = 1;
    quint64 m_generation = 0;
};

// SecondsToPeriod: a negative count gives 2 seconds, any other count itself.
inline qint32 secondsToPeriod(qint32 seconds)
{
    return seconds < 0 ? 2 : seconds;
}
