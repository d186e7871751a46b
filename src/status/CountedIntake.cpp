/*
 * Passes records and rule passes straight through to the rule engine, counting each record before
 * the engine sees it.
 */
#include "status/CountedIntake.h"

#include "operator/LinkStatusDisplay.h"
#include "rules/RuleEngine.h"
#include "status/StatusCounters.h"

bool CountedIntake::acceptRecord(int link, const QString &record)
{
    m_counters.recordReceived(link);
    const bool taken = m_rules.acceptRecord(link, record);
    // The status cell is read only after the engine has answered; link 0 reads row 1.
    if (!taken)
        m_counters.recordRefused();
    else if (link + 1 < m_status.serverStatus().rows())
        m_counters.setIntakeStatus(link, m_status.serverStatus().text(link + 1, 2));
    return taken;
}

bool CountedIntake::takesQuietly() const
{
    return m_rules.takesQuietly();
}

void CountedIntake::rulePass()
{
    m_rules.rulesTick();
}
