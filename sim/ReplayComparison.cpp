/*
 * Pairs the forwards in a site's log with those a replay made, output by output, and sorts what
 * has no partner or came in another order into the lists of a Comparison. The constructor gathers
 * the arrival times of each job, and the edge jobs are marked next; both must be done before
 * compare(), which only reads them. compare() finds the differences and place() puts each into
 * exactly one list, testing for an edge job first, then for close timing, then for a failed send.
 * The logged forwards must be in time order, as the order check does binary searches on their
 * seconds.
 */
#include "sim/ReplayComparison.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>

namespace {

// Field k of a record: the text before its (k + 1)th separator; empty when no separator closes it.
QStringView field(const QString &record, int k)
{
    // "A|B|C" gives A for 0 and B for 1 but nothing for 2, since no separator closes C. The view
    // points into `record`, which must outlive it.
    qsizetype start = 0;
    for (int i = 0;; ++i) {
        const qsizetype bar = record.indexOf(QLatin1Char('|'), start);
        if (bar < 0)
            return {};
        if (i == k)
            return QStringView(record).mid(start, bar - start);
        start = bar + 1;
    }
}

// Both ends count: in 10, 12, 12, 15 the range 12 to 14 holds 2. The list must be sorted.
qsizetype countWithin(const QList<qint64> &sorted, qint64 low, qint64 high)
{
    return std::upper_bound(sorted.cbegin(), sorted.cend(), high) - std::lower_bound(sorted.cbegin(), sorted.cend(), low);
}

// Positions (into `values`) of one longest strictly increasing subsequence.
QList<qsizetype> longestRising(const QList<qsizetype> &values)
{
    QList<qsizetype> tails; // index into values of the smallest tail of each length
    QList<qsizetype> before(values.size(), -1);
    // For the values 3, 1, 2 the tails go from [0] to [1], as 1 is a smaller end for length one,
    // and then to [1, 2], with before[2] = 1. Walking back from the last tail gives the positions
    // 1 and 2.
    for (qsizetype i = 0; i < values.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), values.at(i),
                                         [&values](qsizetype t, qsizetype v) { return values.at(t) < v; });
        // Has to come before the append, which may move the list's storage and invalidate `at`.
        if (at != tails.begin())
            before[i] = *(at - 1);
        if (at == tails.end())
            tails.append(i);
        else
            *at = i;
    }
    QList<qsizetype> chain;
    for (qsizetype i = tails.isEmpty() ? -1 : tails.constLast(); i >= 0; i = before.at(i))
        chain.prepend(i);
    return chain;
}

}

ReplayComparison::ReplayComparison(const QList<LoggedArrival> &arrivals, const Timers &timers)
    : m_timers(timers)
{
    for (const LoggedArrival &arrival : arrivals) {
        JobTimes &job = m_jobs[jobOf(arrival.record)];
        job.arrivals.append(arrival.second);
        // A record that is neither R nor C counts only as an arrival. With a NoPair1 of 5, a C at
        // second 100 is decided at 106; a site without an entry counts as 0, which gives 101.
        const QStringView flags = field(arrival.record, 5);
        const QChar source = flags.isEmpty() ? QChar() : flags.front();
        if (source == QLatin1Char('R'))
            job.rArrivals.append(arrival.second);
        else if (source == QLatin1Char('C'))
            // The stage runs in the first pass after the deadline second.
            job.cDecisions.append(arrival.second + m_timers.noPair1.value(arrival.site) + 1);
    }
    // countWithin() needs these two in order; cDecisions is only walked through.
    for (JobTimes &job : m_jobs) {
        std::sort(job.arrivals.begin(), job.arrivals.end());
        std::sort(job.rArrivals.begin(), job.rArrivals.end());
    }
}

QString ReplayComparison::jobOf(const QString &record)
{
    // A copy, so the job may outlive the record. Records with fewer than nine separators all share
    // the empty job.
    return field(record, 8).toString();
}

