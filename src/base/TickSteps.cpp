/*
 * Runs a tick's filled slots in ascending order, with one guard around each step or a single guard
 * around them all.
 */
#include "base/TickSteps.h"

#include "base/Guard.h"

#include <cassert>
#include <utility>

TickSteps::TickSteps(std::size_t count, bool eachGuarded)
    : m_count(count)
    , m_eachGuarded(eachGuarded)
{
    assert(count <= MaxSteps);
}

void TickSteps::fill(std::size_t slot, Step step)
{
    assert(slot < m_count);
    m_steps[slot] = std::move(step);
}

bool TickSteps::filled(std::size_t slot) const
{
    return slot < m_count && m_steps[slot];
}

void TickSteps::run(ErrorSink &errors, int errorNumber) const
{
    if (m_eachGuarded) {
        for (std::size_t i = 0; i < m_count; ++i)
            if (m_steps[i])
                guarded(errors, errorNumber, QString(), m_steps[i]);
        return;
    }
    // One guard spans the loop: if slot 0 throws, slots 1 and up are skipped for this tick and one
    // error is raised.
    guarded(errors, errorNumber, QString(), [this] {
        for (std::size_t i = 0; i < m_count; ++i)
            if (m_steps[i])
                m_steps[i]();
    });
}
