#pragma once

#include <QString>

struct NoPairEntry;

// Where a rule notification goes once it is recorded and logged: the shell
// policy first, then the e-mail policy. Each gets the texts composed for this
// notification as its own copies.
class RuleNotificationPolicy
{
public:
    virtual ~RuleNotificationPolicy() = default;
    virtual void shellNotify(const NoPairEntry &packet, int number) = 0;
    virtual void emailNotify(const NoPairEntry &packet, const QString &subject, const QString &body) = 0;
};
