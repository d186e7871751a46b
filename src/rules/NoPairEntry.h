#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// One waiting packet of the NoPair array. The two deadlines are whole seconds
// since the epoch, fixed at intake, so the rule pass compares integers.
struct NoPairEntry
{
    bool InUse = false;
    QString Site;
    QString TEnable;
    QString Paired;
    qint32 NoPair1Period = 0; // seconds
    QDateTime ArrivalTime;
    qint32 NoPair2Period = 0; // seconds
    QString Source;
    bool NoPair1Done = false;
    QString JobRef;
    qint16 GridRow = -1;
    QDateTime SentTime;
    qint16 ProcessCode = 0;
    QString Store;
    QString OriginalRecord;
    qint32 PacketID = 0;

    qint64 NoPair1Deadline = 0; // ArrivalTime + NoPair1Period
    qint64 NoPair2Deadline = 0; // ArrivalTime + NoPair2Period
};
