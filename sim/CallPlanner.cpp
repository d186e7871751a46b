/*
 * Turns a call number into a plan for three records, drawing losses, duplicates, jitter and
 * lateness from one seeded generator. plan() takes each record's link from serverOf(), then
 * applies the options that concern the whole call or its R. Plans repeat when the seed, the
 * options and the order of plan() calls stay the same.
 */
#include "sim/CallPlanner.h"

#include <algorithm>

CallPlanner::CallPlanner(const SimOptions &options, quint32 seed)
    : m_options(options)
    , m_random(seed)
{
}

bool CallPlanner::chance(double share)
{
    // A share of 0 takes no draw, so turning an option on shifts the later draws.
    return share > 0 && m_random.generateDouble() < share;
}

int CallPlanner::serverOf(int call, int role) const
{
    const int servers = std::max(1, m_options.servers);
    if (m_options.cOnly)
        return call % servers;
    if (servers < 3)
        return std::min(role, servers - 1);
    // Servers beyond the last full group stay idle: with 7 servers there are 2 groups, and call 3
    // sends its R (role 2) to server 5.
    const int groups = servers / 3;
    return (call % groups) * 3 + role;
}

int CallPlanner::longestDelayMs() const
{
    int noPair1 = 0;
    for (const int value : m_options.noPair1)
        noPair1 = std::max(noPair1, value);
    int longest = std::max({m_options.delayT, m_options.delayC, m_options.delayR});
    if (m_options.lateR > 0)
        longest = std::max(longest, m_options.delayC + m_options.jitter + noPair1 * 1000 + LateRExtraMs);
    // The jitter and the gap before a duplicate.
    return longest + m_options.jitter + 10;
}

CallPlan CallPlanner::plan(int call)
{
    CallPlan plan;
    plan.call = call;
    plan.paired = !chance(m_options.unpaired);
    plan.tEnable = !chance(m_options.tDisabled);
    const int delays[3] = {m_options.delayT, m_options.delayC, m_options.delayR};
    const QLatin1Char sources[3] = {QLatin1Char('T'), QLatin1Char('C'), QLatin1Char('R')};
    for (int role = 0; role < 3; ++role) {
        PlannedRecord record;
        record.source = sources[role];
        record.server = serverOf(call, role);
        record.delayMs = delays[role] + (m_options.jitter > 0 ? int(m_random.bounded(m_options.jitter + 1)) : 0);
        record.dropped = chance(m_options.loss);
        record.duplicate = chance(m_options.duplicates);
        plan.records.append(record);
    }
    PlannedRecord &c = plan.records[1];
    PlannedRecord &r = plan.records[2];
    if (m_options.cOnly) {
        plan.records[0].dropped = true;
        r.dropped = true;
        return plan;
    }
    if (chance(m_options.dropR)) {
        r.dropped = true;
    } else if (chance(m_options.lateR)) {
        const int noPair1 = m_options.noPair1.at(std::min<qsizetype>(c.server, m_options.noPair1.size() - 1));
        r.lateR = true;
        // Counts from the latest time C may leave: with delayC 200, jitter 50 and NoPair1 5 s, R
        // is due at 8250 ms.
        r.delayMs = m_options.delayC + m_options.jitter + noPair1 * 1000 + LateRExtraMs;
    }
    return plan;
}