QString ReplayComparison::kindText(ForwardDifference::Kind kind)
{
    switch (kind) {
    case ForwardDifference::Kind::Missing:
        return QStringLiteral("missing");
    case ForwardDifference::Kind::Extra:
        return QStringLiteral("extra");
    case ForwardDifference::Kind::Order:
        return QStringLiteral("order");
    }
    return {};
}

void ReplayComparison::markEdges(const ReplayLog &log, qint64 from, qint64 to)
{
    const qint64 span = m_timers.noPair2 + 1;
    // Seconds in which the site's hub may have held partners the log does not show to the replay.
    QList<QPair<qint64, qint64>> blind;
    if (!log.startsWithHubStart)
        blind.append({log.firstSecond, log.firstSecond + span});
    for (qsizetype k = 0; k < log.hubStarts.size(); ++k) {
        const qint64 stopped = log.hubStops.value(k, -1);
        // With a NoPair2 of 20, a stop at 1000 and a start at 1010 make the seconds 979 to 1009
        // blind; the start second itself is not.
        if (stopped >= 0)
            blind.append({stopped - span, log.hubStarts.at(k)});
    }
    for (const LoggedArrival &arrival : log.arrivals) {
        bool edge = arrival.second < from || arrival.second >= to;
        for (const auto &[low, high] : std::as_const(blind))
            edge = edge || (arrival.second >= low && arrival.second < high);
        // One such record is enough to mark the job, and place() then moves all differences of
        // that job to atEdge.
        if (edge)
            m_edgeJobs.insert(jobOf(arrival.record));
    }
}

bool ReplayComparison::tooCloseToCall(const QString &job) const
{
    // Forwards of one job ask this again and again. The kept answer stays right because m_jobs
    // does not change after construction.
    const auto known = m_closeJobs.constFind(job);
    if (known != m_closeJobs.cend())
        return *known;
    bool close = false;
    const auto found = m_jobs.constFind(job);
    if (found != m_jobs.cend()) {
        const JobTimes &times = *found;
        // A C is forwarded when no R of its job is there at its NoPair1 stage.
        for (const qint64 decision : times.cDecisions)
            close = close || countWithin(times.rArrivals, decision - 1, decision + 1) > 0;
        // At a NoPair2 stage the job is removed, and a record after it starts the job anew.
        for (const qint64 arrival : times.arrivals) {
            const qint64 decision = arrival + m_timers.noPair2 + 1;
            // With a NoPair2 of 20, a record at 100 is decided at 121 and the window is 120 to
            // 122. Only with a NoPair2 of 0 does the window begin at the record's own second, and
            // then it must not count as its own neighbour.
            const qsizetype itself = arrival >= decision - 1 ? 1 : 0;
            close = close || countWithin(times.arrivals, decision - 1, decision + 1) > itself;
        }
    }
    m_closeJobs.insert(job, close);
    return close;
}

void ReplayComparison::place(Comparison &result, ForwardDifference difference, bool close,
                             const QHash<QString, QList<qint64>> &failed) const
{
    if (m_edgeJobs.contains(difference.job)) {
        result.atEdge.append(difference);
        return;
    }
    if (close) {
        result.tooClose.append(difference);
        return;
    }
    // A send that failed at second 50 accounts for an extra forward to that output replayed at 49
    // to 51.
    if (difference.kind == ForwardDifference::Kind::Extra) {
        const QList<qint64> seconds = failed.value(difference.output);
        if (countWithin(seconds, difference.replaySecond - 1, difference.replaySecond + 1) > 0) {
            result.notSentAtSite.append(difference);
            return;
        }
    }
    result.differences.append(difference);
}

