#include "app/HeadlessClose.h"

#include "app/Hub.h"
#include "base/Clock.h"
#include "base/OperatorInterface.h"

HeadlessClose::HeadlessClose(Hub &hub, const Clock &clock, OperatorInterface &operatorInterface, QObject *parent)
    : QObject(parent)
    , m_hub(hub)
    , m_clock(clock)
    , m_operator(operatorInterface)
{
    m_timer.setInterval(CheckMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &HeadlessClose::check);
    connect(&m_hub.parts().email, &EmailSender::emailComplete, this, &HeadlessClose::check);
}

void HeadlessClose::requestClose()
{
    if (m_hub.state() == Hub::State::Ended || m_hub.state() == Hub::State::Closing)
        return;
    if (m_pending) {
        closeIgnoringEmail(QStringLiteral("System: A second request to terminate while email waits."));
        return;
    }
    if (m_hub.requestClose())
        return;
    m_pending = true;
    m_deadline = m_clock.seconds() + MaxWaitSeconds;
    m_timer.start();
    if (!m_hub.isEmailComplete())
        m_operator.message(QStringLiteral("Close waits for %1 email message(s) to be sent; it closes without them "
                                          "after %2 s or at a second SIGTERM or SIGINT.")
                               .arg(m_hub.parts().email.messagesLeft())
                               .arg(MaxWaitSeconds));
}

void HeadlessClose::check()
{
    if (!m_pending)
        return;
    if (m_hub.state() == Hub::State::Ended || m_hub.state() == Hub::State::Closing) {
        m_pending = false;
        m_timer.stop();
        return;
    }
    // A request made between start-up stages goes through at the end of start-up.
    if (m_hub.state() == Hub::State::Starting)
        return;
    // The close test hands over what was held back during the wait; it then
    // refuses, and the close waits for that mail as for the rest.
    if (m_hub.isEmailComplete()) {
        if (m_hub.requestClose()) {
            m_pending = false;
            m_timer.stop();
        }
        return;
    }
    if (m_clock.seconds() >= m_deadline)
        closeIgnoringEmail(QStringLiteral("System: Email still waiting %1 seconds after the request to terminate.")
                               .arg(MaxWaitSeconds));
}

void HeadlessClose::closeIgnoringEmail(const QString &why)
{
    m_pending = false;
    m_timer.stop();
    // Texts still held back count as unsent too.
    m_hub.parts().emailPolicy.sendImmediateEmail();
    m_hub.closeIgnoringEmail(
        why + QStringLiteral(" Closing with %1 email message(s) left unsent.").arg(m_hub.parts().email.messagesLeft()));
}
