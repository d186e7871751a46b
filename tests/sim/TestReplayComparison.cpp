/*
 * Checks how the forwards of a replay are set against those in the log, and in which list each
 * mismatch ends up. Small text notations are expanded into arrivals and forwards, the comparison
 * is run on them, and its results are turned back into short texts such as "missing A c1".
 * Forwards are built from the same record texts as the arrivals, so the arrivals have to be
 * expanded first. A table covers the mismatches and the one-second margins; separate tests cover
 * jobs at the edges of the replayed span and the job reference.
 */
#include "sim/ReplayComparison.h"

#include <QTest>

#include <type_traits>

namespace {

// The seconds in the table below are worked out from these two values, so changing either means
// moving the arrivals and forwards that sit at a margin.
constexpr int NoPair1 = 2;
constexpr int NoPair2 = 10;

// A record of the given source and job, in the layout the hub cuts.
QString record(const QString &name, const QString &source, const QString &job)
{
    // Counted from 0, the source letter opens field 5 and the job is field 8, closed by the
    // separator before END.
    return QStringLiteral("%1|SIM|0|t|S1|%2YY|n|c|%3|END").arg(name, source, job);
}

// "c1:C:J1@7" -> the arrival of record c1, a C of job J1, at second 7.
QList<LoggedArrival> arrivals(const QString &text)
{
    QList<LoggedArrival> list;
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList at = item.split(QLatin1Char('@'));
        const QStringList parts = at.at(0).split(QLatin1Char(':'));
        // "c1:C:J1@7" gives the record c1|SIM|0|t|S1|CYY|n|c|J1|END from site S1 at second 7. The
        // last two values stay 0, as no test here looks at them.
        list.append({QStringLiteral("S1"), record(parts.at(0), parts.at(1), parts.at(2)), at.at(1).toLongLong(), 0, 0});
    }
    return list;
}

// The job of a record named in a list of forwards, from the arrivals.
QString recordNamed(const QList<LoggedArrival> &all, const QString &name)
{
    // Returns the arrival's whole text, so that a forward carries exactly the record that arrived.
    // The separator is part of the match, which keeps c1 from matching c10.
    for (const LoggedArrival &arrival : all)
        if (arrival.record.startsWith(name + QLatin1Char('|')))
            return arrival.record;
    // A name without an arrival still gets a well-formed record, with a job of its own made from
    // the name.
    return record(name, QStringLiteral("C"), QStringLiteral("J") + name);
}

// "A:c1@10" -> a forward of record c1 to output A at second 10.
template <typename Forward>
QList<Forward> forwards(const QString &text, const QList<LoggedArrival> &all)
{
    QList<Forward> list;
    int line = 0;
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList at = item.split(QLatin1Char('@'));
        const QStringList parts = at.at(0).split(QLatin1Char(':'));
        Forward forward;
        forward.output = parts.at(0);
        forward.record = recordNamed(all, parts.at(1));
        forward.second = at.at(1).toLongLong();
        // Only the logged kind is given a line number. The branch is dropped at compile time for
        // the replayed kind, so that type needs no such member.
        if constexpr (std::is_same_v<Forward, LoggedForward>)
            forward.line = ++line;
        list.append(forward);
    }
    return list;
}

QStringList names(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromLatin1(text);
    return list;
}

QStringList described(const QList<ForwardDifference> &list)
{
    QStringList texts;
    for (const ForwardDifference &d : list)
        texts << QStringLiteral("%1 %2 %3").arg(ReplayComparison::kindText(d.kind), d.output, d.record.section(QLatin1Char('|'), 0, 0));
    return texts;
}

}

// The forwards of a replay set against the log's, by the cases that tell a
// difference from what the replay cannot decide.
class TestReplayComparison : public QObject
{
    Q_OBJECT
private slots:
    void compares_data();
    void compares();
    void jobsNotReplayedWhole();
    void jobReference_data();
    void jobReference();
};