Comparison ReplayComparison::compare(const QList<LoggedForward> &logged, const QList<ReplayedForward> &replayed,
                                     const QList<LoggedFailure> &failures) const
{
    QHash<QString, QList<qint64>> failed;
    for (const LoggedFailure &failure : failures)
        failed[failure.output].append(failure.second);
    for (QList<qint64> &seconds : failed)
        std::sort(seconds.begin(), seconds.end());
    std::map<QString, QPair<QList<qsizetype>, QList<qsizetype>>> outputs; // by name: logged, replayed
    for (qsizetype i = 0; i < logged.size(); ++i)
        outputs[logged.at(i).output].first.append(i);
    for (qsizetype i = 0; i < replayed.size(); ++i)
        outputs[replayed.at(i).output].second.append(i);

    Comparison result;
    for (const auto &[output, lists] : outputs) {
        // The k-th forward of a record in the log pairs with its k-th in the replay.
        QHash<QString, std::deque<qsizetype>> waiting;
        for (const qsizetype r : lists.second)
            waiting[replayed.at(r).record].push_back(r);
        QList<qsizetype> pairedLog;
        QList<qsizetype> pairedReplay;
        // With A, A, B in the log and A, B replayed, the second A is missing, and the pairs are
        // log 0 with replay 0 and log 2 with replay 1.
        for (const qsizetype l : lists.first) {
            const LoggedForward &forward = logged.at(l);
            std::deque<qsizetype> &queue = waiting[forward.record];
            if (queue.empty()) {
                const QString job = jobOf(forward.record);
                place(result, {ForwardDifference::Kind::Missing, output, forward.record, job, forward.second, -1, forward.file, forward.line},
                      tooCloseToCall(job), failed);
                continue;
            }
            pairedLog.append(l);
            pairedReplay.append(queue.front());
            queue.pop_front();
        }
        QList<qsizetype> extra;
        for (const auto &queue : std::as_const(waiting))
            extra.append(QList<qsizetype>(queue.cbegin(), queue.cend()));
        // The hash yields its queues in no fixed order; sorting the positions restores the
        // replay's order.
        std::sort(extra.begin(), extra.end());
        for (const qsizetype r : std::as_const(extra)) {
            const ReplayedForward &forward = replayed.at(r);
            const QString job = jobOf(forward.record);
            place(result, {ForwardDifference::Kind::Extra, output, forward.record, job, -1, forward.second, 0, 0},
                  tooCloseToCall(job), failed);
        }

        // Those outside one longest run in the log's order came in another order. One
        // that swapped places only with forwards within a second of its own is too close to call.
        const qsizetype n = pairedLog.size();
        QList<bool> inRun(n, false);
        for (const qsizetype k : longestRising(pairedReplay))
            inRun[k] = true;
        QList<qint64> seconds(n);
        // maxBefore[k] is the highest replay position among the pairs before k, minAfter[k] the
        // lowest from k on. The fillers at the ends keep the test for `far` false on a side that
        // has no pairs.
        QList<qsizetype> maxBefore(n + 1, -1);
        QList<qsizetype> minAfter(n + 1, std::numeric_limits<qsizetype>::max());
        for (qsizetype k = 0; k < n; ++k) {
            seconds[k] = logged.at(pairedLog.at(k)).second;
            maxBefore[k + 1] = std::max(maxBefore.at(k), pairedReplay.at(k));
        }
        for (qsizetype k = n - 1; k >= 0; --k)
            minAfter[k] = std::min(minAfter.at(k + 1), pairedReplay.at(k));
        result.alike += int(n);
        for (qsizetype k = 0; k < n; ++k) {
            if (inRun.at(k))
                continue;
            --result.alike;
            // Pairs before `earlier` or from `later` on were logged more than a second away.
            // Logged at 10, 15, 20 and replayed at positions 2, 0, 1, the first is far, since
            // position 0 belongs to second 15. Logged at 10, 10, 15 with positions 1, 0, 2, it
            // changed places only within its own second.
            const qsizetype earlier = std::lower_bound(seconds.cbegin(), seconds.cend(), seconds.at(k) - 1) - seconds.cbegin();
            const qsizetype later = std::upper_bound(seconds.cbegin(), seconds.cend(), seconds.at(k) + 1) - seconds.cbegin();
            const qsizetype p = pairedReplay.at(k);
            const bool far = maxBefore.at(earlier) > p || minAfter.at(later) < p;
            const LoggedForward &forward = logged.at(pairedLog.at(k));
            place(result,
                  {ForwardDifference::Kind::Order, output, forward.record, jobOf(forward.record), forward.second,
                   replayed.at(p).second, forward.file, forward.line},
                  !far, failed);
        }
    }
    return result;
}
