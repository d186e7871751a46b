#include "notify/ErrorEvents.h"

#include "base/Clock.h"
#include "base/DateText.h"
#include "base/LogSink.h"
#include "base/ReReadNumber.h"
#include "base/ReReadReport.h"
#include "config/ConfigDatabase.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

const QString CrLf = QStringLiteral("\r\n");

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
    // The flag starts as true, so nothing passes until setStartupInProgress(false). Returning
    // before the repeat check keeps a silenced event from counting as the last one.
    if (m_startupInProgress)
        return;
    // Just the event directly before is compared: numbers 5, 5, 7, 5 from one source let the
    // first, third and fourth through.
    if (source == m_lastErrorSource && number == m_lastErrorNumber)
        return;
    // Remembered before the handling, so the same event raised again from inside handle stops at
    // the check above instead of recursing. A number without a row is remembered too.
    m_lastErrorNumber = number;
    m_lastErrorSource = source;
    try {
        handle(source, number, detail);
    } catch (const std::exception &failure) {
        // A failure while handling ends here as a log line; code that reports an error does not
        // get a std::exception back from the lookup.
        m_log.logSystem(QStringLiteral("System: There is an unknown problem in the CreateError function")
            + QString::fromStdString(failure.what()));
    }
}

void ErrorEvents::handle(const QString &source, int number, const QString &detail)
{
    // A closed file has no rows to look in: a failure, not an event without a row.
    if (!m_config.isOpen())
        throw std::runtime_error("The configuration database is closed");
    const std::optional<ConfigRow> row = m_config.errorCode(number);
    // An unknown number leaves no log line and no signal, and messageBody() keeps the text of the
    // event before.
    if (!row)
        return;
    const QString function = row->value(QStringLiteral("Function")).toString();
    ErrorEventRow event;
    event.number = number;
    event.description = row->value(QStringLiteral("Description")).toString();
    const QString &description = event.description;
    const QString now = m_clock.dateTimeText();

    // The caller's failure text follows on a line of its own, so the operator sees why.
    const QString detailLine = detail.isEmpty() ? QString() : CrLf + QStringLiteral("   ") + detail;
    if (!source.isEmpty()) {
        m_log.logSystem(QStringLiteral("Socket [") + source + QStringLiteral(" ]    ") + function + CrLf
            + QStringLiteral(":  ") + description + detailLine);
        // The body carries the time and the description but not the caller's detail, which goes to
        // the log line and the errorRaised signal.
        m_messageBody = now + QStringLiteral("  Socket [") + source + QStringLiteral(" ]    ") + function
            + QStringLiteral(":   ") + CrLf + QStringLiteral("  ") + description;
    } else {
        m_log.logSystem(function + CrLf + QStringLiteral(":  ") + description + detailLine);
        m_messageBody = now + QStringLiteral("   ") + function + QStringLiteral(":   ") + CrLf + QStringLiteral("  ")
            + description;
    }
    // Copied before the first emit: a slot that raises another event replaces m_messageBody, while
    // this event must still mail its own text.
    event.body = m_messageBody;
    emit errorRaised(source, number, detail);

    // The copies are taken here, once the line is written, and in the order
    // of their use: a row without a shell column fails the shell only, one
    // without SMTP fails after the shell has had its turn.
    QString shellFailure;
    // ShellText is looked at only when Shell exists, so the failure names the first column that is
    // missing.
    if (const std::optional<QVariant> shell = row->field(QStringLiteral("Shell")); !shell)
        shellFailure = ConfigRow::missingText(QStringLiteral("Shell"));
    else if (const std::optional<QVariant> shellText = row->field(QStringLiteral("ShellText")); !shellText)
        shellFailure = ConfigRow::missingText(QStringLiteral("ShellText"));
    else {
        event.shell = shell->toString();
        event.shellText = shellText->toString();
    }
    QString smtpFailure;
    if (const std::optional<QVariant> smtp = row->field(QStringLiteral("SMTP")))
        event.smtp = smtp->toString().left(1).toUpper() == QStringLiteral("Y");
    else
        smtpFailure = ConfigRow::missingText(QStringLiteral("SMTP"));

    // No return on this branch: a row without its shell columns must still reach the e-mail policy
    // below.
    if (!shellFailure.isEmpty())
        m_log.logSystem(
            QStringLiteral("System: There is an unknown problem in the CreateError function") + shellFailure);
    else
        emit shellErrorEventDue(event);
    if (!smtpFailure.isEmpty()) {
        m_log.logSystem(
            QStringLiteral("System: There is an unknown problem in the CreateError function") + smtpFailure);
        return;
    }
    if (event.smtp)
        emit emailErrorEventDue(event.body);
}

void ErrorEvents::loadErrorParameters()
{
    // Forgetting the last number and source lets an error that persists across a reload be
    // reported once more. The time of the next error e-mail is left as it stands.
    m_errorEventCount = 0;
    m_pendingErrorText.clear();
    m_ecEmailPeriod = m_config.getStartUpShort(QStringLiteral("EC_EmailPeriod"), 600);
    m_ecNoEvents = m_config.getStartUpShort(QStringLiteral("EC_NoEvents"), 10);
    m_ecShellPeriod = m_config.getStartUpShort(QStringLiteral("EC_ShellPeriod"), 600);
    m_lastErrorNumber = 0;
    m_lastErrorSource.clear();
}

void ErrorEvents::countErrorEvent()
{
    if (m_errorEventCount < 32767)
        ++m_errorEventCount;
}

// Replaces the three values and nothing else; a caller that wants the timer restarted or the count
// cleared does that itself, as reReadStartUp does.
void ErrorEvents::setEventParameters(int emailPeriod, int noEvents, int shellPeriod)
{
    m_ecEmailPeriod = emailPeriod;
    m_ecNoEvents = noEvents;
    m_ecShellPeriod = shellPeriod;
}

bool ErrorEvents::reReadStartUp(ReReadReport &report)
{
    // The number, or none with the step's failure reported.
    const auto read = [&](const char *key, const char *fallback) -> std::optional<int> {
        if (const std::optional<qint64> value = ReReadNumber::readWhole(
                m_config, report, QString::fromLatin1(key), QString::fromLatin1(fallback), ReReadNumber::LargestShort))
            return static_cast<int>(*value);
        return std::nullopt;
    };
    reReadStep(report, [&] {
        const std::optional<int> value = read("EC_EmailPeriod", "600");
        if (!value || *value == m_ecEmailPeriod)
            return;
        setEventParameters(*value, m_ecNoEvents, m_ecShellPeriod);
        setNextErrorEmail(m_clock.now().addSecs(*value));
        report.report(QStringLiteral("System: Email Timer reset to new period of ") + QString::number(*value)
            + QStringLiteral(" seconds"));
    });
    bool counterReset = false;
    reReadStep(report, [&] {
        const std::optional<int> value = read("EC_NoEvents", "10");
        if (!value || *value == m_ecNoEvents)
            return;
        setEventParameters(m_ecEmailPeriod, *value, m_ecShellPeriod);
        clearErrorEventCount();
        counterReset = true;
        report.report(QStringLiteral("System: Email Event Counter has been reset."));
    });
    reReadStep(report, [&] {
        const std::optional<int> value = read("EC_ShellPeriod", "600");
        if (!value || *value == m_ecShellPeriod)
            return;
        setEventParameters(m_ecEmailPeriod, m_ecNoEvents, *value);
        report.report(QStringLiteral("System: Shell Timer reset to new period of ") + QString::number(*value)
            + QStringLiteral(" seconds"));
    });
    return counterReset;
}
