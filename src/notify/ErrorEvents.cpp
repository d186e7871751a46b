#include "notify/ErrorEvents.h"

#include "base/Clock.h"
#include "base/DateText.h"
#include "config/ConfigDatabase.h"
#include "base/LogSink.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

const QString CrLf = QStringLiteral("\r\n");

// An event parameter passes the positive-number check but is kept to a 16-bit count.
int toShortCount(const QString &text, int fallback)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        return fallback;
    return static_cast<int>(std::clamp(value, 1.0, 32767.0));
}

}

ErrorEvents::ErrorEvents(const Clock &clock, ConfigDatabase &config, LogSink &log, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_config(config)
    , m_log(log)
{
}

void ErrorEvents::createError(const QString &source, int number, const QString &detail)
{
    if (m_startupInProgress)
        return;
    if (source == m_lastErrorSource && number == m_lastErrorNumber)
        return;
    m_lastErrorNumber = number;
    m_lastErrorSource = source;
    try {
        handle(source, number, detail);
    } catch (const std::exception &failure) {
        m_log.logSystem(QStringLiteral("System: There is an unknown problem in the CreateError function")
                        + QString::fromStdString(failure.what()));
    }
}

void ErrorEvents::handle(const QString &source, int number, const QString &detail)
{
    m_config.findErrorCode(number);
    const Recordset &row = m_config.errorCodeRow();
    if (!row.isOpen() || row.eof())
        return;
    const QString function = row.value(QStringLiteral("Function")).toString();
    ErrorEventRow event;
    event.number = number;
    event.description = row.value(QStringLiteral("Description")).toString();
    event.smtp = row.value(QStringLiteral("SMTP")).toString().left(1).toUpper() == QStringLiteral("Y");
    event.shell = row.value(QStringLiteral("Shell")).toString();
    event.shellText = row.value(QStringLiteral("ShellText")).toString();
    const QString &description = event.description;
    const QString now = DateText::dateTime(m_clock.now());

    // The caller's failure text follows on a line of its own, so the operator sees why.
    const QString detailLine = detail.isEmpty() ? QString() : CrLf + QStringLiteral("   ") + detail;
    if (!source.isEmpty()) {
        m_log.logSystem(QStringLiteral("Socket [") + source + QStringLiteral(" ]    ") + function + CrLf
                        + QStringLiteral(":  ") + description + detailLine);
        m_messageBody = now + QStringLiteral("  Socket [") + source + QStringLiteral(" ]    ") + function
                      + QStringLiteral(":   ") + CrLf + QStringLiteral("  ") + description;
    } else {
        m_log.logSystem(function + CrLf + QStringLiteral(":  ") + description + detailLine);
        m_messageBody = now + QStringLiteral("   ") + function + QStringLiteral(":   ") + CrLf + QStringLiteral("  ")
                      + description;
    }
    event.body = m_messageBody;
    emit errorRaised(source, number, detail);

    if (m_shellErrorEvent)
        m_shellErrorEvent(event);
    if (event.smtp && m_emailErrorEvent)
        m_emailErrorEvent(event.body);
}

void ErrorEvents::loadErrorParameters()
{
    m_errorEventCount = 0;
    m_pendingErrorText.clear();
    m_ecEmailPeriod = toShortCount(m_config.getStartUp(true, QStringLiteral("EC_EmailPeriod"), QStringLiteral("600")), 600);
    m_ecNoEvents = toShortCount(m_config.getStartUp(true, QStringLiteral("EC_NoEvents"), QStringLiteral("10")), 10);
    m_ecShellPeriod = toShortCount(m_config.getStartUp(true, QStringLiteral("EC_ShellPeriod"), QStringLiteral("600")), 600);
    m_lastErrorNumber = 0;
    m_lastErrorSource.clear();
}

void ErrorEvents::countErrorEvent()
{
    if (m_errorEventCount < 32767)
        ++m_errorEventCount;
}

void ErrorEvents::setEventParameters(int emailPeriod, int noEvents, int shellPeriod)
{
    m_ecEmailPeriod = emailPeriod;
    m_ecNoEvents = noEvents;
    m_ecShellPeriod = shellPeriod;
}

void ErrorEvents::setPolicies(ShellPolicy shell, EmailPolicy email)
{
    m_shellErrorEvent = std::move(shell);
    m_emailErrorEvent = std::move(email);
}