void TestReplayComparison::compares_data()
{
    QTest::addColumn<QString>("arrived");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("replayed");
    QTest::addColumn<QString>("failed"); // "A@10": the log's failed send to A at second 10
    QTest::addColumn<QStringList>("differences");
    QTest::addColumn<QStringList>("tooClose");
    QTest::addColumn<QStringList>("notSentAtSite");
    QTest::addColumn<int>("alike");

    const QString cs = QStringLiteral("c1:C:J1@7,c2:C:J2@9,c3:C:J3@13");
    // The two lists differ only in how the outputs are interleaved. Order counts within one
    // output, so all three forwards are alike.
    QTest::newRow("alike") << cs << "A:c1@10,A:c2@12,B:c1@10" << "A:c1@10,B:c1@10,A:c2@12" << "" << QStringList()
                           << QStringList() << QStringList() << 3;
    QTest::newRow("not forwarded by the replay")
        << cs << "A:c1@10,A:c2@12" << "A:c1@10" << "" << names({"missing A c2"}) << QStringList() << QStringList() << 1;
    QTest::newRow("forwarded only by the replay")
        << cs << "A:c1@10" << "A:c1@10,A:c2@12" << "" << names({"extra A c2"}) << QStringList() << QStringList() << 1;
    // Copies are paired one to one: the replay's single c1 takes up one of the two logged, and the
    // other is missing.
    QTest::newRow("one copy fewer") << cs << "A:c1@10,A:c1@11" << "A:c1@10" << "" << names({"missing A c1"})
                                    << QStringList() << QStringList() << 1;
    QTest::newRow("another output") << cs << "A:c1@10,B:c1@10" << "A:c1@10" << "" << names({"missing B c1"})
                                    << QStringList() << QStringList() << 1;
    // Only the record that moved is reported; c2 and c3 keep their order and count as alike. In
    // the log c1 and c2 are two seconds apart, too far for chance to have swapped them.
    QTest::newRow("another order, seconds apart")
        << cs << "A:c1@10,A:c2@12,A:c3@16" << "A:c2@12,A:c3@16,A:c1@16" << "" << names({"order A c1"})
        << QStringList() << QStringList() << 2;
    // Here the log has c1 and c2 just one second apart, so the swap goes to the undecided list.
    QTest::newRow("another order within a second")
        << cs << "A:c1@10,A:c2@11,A:c3@16" << "A:c2@11,A:c1@11,A:c3@16" << "" << QStringList() << names({"order A c1"})
        << QStringList() << 2;
    // C decided at 7 + NoPair1 + 1 = 10.
    QTest::newRow("R within a second of the C's NoPair1") << "c1:C:J1@7,r1:R:J1@11" << "A:c1@10" << "" << ""
                                                          << QStringList() << names({"missing A c1"}) << QStringList() << 0;
    // The C is again decided at second 10, but the R at 12 is two seconds away, so the mismatch
    // counts as a real difference.
    QTest::newRow("R two seconds after the C's NoPair1") << "c1:C:J1@7,r1:R:J1@12" << "A:c1@10" << "" << ""
                                                         << names({"missing A c1"}) << QStringList() << QStringList() << 0;
    // The R at second 4 is six seconds from the decision at 10, so closeness cannot explain the
    // extra forward.
    QTest::newRow("R long before, forwarded all the same") << "r1:R:J1@4,c1:C:J1@7" << "" << "A:c1@10" << ""
                                                           << names({"extra A c1"}) << QStringList() << QStringList() << 0;
    // The T's NoPair2 removes the job at 0 + NoPair2 + 1 = 11.
    QTest::newRow("C within a second of the T's NoPair2") << "t1:T:J1@0,c1:C:J1@12" << "A:c1@15" << "" << ""
                                                          << QStringList() << names({"missing A c1"}) << QStringList() << 0;
    // The log's failed send at 11 is one second from the replay's forward at 10, which explains
    // why the log has no such forward.
    QTest::newRow("the site's hub could not send there") << cs << "" << "A:c1@10" << "A@11" << QStringList() << QStringList()
                                                         << names({"extra A c1"}) << 0;
    QTest::newRow("it could not send to another output") << cs << "" << "A:c1@10" << "B@10" << names({"extra A c1"})
                                                         << QStringList() << QStringList() << 0;
    // The failure at 8 is two seconds before the forward at 10 and no longer explains it.
    QTest::newRow("it could not send there, long before") << cs << "" << "A:c1@10" << "A@8" << names({"extra A c1"})
                                                          << QStringList() << QStringList() << 0;
}

