#pragma once

#include "base/ErrorSink.h"
#include "rules/RuleSinks.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

// The rule engine's lines, status cells, error events and notification
// hand-offs, passed on as they come, or held in their order while a
// notification's row waits in a batch the store may still refuse: released
// once the batch has ended, they come after the row is stored or its failure
// reported, as for a row stored alone.
class HeldRuleLog final : public RuleLog, public ErrorSink
{
public:
    // failureNumber: the event a held effect that fails is raised as.
    HeldRuleLog(RuleLog &log, ErrorSink &errors, int failureNumber);

    // From now on until release().
    void hold() { m_holding = true; }
    // Runs the effect now, its failure reaching the caller; while holding, in
    // its turn at release(), a failure raised with failedAs before its text.
    void later(const QString &failedAs, std::function<void()> effect);
    // What was held, in order; nothing is held afterwards. Never throws.
    void release();

    void logSystem(const QString &message) override;
    void logOutputs(const QString &message) override;
    void logNotify(const QString &message) override;
    void addFileLine(const QString &word, const QString &message) override;
    void showLinkStatus(qint16 table, qint16 index, const QString &text, ColourCode colour) override;
    void createError(const QString &source, int number, const QString &detail) override;

private:
    struct Held
    {
        QString failedAs;
        std::function<void()> effect;
    };

    // A sink call, run now or held; its failure reaches the caller as before.
    template <typename Call> void passOn(Call &&call)
    {
        if (m_holding)
            m_held.push_back({ QString(), std::forward<Call>(call) });
        else
            call();
    }

    RuleLog &m_log;
    ErrorSink &m_errors;
    int m_failureNumber;
    bool m_holding = false;
    std::vector<Held> m_held;
};
