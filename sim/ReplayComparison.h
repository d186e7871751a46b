#pragma once

#include "sim/LogReplayReader.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// What a replayed hub forwarded, set against what the site's log says its hub
// forwarded, output by output: forwards the log has and the replay did not
// make, those the replay made and the log does not have, and those made in
// another order. Differences the replay cannot decide are listed apart: a
// decision within one second of a timer's end (the log keeps whole seconds),
// a job with records outside what was replayed, and a forward to an output
// the site's hub could not send to then.
struct ReplayedForward
{
    QString output;
    QString record;
    qint64 second = 0; // on the log's clock
};

struct ForwardDifference
{
    enum class Kind { Missing, Extra, Order };
    Kind kind = Kind::Missing;
    QString output;
    QString record;
    QString job;
    qint64 logSecond = -1; // -1: not in the log
    qint64 replaySecond = -1; // -1: not replayed
    int file = 0;
    int line = 0; // of the log's "Send data to" line; 0 for none
};

struct Comparison
{
    QList<ForwardDifference> differences;
    QList<ForwardDifference> tooClose;
    QList<ForwardDifference> atEdge;
    QList<ForwardDifference> notSentAtSite;
    int alike = 0;
};

class ReplayComparison final
{
public:
    struct Timers
    {
        QHash<QString, int> noPair1; // by site
        int noPair2 = 20;
    };

    // `arrivals` are the records replayed; `logged` the log's forwards of them.
    ReplayComparison(const QList<LoggedArrival> &arrivals, const Timers &timers);

    // Jobs whose records the replay cannot judge whole: one with a record
    // outside [from, to), or within NoPair2 of a start of the site's hub, or of
    // the log's beginning when the log does not begin with one.
    void markEdges(const ReplayLog &log, qint64 from, qint64 to);
    void markEdge(const QString &job) { m_edgeJobs.insert(job); }

    Comparison compare(const QList<LoggedForward> &logged, const QList<ReplayedForward> &replayed,
                       const QList<LoggedFailure> &failures) const;

    // Field 8, the text before the ninth separator, as the hub cuts it.
    static QString jobOf(const QString &record);
    static QString kindText(ForwardDifference::Kind kind);

private:
    struct JobTimes
    {
        QList<qint64> arrivals; // sorted
        QList<qint64> rArrivals; // sorted
        QList<qint64> cDecisions; // the second a C's NoPair1 stage is due
    };
    bool tooCloseToCall(const QString &job) const;
    void place(Comparison &result, ForwardDifference difference, bool close, const QHash<QString, QList<qint64>> &failed) const;

    Timers m_timers;
    QHash<QString, JobTimes> m_jobs;
    QSet<QString> m_edgeJobs;
    mutable QHash<QString, bool> m_closeJobs;
};
