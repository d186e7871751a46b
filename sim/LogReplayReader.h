#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What a hub's log file says about its records, read back for a replay:
// every record as it arrived ("System: Data from SITE --> " and the arrival
// from that frame's STX on), every forward ("System: Send data to OUTPUT  "
// and the record), every send that failed, and where the hub started. Times
// are the log's whole seconds, as seconds since the epoch.
struct LoggedArrival
{
    QString site;
    QString record;
    qint64 second = 0;
    int file = 0;
    int line = 0; // from 1, as an editor counts
};

struct LoggedForward
{
    QString output;
    QString record;
    qint64 second = 0;
    int file = 0;
    int line = 0;
};

struct LoggedFailure
{
    QString output;
    qint64 second = 0;
};

struct UnreadableLine
{
    int file = 0;
    int line = 0;
    QString reason;
};

struct ReplayLog
{
    QStringList files; // in time order
    QList<LoggedArrival> arrivals; // in log order
    QList<LoggedForward> forwards;
    QList<LoggedFailure> failures;
    QList<qint64> hubStarts;
    QList<qint64> hubStops; // per start, the second of the line before it; -1 for none
    QList<UnreadableLine> unreadable;
    qint64 firstSecond = -1; // of the first and last line with a time
    qint64 lastSecond = -1;
    bool startsWithHubStart = false; // the first line with a time is the hub's start line

    QString where(int file, int line) const;
};

namespace LogReplayReader {

// Reads the current log file and back-ups of it, given in any order; they are
// taken in the order of their times. False with a reason when one cannot be
// read or two of them overlap.
bool read(const QStringList &paths, ReplayLog *log, QString *error);

// The lines of one file's text, appended to `log` as file number `file`.
void readText(const QByteArray &text, int file, ReplayLog *log);

}
