/*
 * Forwards log lines, status cells and error events to the two sinks, at once or, between hold()
 * and release(), from a queue. Sink calls and the effects given to later() share that one queue,
 * so their common order is kept. On release a failing entry becomes an error event and the entries
 * after it still run.
 */
#include "rules/HeldRuleLog.h"

#include "base/Guard.h"

#include <exception>
#include <utility>

HeldRuleLog::HeldRuleLog(RuleLog &log, ErrorSink &errors, int failureNumber)
    : m_log(log)
    , m_errors(errors)
    , m_failureNumber(failureNumber)
{
}

void HeldRuleLog::later(const QString &failedAs, std::function<void()> effect)
{
    if (!m_holding) {
        effect();
        return;
    }
    m_held.push_back({ failedAs, std::move(effect) });
}

void HeldRuleLog::release()
{
    m_holding = false;
    // Taken first: nothing a released effect does is held again.
    std::vector<Held> held = std::exchange(m_held, {});
    for (Held &h : held) {
        QString failure;
        try {
            h.effect();
            continue;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = QStringLiteral("Unknown failure");
        }
        // The report goes straight to m_errors with failedAs in front: "Mail: " and "timeout" give
        // "Mail: timeout". Sink calls queued by passOn() have an empty prefix.
        passOver([&] { m_errors.createError(QString(), m_failureNumber, h.failedAs + failure); });
    }
}

void HeldRuleLog::logSystem(const QString &message)
{
    // The message is captured by value, here and in the calls below, because the caller's string
    // may be gone by release().
    passOn([this, message] { m_log.logSystem(message); });
}

void HeldRuleLog::logOutputs(const QString &message)
{
    passOn([this, message] { m_log.logOutputs(message); });
}

void HeldRuleLog::logNotify(const QString &message)
{
    passOn([this, message] { m_log.logNotify(message); });
}

void HeldRuleLog::addFileLine(const QString &word, const QString &message)
{
    passOn([this, word, message] { m_log.addFileLine(word, message); });
}

void HeldRuleLog::showLinkStatus(qint16 table, qint16 index, const QString &text, ColourCode colour)
{
    passOn([this, table, index, text, colour] { m_log.showLinkStatus(table, index, text, colour); });
}

void HeldRuleLog::createError(const QString &source, int number, const QString &detail)
{
    passOn([this, source, number, detail] { m_errors.createError(source, number, detail); });
}
