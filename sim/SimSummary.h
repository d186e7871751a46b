#pragma once

#include "sim/ForwardJudge.h"
#include "sim/RunLedger.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The end of a run in two forms: JSON for scripts and a text for people. The
// text is made from the JSON, so both always say the same.
class SimSummary final
{
public:
    struct ServerCounts
    {
        qint64 heartbeatsSent = 0;
        qint64 heartbeatsAcked = 0;
        qint64 connections = 0;
        qint64 otherReplies = 0;
        qint64 rejects = 0;            // records and heartbeats answered with the reject frame
        qint64 heartbeatsRejected = 0;
    };
    struct Input
    {
        QString runId;
        quint32 seed = 0;
        int calls = 0;
        double callSeconds = 0;
        int randomDrops = 0;
        QList<ServerCounts> servers;
        QList<qint64> clientStrayBytes;
        QList<double> ackRoundTrips;
    };

    static QJsonObject build(const Input &input, const RunLedger &ledger, const Judgement &judgement);
    static bool passed(const QJsonObject &summary);
    static QString text(const QJsonObject &summary);
};
