#pragma once

#include "rules/NoPairEntry.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <vector>

// The packets waiting for their partners: 1001 slots, of which the rules use
// 0 to 999 only, so slot 1000 stays free. Scanned linearly; nothing is
// allocated per packet beyond its texts.
class NoPairArray final
{
public:
    static constexpr int Size = 1001;
    static constexpr int Used = 1000;

    NoPairArray();

    NoPairEntry &operator[](int slot) { return m_entries[std::size_t(slot)]; }
    const NoPairEntry &operator[](int slot) const { return m_entries[std::size_t(slot)]; }

    // ClearNoPairEntry: frees one slot (0 to 1000); the grid is not touched.
    void clearNoPairEntry(int slot);
    // The first free slot 0 to 999, or -1 when all are in use.
    int firstFree() const;
    // FindPartner: a waiting packet of the slot's job with that source letter;
    // both compared exactly.
    bool findPartner(int slot, QStringView letter) const;

    // Moves on whenever a slot is filled or freed, so the grid knows whether
    // what it shows can have changed.
    quint64 generation() const { return m_generation; }
    // After a slot's InUse went true.
    void markFilled()
    {
        ++m_generation;
        ++m_inUse;
    }
    // Slots in use, kept as they are filled and freed.
    int inUseCount() const { return m_inUse; }

private:
    std::vector<NoPairEntry> m_entries;
    quint64 m_generation = 0;
    int m_inUse = 0;
};

// SecondsToPeriod: a negative count gives 2 seconds, any other count itself.
inline qint32 secondsToPeriod(qint32 seconds)
{
    return seconds < 0 ? 2 : seconds;
}
