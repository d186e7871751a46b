#pragma once

#include "sim/LogReplayReader.h"
#include "sim/ReplayComparison.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The end of a replay in two forms, JSON for scripts and a text for people
// made from it: what was read and replayed, how closely the replayed
// arrivals kept their logged seconds, and the comparison of the forwards.
class ReplaySummary final
{
public:
    struct Input
    {
        const ReplayLog *log = nullptr;
        qint64 from = 0;
        qint64 to = 0;
        QStringList sites;
        QStringList outputs;
        int replayed = 0;
        int sent = 0;
        int unsent = 0;
        int acknowledged = 0;
        int rejected = 0;
        QList<double> offsetsMs; // each acknowledgement after the start of its record's logged second
        int loggedForwards = 0; // of the records replayed
        int notCompared = 0; // forwards of records that arrived before what was replayed
        int replayedForwards = 0;
        Comparison comparison;
    };

    static QJsonObject build(const Input &input);
    static QJsonObject failure(const QString &reason);
    static bool passed(const QJsonObject &summary);
    static QString text(const QJsonObject &summary);
};
