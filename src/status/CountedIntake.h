#pragma once

#include "links/RecordIntake.h"

class LinkStatusDisplay;
class RuleEngine;
class StatusCounters;

// The server links' records and rule passes on their way to the rule engine,
// counted for the status endpoint.
class CountedIntake final : public RecordIntake
{
public:
    CountedIntake(RuleEngine &rules, StatusCounters &counters, LinkStatusDisplay &status)
        : m_rules(rules)
        , m_counters(counters)
        , m_status(status)
    {
    }

    bool acceptRecord(int link, const QString &record) override;
    bool takesQuietly() const override;
    void rulePass() override;

private:
    RuleEngine &m_rules;
    StatusCounters &m_counters;
    LinkStatusDisplay &m_status;
};
