#include "status/CountedNotifications.h"

#include "status/StatusCounters.h"

// Every notification goes to the shell policy first, once.
void CountedNotifications::shellNotify(const NoPairEntry &packet, int number)
{
    m_counters.notificationRaised(number);
    m_policy.shellNotify(packet, number);
}

void CountedNotifications::emailNotify(const NoPairEntry &packet, const QString &subject, const QString &body)
{
    m_policy.emailNotify(packet, subject, body);
}
