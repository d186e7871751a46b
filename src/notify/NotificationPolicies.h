#pragma once

#include "rules/RuleNotificationPolicy.h"

class EmailPolicy;
class ShellPolicy;

// The rule engine's notifications handed to the shell and e-mail policies.
class NotificationPolicies final : public RuleNotificationPolicy
{
public:
    NotificationPolicies(ShellPolicy &shell, EmailPolicy &email);

    void shellNotify(const NoPairEntry &packet, int number) override;
    void emailNotify(const NoPairEntry &packet, const QString &subject, const QString &body) override;

private:
    ShellPolicy &m_shell;
    EmailPolicy &m_email;
};
