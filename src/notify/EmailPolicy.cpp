/*
 * Sorts mail into texts emitted at once through emailDue and texts gathered until a time has
 * passed. Error events keep their count, limit, gathered text and next time in ErrorEvents, while
 * notifications keep theirs in the ServerLink whose Description matches the packet's site. An
 * event below its limit is emitted directly; from the limit on it is appended, and the gathered
 * text leaves with that event, on a periodic check, or when everything is sent at once. Each
 * sender empties the gathered text before emitting it.
 */
#include "notify/EmailPolicy.h"

#include "base/Clock.h"
#include "links/ServerLinkTable.h"
#include "log/LogChannels.h"
#include "notify/ErrorEvents.h"
#include "rules/NoPairEntry.h"

#include <utility>

namespace {

const QString CrLf = QStringLiteral("\r\n");
const QString ErrorSubject = QStringLiteral("ZENTHUB Error Event");
const QString MultipleErrorSubject = QStringLiteral("ZENT HUB Multiple Error Event");
constexpr qint16 LargestCount = 32767;

// An unset time has long passed.
bool hasPassed(const QDateTime &until, const QDateTime &now)
{
    // The comparison is strict, so a time equal to now has not passed yet and the text waits for a
    // later call.
    return !until.isValid() || until < now;
}

}

