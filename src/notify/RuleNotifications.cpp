/*
 * Forwards shell and e-mail notifications straight to the matching policy, deciding nothing
 * itself; the policies are borrowed and must live longer than it.
 */
#include "notify/RuleNotifications.h"

#include "notify/EmailPolicy.h"
#include "notify/ShellPolicy.h"

RuleNotifications::RuleNotifications(ShellPolicy &shell, EmailPolicy &email)
    : m_shell(shell)
    , m_email(email)
{
}

void RuleNotifications::shellNotify(const NoPairEntry &packet, int number)
{
    m_shell.shellNotify(packet, number);
}

void RuleNotifications::emailNotify(const NoPairEntry &packet, const QString &subject, const QString &body)
{
    m_email.emailNotify(packet, subject, body);
}
