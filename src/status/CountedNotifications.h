#pragma once

#include "rules/RuleNotificationPolicy.h"

class StatusCounters;

// The rule notifications on their way to the hub's policies, counted by
// number for the status endpoint.
class CountedNotifications final : public RuleNotificationPolicy
{
public:
    CountedNotifications(RuleNotificationPolicy &policy, StatusCounters &counters)
        : m_policy(policy)
        , m_counters(counters)
    {
    }

    void shellNotify(const NoPairEntry &packet, int number) override;
    void emailNotify(const NoPairEntry &packet, const QString &subject, const QString &body) override;

private:
    RuleNotificationPolicy &m_policy;
    StatusCounters &m_counters;
};
