/*
 * Turns the outcome of a replay into a JSON object, and that object into the text printed at the
 * end. build() is the step that sees the replay's own data; text() works from the JSON alone, so
 * both forms report the same figures. The keys are therefore a contract between the two: one
 * renamed on one side only raises no error but reads as an empty text, a 0 or an empty list.
 * failure() makes a much smaller object for a replay that was not done, which text() has to
 * recognise before it reads anything else.
 */
#include "sim/ReplaySummary.h"

#include "sim/LatencyStats.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>

namespace {

// Both limits shorten only the text; the JSON keeps whole lists and whole records.
constexpr int Shown = 50;
constexpr qsizetype RecordShown = 80;

// In local time. A negative second is the -1 of a side that has no time, as the replay time of a
// missing forward, and gives an empty text.
QString timeText(qint64 second)
{
    return second < 0 ? QString()
                      : QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QJsonArray differencesJson(const QList<ForwardDifference> &list, const ReplayLog &log)
{
    QJsonArray array;
    for (const ForwardDifference &d : list)
        array.append(QJsonObject{{QStringLiteral("kind"), ReplayComparison::kindText(d.kind)},
                                 {QStringLiteral("output"), d.output},
                                 {QStringLiteral("job"), d.job},
                                 {QStringLiteral("record"), d.record},
                                 {QStringLiteral("logTime"), timeText(d.logSecond)},
                                 {QStringLiteral("replayTime"), timeText(d.replaySecond)},
                                 {QStringLiteral("logLine"), d.line > 0 ? log.where(d.file, d.line) : QString()}});
    return array;
}

QString differenceText(const QJsonObject &d)
{
    const QString kind = d.value(QStringLiteral("kind")).toString();
    // The words compared here are those of ReplayComparison::kindText(). Whatever is neither
    // "missing" nor "extra" is worded as a change of order, so a new kind needs a branch of its
    // own.
    const QString what = kind == QLatin1String("missing")
                             ? QStringLiteral("in the log (%1, %2), not forwarded by the replay")
                                   .arg(d.value(QStringLiteral("logTime")).toString(), d.value(QStringLiteral("logLine")).toString())
                         : kind == QLatin1String("extra")
                             ? QStringLiteral("forwarded by the replay at %1, not in the log")
                                   .arg(d.value(QStringLiteral("replayTime")).toString())
                             : QStringLiteral("in another order: in the log at %1 (%2), replayed at %3")
                                   .arg(d.value(QStringLiteral("logTime")).toString(),
                                        d.value(QStringLiteral("logLine")).toString(),
                                        d.value(QStringLiteral("replayTime")).toString());
    QString record = d.value(QStringLiteral("record")).toString();
    if (record.size() > RecordShown)
        record = record.left(RecordShown) + QStringLiteral("...");
    // One arg() call with all four texts replaces the markers in a single pass. In a chain of
    // calls, a "%1" inside a record or a job would be taken for a marker and filled by the next
    // argument.
    return QStringLiteral("  %1: job %2 %3: %4")
        .arg(d.value(QStringLiteral("output")).toString(), d.value(QStringLiteral("job")).toString(), what, record);
}

// The title line gives the full number even when the list is cut: 53 entries print as 53, then 50
// lines, then "and 3 more".
void listed(QStringList &lines, const QJsonObject &summary, const char *key, const QString &title)
{
    const QJsonArray list = summary.value(QLatin1String(key)).toArray();
    lines << QStringLiteral("%1: %2").arg(title).arg(list.size());
    for (qsizetype i = 0; i < list.size() && i < Shown; ++i)
        lines << differenceText(list.at(i).toObject());
    if (list.size() > Shown)
        lines << QStringLiteral("  ... and %1 more (all of them in the JSON summary)").arg(list.size() - Shown);
}

// A missing key gives 0.
qint64 number(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toInteger();
}

}

QJsonObject ReplaySummary::build(const Input &input)
{
    // `input.log` must not be null. It supplies the file names and line places as well as the
    // counts.
    const ReplayLog &log = *input.log;
    QJsonArray unreadable;
    for (const UnreadableLine &line : log.unreadable)
        unreadable.append(QJsonObject{{QStringLiteral("line"), line.line},
                                      {QStringLiteral("where"), log.where(line.file, line.line)},
                                      {QStringLiteral("reason"), line.reason}});
    const LatencyStats stats = LatencyStats::of(input.offsetsMs);
    // A record belongs to its second from 0 up to but not including 1000 ms: of the offsets -3, 0,
    // 999.9 and 1000, two are outside.
    const auto outside = std::count_if(input.offsetsMs.cbegin(), input.offsetsMs.cend(),
                                       [](double ms) { return ms < 0 || ms >= 1000; });
    // min_element() returns the end of an empty list, which must not be dereferenced; with no
    // acknowledged record the minimum is given as 0.
    const double earliest
        = input.offsetsMs.isEmpty() ? 0 : *std::min_element(input.offsetsMs.cbegin(), input.offsetsMs.cend());
    const Comparison &c = input.comparison;
    // Only the `differences` list decides `passed`. Entries that are too close to call, at an edge
    // or not sent at the site are reported but leave the replay alike. The casts to qint64 pick
    // one of QJsonValue's number constructors, which a count of another integer type could leave
    // ambiguous.
    return QJsonObject{
        {QStringLiteral("logFiles"), QJsonArray::fromStringList(log.files)},
        {QStringLiteral("from"), timeText(input.from)},
        {QStringLiteral("to"), timeText(input.to)},
        {QStringLiteral("sites"), QJsonArray::fromStringList(input.sites)},
        {QStringLiteral("outputs"), QJsonArray::fromStringList(input.outputs)},
        {QStringLiteral("unreadable"), unreadable},
        {QStringLiteral("records"),
         QJsonObject{{QStringLiteral("inLog"), qint64(log.arrivals.size())},
                     {QStringLiteral("replayed"), input.replayed},
                     {QStringLiteral("sent"), input.sent},
                     {QStringLiteral("notSentNoConnection"), input.unsent},
                     {QStringLiteral("acknowledged"), input.acknowledged},
                     {QStringLiteral("rejected"), input.rejected}}},
        {QStringLiteral("arrivalInLoggedSecondMs"),
         QJsonObject{{QStringLiteral("count"), qint64(stats.count)},
                     {QStringLiteral("min"), earliest},
                     {QStringLiteral("p50"), stats.p50},
                     {QStringLiteral("p99"), stats.p99},
                     {QStringLiteral("max"), stats.max},
                     {QStringLiteral("outsideTheSecond"), qint64(outside)}}},
        {QStringLiteral("forwards"),
         QJsonObject{{QStringLiteral("inLog"), input.loggedForwards},
                     {QStringLiteral("notCompared"), input.notCompared},
                     {QStringLiteral("replayed"), input.replayedForwards},
                     {QStringLiteral("alike"), c.alike}}},
        {QStringLiteral("differences"), differencesJson(c.differences, log)},
        {QStringLiteral("tooCloseToCall"), differencesJson(c.tooClose, log)},
        {QStringLiteral("atEdge"), differencesJson(c.atEdge, log)},
        {QStringLiteral("notSentAtSite"), differencesJson(c.notSentAtSite, log)},
        {QStringLiteral("passed"), c.differences.isEmpty()},
    };
}

QJsonObject ReplaySummary::failure(const QString &reason)
{
    // build() never sets the "error" key, so its presence tells the two kinds of summary apart.
    // `passed` is there in both.
    return QJsonObject{{QStringLiteral("error"), reason}, {QStringLiteral("passed"), false}};
}

bool ReplaySummary::passed(const QJsonObject &summary)
{
    // An object without the key counts as not passed.
    return summary.value(QStringLiteral("passed")).toBool();
}

QString ReplaySummary::text(const QJsonObject &summary)
{
    // Has to come first: a failure has none of the other keys, and going on would print a report
    // full of zeros.
    if (summary.contains(QStringLiteral("error")))
        return QStringLiteral("Replay not done: %1\n").arg(summary.value(QStringLiteral("error")).toString());
    QStringList lines;
    QStringList files;
    for (const QJsonValue &file : summary.value(QStringLiteral("logFiles")).toArray())
        files << file.toString();
    lines << QStringLiteral("Replay of %1 from %2 to %3")
                 .arg(files.join(QStringLiteral(", ")), summary.value(QStringLiteral("from")).toString(),
                      summary.value(QStringLiteral("to")).toString());
    const QJsonArray unreadable = summary.value(QStringLiteral("unreadable")).toArray();
    lines << QStringLiteral("Unreadable lines: %1").arg(unreadable.size());
    // Cut in the same way as the lists of differences, with the full count in the line above.
    for (qsizetype i = 0; i < unreadable.size() && i < Shown; ++i) {
        const QJsonObject line = unreadable.at(i).toObject();
        lines << QStringLiteral("  %1: %2").arg(line.value(QStringLiteral("where")).toString(),
                                                 line.value(QStringLiteral("reason")).toString());
    }
    if (unreadable.size() > Shown)
        lines << QStringLiteral("  ... and %1 more (all of them in the JSON summary)").arg(unreadable.size() - Shown);
    const QJsonObject records = summary.value(QStringLiteral("records")).toObject();
    // Each arg() fills the lowest marker still left, so the calls must stay in the order of the
    // numbers in the text. Numbers cannot bring in markers of their own, which makes the chain
    // fine here.
    lines << QStringLiteral("Records: %1 in the log, %2 replayed on %3 servers; %4 sent, %5 not sent (no connection), "
                            "%6 acknowledged, %7 rejected")
                 .arg(number(records, "inLog"))
                 .arg(number(records, "replayed"))
                 .arg(summary.value(QStringLiteral("sites")).toArray().size())
                 .arg(number(records, "sent"))
                 .arg(number(records, "notSentNoConnection"))
                 .arg(number(records, "acknowledged"))
                 .arg(number(records, "rejected"));
    const QJsonObject spread = summary.value(QStringLiteral("arrivalInLoggedSecondMs")).toObject();
    // The maximum is the second argument, before the percentiles, unlike the order in the JSON.
    // Times are printed with one decimal, so 999.96 reads as 1000.0 though it counts as inside its
    // second.
    lines << QStringLiteral("Replay timing: acknowledged %1 to %2 ms after the start of the logged second (p50 %3, "
                            "p99 %4 ms); %5 of %6 outside their second")
                 .arg(spread.value(QStringLiteral("min")).toDouble(), 0, 'f', 1)
                 .arg(spread.value(QStringLiteral("max")).toDouble(), 0, 'f', 1)
                 .arg(spread.value(QStringLiteral("p50")).toDouble(), 0, 'f', 1)
                 .arg(spread.value(QStringLiteral("p99")).toDouble(), 0, 'f', 1)
                 .arg(number(spread, "outsideTheSecond"))
                 .arg(number(spread, "count"));
    const QJsonObject forwards = summary.value(QStringLiteral("forwards")).toObject();
    lines << QStringLiteral("Forwards: %1 in the log, %2 by the replay, %3 alike (%4 of records that arrived "
                            "before the replay, not compared)")
                 .arg(number(forwards, "inLog"))
                 .arg(number(forwards, "replayed"))
                 .arg(number(forwards, "alike"))
                 .arg(number(forwards, "notCompared"));
    listed(lines, summary, "differences", QStringLiteral("Differences"));
    listed(lines, summary, "tooCloseToCall", QStringLiteral("Too close to call"));
    // The figure counts differences, not jobs: a job with three of them adds three.
    listed(lines, summary, "atEdge", QStringLiteral("Jobs not replayed whole"));
    listed(lines, summary, "notSentAtSite", QStringLiteral("Sent where the site's hub could not send"));
    // The verdict is the last line, after all the lists, and rests on the same value that the JSON
    // carries.
    lines << (passed(summary) ? QStringLiteral("ALIKE") : QStringLiteral("DIFFERENT"));
    // join() puts line ends only between the lines; the last one is added here because the text is
    // printed as it is.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
