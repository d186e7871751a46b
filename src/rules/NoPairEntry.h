#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// A packet's one-letter fields as they arrived. The named values are those the
// rules look at; any other letter is kept as it came (the pairing grid shows
// it), and None is a record too short to have the letter.
enum class PacketSource : char16_t { None = 0, T = u'T', C = u'C', R = u'R' };
enum class PacketFlag : char16_t { None = 0, Y = u'Y', N = u'N' };

// The letter as a text of its own; empty for None.
template <typename Letter> QString letterText(Letter letter)
{
    return letter == Letter::None ? QString() : QString(QChar(static_cast<char16_t>(letter)));
}

// One waiting packet of the NoPair array. Times are whole seconds since the
// epoch: the two deadlines are fixed at intake, so the rule pass compares
// integers; the date-time forms are made only for texts and the store.
struct NoPairEntry
{
    bool InUse = false;
    QString Site;
    PacketFlag TEnable = PacketFlag::None;
    PacketFlag Paired = PacketFlag::None;
    qint32 NoPair1Period = 0; // seconds
    qint64 ArrivalSeconds = 0;
    qint32 NoPair2Period = 0; // seconds
    PacketSource Source = PacketSource::None;
    bool NoPair1Done = false;
    QString JobRef;
    qint64 SentSeconds = 0; // 0: never sent
    qint16 ProcessCode = 0;
    QString Store;
    QString OriginalRecord;
    qint32 PacketID = 0;

    qint64 NoPair1Deadline = 0; // ArrivalSeconds + NoPair1Period
    qint64 NoPair2Deadline = 0; // ArrivalSeconds + NoPair2Period

    // A stage that fails is tried again by the next pass; these keep a retry
    // from adding the NoPair2 part twice or raising a second notification, and
    // count the consecutive passes in which the slot failed.
    qint16 FailedPasses = 0;
    bool NoPair2Added = false;
    bool NotificationRaised = false;

    // The order of intake (from 1), so that a pass tells the packets it judges
    // from those taken in while it was unfinished.
    quint64 Intake = 0;

    QDateTime arrivalTime() const { return QDateTime::fromSecsSinceEpoch(ArrivalSeconds); }
    // Invalid when the packet was never sent: the store writes the zero date.
    QDateTime sentTime() const { return SentSeconds ? QDateTime::fromSecsSinceEpoch(SentSeconds) : QDateTime(); }
};
