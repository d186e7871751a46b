#pragma once

#include "sim/ForwardJudge.h"
#include "sim/RunLedger.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// A run across a switch from one hub to another (two machines, one address
// for the clients): which hub acknowledged each record, the gaps between the
// last acknowledgement of one hub and the first of the next, what the first
// hub had acknowledged and nobody forwarded, and forwards that came twice.
// Calls written wholly after the last switch are the ones the judge rules on.
class SwitchWatch final
{
public:
    // Acknowledgements further apart than this, by whichever hub, are a gap.
    static constexpr qint64 GapMs = 1000;

    // An acknowledgement by the hub connected from `hub`.
    void acknowledged(const QHostAddress &hub, qint64 ms, int record);

    // The figures as JSON; *afterGap gets the calls whose every record was
    // written or acknowledged after the last switch (all calls when there was
    // none), with the clients' arrivals of just those records.
    QJsonObject report(const RunLedger &ledger, const ForwardJudge &judge, RunLedger *afterGap) const;
    // What fails a run whatever the case: a forward arriving twice.
    static QStringList failures(const QJsonObject &report);
    static QStringList text(const QJsonObject &report);

private:
    struct Ack
    {
        qint64 ms;
        QString hub;
        int record;
    };
    QList<Ack> m_acks;
};
