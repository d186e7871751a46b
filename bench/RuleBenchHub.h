#pragma once

#include "app/HubParts.h"
#include "app/HubRuleSinks.h"
#include "base/Clock.h"
#include "links/OutputLinkTable.h"
#include "links/ServerLinkTable.h"
#include "notify/ErrorEvents.h"
#include "operator/LinkStatusDisplay.h"
#include "operator/PairingGridModel.h"
#include "rules/RuleEngine.h"
#include "rules/RuleNotificationPolicy.h"

#include <QString>

// What the two rule benchmarks share: their record, the links of their hub and
// a rule engine of their own over its parts.

constexpr qint32 Forever = 100000000; // seconds: packets that never fall due here

// A T, C or R record of one job, with the flags given.
inline QString benchRecord(const QString &flags, int job)
{
    return QStringLiteral("2024-03-01 10:00:00|0412345678|ZENT1|LINE4|12|") + flags
        + QStringLiteral("|EXCH|CLASS|JOB%1|Some Street 12|Town|2000|").arg(job);
}

// Two server links, one never due and one due at once, and three active outputs.
inline void prepareBenchLinks(const HubParts &parts)
{
    const char *names[] = { "A Slow", "B Quick" };
    for (int i = 0; i < 2; ++i) {
        ServerLink &link = parts.serverLinks.at(i);
        link.Description = QString::fromLatin1(names[i]);
        link.Store = QStringLiteral("Y");
        link.NoPair1 = i == 0 ? Forever : 0;
    }
    for (int i = 0; i < 3; ++i) {
        parts.outputLinks.at(i).Active = true;
        parts.outputLinks.at(i).Description = QStringLiteral("Out %1").arg(i);
    }
}

// Every send taken, so the figures are the rules' own.
struct AcceptingForward final : public RuleForward
{
    bool sendDataOutputs(int, const QByteArray &) override { return true; }
};

// Notifications recorded and logged, and gone no further.
struct SilentPolicy final : public RuleNotificationPolicy
{
    void shellNotify(const NoPairEntry &, int) override { }
    void emailNotify(const NoPairEntry &, const QString &, const QString &) override { }
};

// A rule engine over a started hub's parts, its sends taken at once, with the
// pairing grid a window would show, wired as the hub wires its own; its
// notifications go to policy, or no further than the log without one.
struct BenchRuleEngine
{
    BenchRuleEngine(const HubParts &parts, const Clock &clock, RuleNotificationPolicy *policy = nullptr)
        : sinks(parts.storedPackets, parts.config, parts.logs, parts.linkStatus)
        , engine(clock, parts.serverLinks, parts.outputLinks, sinks.sinks(forward, parts.errors),
              policy ? *policy : silent)
        , grid(engine.noPairArray(), sinks)
    {
        QObject::connect(&engine, &RuleEngine::pairingChanged, &grid, &PairingGridModel::refresh);
        engine.initRules(parts.config);
        grid.layout();
    }

    AcceptingForward forward;
    SilentPolicy silent;
    HubRuleSinks sinks;
    RuleEngine engine;
    PairingGridModel grid;
};
