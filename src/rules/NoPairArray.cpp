/*
 * Keeps the waiting packets in fixed slots, with a layered bitset of free slots and a hash from
 * job reference to slots beside them. The intake takes firstFree(), fills that entry and calls
 * markFilled(), which numbers and indexes it; clearNoPairEntry() undoes this. Searches go through
 * the job index and use the intake numbers to leave out packets that came after a pass began.
 */
#include "rules/NoPairArray.h"

#include <algorithm>
#include <bit>

namespace {

constexpr int WordBits = 64;

int wordsFor(int bits)
{
    return (bits + WordBits - 1) / WordBits;
}

}

NoPairArray::NoPairArray(int count)
{
    resize(count);
}

void NoPairArray::resize(int count)
{
    m_slots = std::clamp(count, 1, MaxSlots);
    m_entries.assign(std::size_t(m_slots) + 1, NoPairEntry());
    m_jobs.clear();
    m_waiting = 0;
    ++m_generation;

    // Every slot free: all bits of each level set up to its count.
    m_free.clear();
    int bits = m_slots;
    do {
        std::vector<quint64> level(std::size_t(wordsFor(bits)), ~quint64(0));
        // For 1000 slots, level 0 has 16 words and the last keeps 1000 - 960 = 40 bits; the level
        // above is one word with 16 bits set, which ends the loop. A remainder of 0 leaves the
        // last word full.
        if (const int rest = bits % WordBits)
            level.back() = (quint64(1) << rest) - 1;
        m_free.push_back(std::move(level));
        bits = wordsFor(bits);
    } while (m_free.back().size() > 1);
}

void NoPairArray::setFree(int slot, bool free)
{
    int index = slot;
    for (std::vector<quint64> &level : m_free) {
        quint64 &word = level[std::size_t(index / WordBits)];
        const quint64 bit = quint64(1) << (index % WordBits);
        const bool wasAny = word != 0;
        word = free ? word | bit : word & ~bit;
        // The level above changes only when this word went from none to some
        // free slots or back.
        if ((word != 0) == wasAny)
            return;
        index /= WordBits;
    }
}

int NoPairArray::firstFree() const
{
    if (m_free.back().front() == 0)
        return -1;
    int index = 0;
    // Each level's lowest set bit picks the word to read in the level below. If slot 130 is the
    // lowest free one, the top word gives 2 and word 2 gives 2 * 64 + 2 = 130.
    for (auto level = m_free.crbegin(); level != m_free.crend(); ++level)
        index = index * WordBits + std::countr_zero((*level)[std::size_t(index)]);
    return index;
}

int NoPairArray::nextInUse(int from) const
{
    if (from >= m_slots)
        return -1;
    const std::vector<quint64> &bits = m_free.front();
    std::size_t w = std::size_t(from / WordBits);
    quint64 used = ~bits[w] & (~quint64(0) << (from % WordBits));
    while (true) {
        if (used) {
            const int slot = int(w) * WordBits + std::countr_zero(used);
            // Bits past the last slot are 0 in the free set and so look used once inverted. With
            // 1000 slots all free, the scan stops at bit 1000, which this test turns into -1.
            return slot < m_slots ? slot : -1;
        }
        if (++w == bits.size())
            return -1;
        used = ~bits[w];
    }
}

void NoPairArray::markFilled(int slot)
{
    NoPairEntry &e = m_entries.at(std::size_t(slot));
    // Numbers keep rising across resize(), so a later packet never gets a lower number than an
    // earlier one.
    e.Intake = m_nextIntake++;
    setFree(slot, false);
    m_jobs[e.JobRef].append(slot);
    ++m_waiting;
    ++m_generation;
}

void NoPairArray::clearNoPairEntry(int slot)
{
    NoPairEntry &e = m_entries.at(std::size_t(slot));
    // Clearing a slot that is already free, or the extra entry, must not lower the waiting count.
    // The index is updated first because it needs JobRef, which is emptied below.
    if (e.InUse && slot < m_slots) {
        const auto job = m_jobs.find(e.JobRef);
        if (job != m_jobs.end()) {
            job->removeOne(slot);
            if (job->isEmpty())
                m_jobs.erase(job);
        }
        setFree(slot, true);
        --m_waiting;
    }
    e.InUse = false;
    e.NoPair1Done = false;
    e.Site.clear();
    e.TEnable = PacketFlag::None;
    e.Paired = PacketFlag::None;
    e.Source = PacketSource::None;
    e.JobRef.clear();
    e.OriginalRecord.clear();
    e.Store.clear();
    e.NoPair1Period = 0;
    e.ArrivalSeconds = 0;
    e.NoPair2Period = 0;
    e.SentSeconds = 0;
    e.ProcessCode = 0;
    e.PacketID = 0;
    e.NoPair1Deadline = 0;
    e.NoPair2Deadline = 0;
    e.FailedPasses = 0;
    e.NoPair2Added = false;
    e.NotificationRaised = false;
    e.Intake = 0;
    ++m_generation;
}

bool NoPairArray::findPartner(int slot, PacketSource source, quint64 seenBefore) const
{
    const auto job = m_jobs.constFind(m_entries[std::size_t(slot)].JobRef);
    if (job == m_jobs.cend())
        return false;
    for (int s : *job) {
        const NoPairEntry &e = m_entries[std::size_t(s)];
        // The slot's own packet is in this list too, so a search for its own source can find
        // itself.
        if (e.Intake < seenBefore && e.Source == source)
            return true;
    }
    return false;
}

NoPairArray::JobSlots NoPairArray::jobSlots(const QString &job, quint64 seenBefore) const
{
    JobSlots found;
    const auto entry = m_jobs.constFind(job);
    if (entry == m_jobs.cend())
        return found;
    for (int s : *entry)
        if (m_entries[std::size_t(s)].Intake < seenBefore)
            found.append(s);
    // The index holds intake order, and freed low slots are reused: packets taken into slot 7 and
    // then slot 3 come out as 3, 7.
    std::sort(found.begin(), found.end());
    return found;
}
