/*
 * Passes each rule notification on unchanged to the shell or the e-mail policy, both held by
 * reference, so they must outlive this object.
 */
#include "notify/NotificationPolicies.h"

#include "notify/EmailPolicy.h"
#include "notify/ShellPolicy.h"

NotificationPolicies::NotificationPolicies(ShellPolicy &shell, EmailPolicy &email)
    : m_shell(shell)
    , m_email(email)
{
}

void NotificationPolicies::shellNotify(const NoPairEntry &packet, int number)
{
    m_shell.shellNotify(packet, number);
}

void NotificationPolicies::emailNotify(const NoPairEntry &packet, const QString &subject, const QString &body)
{
    m_email.emailNotify(packet, subject, body);
}