EmailPolicy::EmailPolicy(const Clock &clock, ErrorEvents &errors, ServerLinkTable &links, LogChannels &logs,
                         QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_errors(errors)
    , m_links(links)
    , m_logs(logs)
{
}

// Held-back texts are taken and emptied before they are handed over, so an
// event raised while handing over starts a fresh text instead of being lost.
void EmailPolicy::emailErrorEvent(const QString &body)
{
    const QString text = body;
    const QDateTime now = m_clock.now();
    // Counting comes before the comparison, so this event is included: with a limit of 3, a count
    // of 2 is mailed at once and a count of 3 is held back.
    m_errors.countErrorEvent();
    if (m_errors.errorEventCount() < m_errors.ecNoEvents()) {
        // Below the limit again after the counter was cleared: what was held
        // back before the clear goes out first, as the periodic check sends it.
        const QString held = m_errors.pendingErrorText();
        // An immediate mail also moves the next time on, so the first event held after it waits
        // out the period, which is in seconds.
        m_errors.setNextErrorEmail(now.addSecs(m_errors.ecEmailPeriod()));
        m_errors.setPendingErrorText(QString());
        if (!held.isEmpty()) {
            emit emailDue(MultipleErrorSubject, held);
            m_logs.logSystem(QStringLiteral("System: External timer expired send all Errors: "));
        }
        emit emailDue(ErrorSubject, text);
        m_logs.logSystem(QStringLiteral("System: Email sent Error Codes"));
        return;
    }
    // The text is appended before the time is looked at, so when the period has passed this event
    // leaves in the same mail as the older ones, or alone under the multiple subject.
    m_errors.setPendingErrorText(m_errors.pendingErrorText() + ErrorSubject + CrLf + text + CrLf + CrLf);
    m_logs.logSystem(QStringLiteral("System: storing Error Event: "));
    if (hasPassed(m_errors.nextErrorEmail(), now)) {
        const QString pending = m_errors.pendingErrorText();
        m_errors.setPendingErrorText(QString());
        // The new time is set before the signal, so an event raised by a receiver at or above the
        // limit is held rather than mailed in turn.
        m_errors.setNextErrorEmail(now.addSecs(m_errors.ecEmailPeriod()));
        emit emailDue(MultipleErrorSubject, pending);
        m_logs.logSystem(QStringLiteral("System: send timer expired send all Errors: "));
    }
}

void EmailPolicy::emailNotify(const NoPairEntry &packet, const QString &subject, const QString &body)
{
    const QString site = packet.Site;
    const QString ownSubject = subject;
    const QString ownBody = body;
    const int count = m_links.servedCount();
    int index = -1;
    for (int i = 0; i < count; ++i) {
        // The first served link with exactly this Description wins. Without a match the
        // notification ends here, uncounted and unlogged.
        if (m_links[i].Description == site) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    ServerLink &link = m_links[index];
    // Only an upper-case "Y" counts as on; for any other value nothing is counted or held.
    if (link.EmailEnabled != QStringLiteral("Y"))
        return;
    // The count stops at 32767, the top of a signed 16-bit number, so a long run of notifications
    // stays at or above the limit instead of wrapping below it.
    if (link.EventCount < LargestCount)
        ++link.EventCount;
    const QDateTime now = m_clock.now();
    if (link.EventCount < link.NoEvents) {
        m_logs.logOutputs(QStringLiteral("System: Email send immediate NOTIFY: "));
        link.NextEmail = now.addSecs(link.EmailPeriod);
        emit emailDue(ownSubject, ownBody);
        return;
    }
    link.PendingNotify += ownSubject + CrLf + ownBody + CrLf + CrLf;
    m_logs.logOutputs(QStringLiteral("System: storing NOTIFY: "));
    if (hasPassed(link.NextEmail, now)) {
        const QString pending = link.PendingNotify;
        // Copied before the signal, so the subject and the text do not depend on what a receiver
        // does to the link.
        const QString description = link.Description;
        link.PendingNotify.clear();
        link.NextEmail = now.addSecs(link.EmailPeriod);
        emit emailDue(QStringLiteral("ZENT HUB Multiple Notification Error for ") + description, pending);
        m_logs.logOutputs(QStringLiteral("System: send timer expired send all NOTIFY: "));
    }
}

void EmailPolicy::sendDelayedNotifications()
{
    // One reading of the clock serves all links, so they are judged against the same moment and
    // their next times count from it.
    const QDateTime now = m_clock.now();
    const int count = m_links.servedCount();
    for (int i = 0; i < count; ++i) {
        ServerLink &link = m_links[i];
        // A link with nothing gathered keeps its NextEmail as it was; the time moves on only when
        // a mail goes out.
        if (link.PendingNotify.isEmpty() || !hasPassed(link.NextEmail, now))
            continue;
        const QString pending = link.PendingNotify;
        const QString description = link.Description;
        link.PendingNotify.clear();
        link.NextEmail = now.addSecs(link.EmailPeriod);
        emit emailDue(QStringLiteral("ZENT HUB Delayed Multiple Notification Event for ") + description, pending);
        m_logs.logOutputs(QStringLiteral("System: External timer expired send all NOTIFY: for ") + description);
    }
}

void EmailPolicy::sendDelayedErrors()
{
    const QDateTime now = m_clock.now();
    // Without this check a held text would stay until another error event came in.
    if (m_errors.pendingErrorText().isEmpty() || !hasPassed(m_errors.nextErrorEmail(), now))
        return;
    const QString pending = m_errors.pendingErrorText();
    m_errors.setPendingErrorText(QString());
    m_errors.setNextErrorEmail(now.addSecs(m_errors.ecEmailPeriod()));
    emit emailDue(MultipleErrorSubject, pending);
    m_logs.logSystem(QStringLiteral("System: External timer expired send all Errors: "));
}

void EmailPolicy::sendImmediateEmail()
{
    m_logs.logSystem(QStringLiteral("System: Send Immediate Email. Check outstanding emails and send immediately"));
    const int count = m_links.servedCount();
    for (int i = 0; i < count; ++i) {
        ServerLink &link = m_links[i];
        // Here the gathered text alone decides: NextEmail is neither consulted nor moved, and
        // notifications go out in table order before the errors.
        if (link.PendingNotify.isEmpty())
            continue;
        const QString pending = link.PendingNotify;
        const QString description = link.Description;
        link.PendingNotify.clear();
        emit emailDue(QStringLiteral("ZENT HUB SendImmediate Multiple Event Notification for ") + description,
                     pending);
    }
    if (!m_errors.pendingErrorText().isEmpty()) {
        const QString pending = m_errors.pendingErrorText();
        m_errors.setPendingErrorText(QString());
        emit emailDue(MultipleErrorSubject, pending);
    }
}