void TestReplayComparison::compares()
{
    QFETCH(QString, arrived);
    QFETCH(QString, logged);
    QFETCH(QString, replayed);
    QFETCH(QString, failed);
    QFETCH(QStringList, differences);
    QFETCH(QStringList, tooClose);
    QFETCH(QStringList, notSentAtSite);
    QFETCH(int, alike);

    const QList<LoggedArrival> all = arrivals(arrived);
    ReplayComparison::Timers timers;
    // Keyed by site; S1 is the site that arrivals() gives to every record.
    timers.noPair1.insert(QStringLiteral("S1"), NoPair1);
    timers.noPair2 = NoPair2;
    const ReplayComparison comparison(all, timers);
    QList<LoggedFailure> failures;
    for (const QString &item : failed.split(QLatin1Char(','), Qt::SkipEmptyParts))
        failures.append({item.section(QLatin1Char('@'), 0, 0), item.section(QLatin1Char('@'), 1).toLongLong()});
    const Comparison result = comparison.compare(forwards<LoggedForward>(logged, all), forwards<ReplayedForward>(replayed, all), failures);
    QCOMPARE(described(result.differences), differences);
    QCOMPARE(described(result.tooClose), tooClose);
    QCOMPARE(described(result.notSentAtSite), notSentAtSite);
    // Jobs are put at the edge only after markEdges(), which is not called here.
    QVERIFY(result.atEdge.isEmpty());
    QCOMPARE(result.alike, alike);
    for (const ForwardDifference &d : result.differences + result.tooClose) {
        QVERIFY(d.job.startsWith(QLatin1Char('J')));
        // A negative second stands for a side that has no forward: an extra one has no time in the
        // log, a missing one none in the replay, and one out of order has both.
        QCOMPARE(d.logSecond >= 0, d.kind != ForwardDifference::Kind::Extra);
        QCOMPARE(d.replaySecond >= 0, d.kind != ForwardDifference::Kind::Missing);
    }
}

void TestReplayComparison::jobsNotReplayedWhole()
{
    // Replayed from 10 to 100; the log begins at 5 without the hub's start, and
    // the site's hub started again at 70, its line before that at 65.
    ReplayLog log;
    log.firstSecond = 5;
    log.lastSecond = 200;
    log.startsWithHubStart = false;
    log.hubStarts = {70};
    log.hubStops = {65};
    // J2 has an R at 150, after the replay's end at 100. J4 arrives at 12, just after the replay
    // begins at 10. J5 arrives at 60, five seconds before the hub's last line and so within
    // NoPair2 of it. J3, at 50, has 15 seconds before that line, and J6, at 75, comes after the
    // new start, so both can be judged.
    log.arrivals = arrivals(QStringLiteral("c2:C:J2@20,r2:R:J2@150,c3:C:J3@50,c4:C:J4@12,c5:C:J5@60,c6:C:J6@75"));
    ReplayComparison::Timers timers;
    timers.noPair2 = NoPair2;
    ReplayComparison comparison(log.arrivals, timers);
    comparison.markEdges(log, 10, 100);
    // With nothing replayed, every logged forward is missing, and the test is only about which
    // list each one lands in.
    const Comparison result = comparison.compare(
        forwards<LoggedForward>(QStringLiteral("A:c2@30,A:c3@60,A:c4@20,A:c5@70,A:c6@80"), log.arrivals), {}, {});
    QCOMPARE(described(result.atEdge), (names({"missing A c2", "missing A c4", "missing A c5"})));
    QCOMPARE(described(result.differences), (names({"missing A c3", "missing A c6"})));
}

void TestReplayComparison::jobReference_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("job");
    // A separator after the job is enough; no further field has to follow.
    QTest::newRow("field 8") << "a|b|c|d|e|CYY|g|h|J1|END" << "J1";
    QTest::newRow("closed by the last separator") << "a|b|c|d|e|CYY|g|h|J1|" << "J1";
    // Without the closing separator the job might be cut short, so the result is empty and not J1.
    QTest::newRow("not closed") << "a|b|c|d|e|CYY|g|h|J1" << "";
    QTest::newRow("too few fields") << "a|b|c" << "";
}

void TestReplayComparison::jobReference()
{
    QFETCH(QString, record);
    QFETCH(QString, job);
    QCOMPARE(ReplayComparison::jobOf(record), job);
}

QTEST_GUILESS_MAIN(TestReplayComparison)
#include "TestReplayComparison.moc"
