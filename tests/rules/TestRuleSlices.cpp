// The timers' rule pass in slices: the same decisions as one pass run without
// a break over the same array at the same time, with records arriving between
// slices that the pass must not see; a tick while a pass is unfinished; a
// failing slot counted once per pass; the shut-down and the parameter re-read
// ending an unfinished pass in order.

#include "rules/RuleEngineFixture.h"
#include "base/ErrorNumbers.h"
#include "rules/RulesFixture.h"

#include <QtTest>

namespace {

// The pass's time: every packet taken in at 0 is past NoPair2 then.
constexpr int PassAt = RulesFixture::NoPair2 + 2;
// Where the clock stands while the pass goes on slice by slice.
constexpr int LaterTicks = PassAt + 13;

struct Arrival
{
    RulesFixture::Link link;
    const char *flags;
    const char *job;
};

// Records that would change the pass's decisions if it saw them.
QList<Arrival> arrivalsOf(const QString &kinds)
{
    QList<Arrival> list;
    if (kinds.contains(QStringLiteral("partner"))) {
        list.append({ RulesFixture::Fast, "TYY", "J2" }); // J2's lone C would have its T
        list.append({ RulesFixture::Fast, "TYY", "J5" }); // J5's R would have its T
    }
    if (kinds.contains(QStringLiteral("new")))
        list.append({ RulesFixture::Fast, "CYY", "J9" });
    if (kinds.contains(QStringLiteral("duplicate"))) {
        list.append({ RulesFixture::Fast, "TYY", "J3" }); // the same record again
        list.append({ RulesFixture::Fast, "CYY", "J2" });
    }
    return list;
}

// The array the pass judges, in slot order: a complete call, a lone C, a lone
// T, a packet of another source, an R with the C of a link that does not
// store, a T whose NoPair2 time ends exactly at the pass (not yet due), a C
// whose NoPair1 time ends at the pass and one whose NoPair1 time is past.
template <typename Fixture> void fill(Fixture &f)
{
    f.at(0);
    f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J1"));
    f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("J1"));
    f.accept(RulesFixture::Slow, QStringLiteral("RYY"), QStringLiteral("J1"));
    f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("J2"));
    f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J3"));
    f.accept(RulesFixture::Fast, QStringLiteral("XYY"), QStringLiteral("J4"));
    f.accept(RulesFixture::Slow, QStringLiteral("RYY"), QStringLiteral("J5"));
    f.accept(RulesFixture::NoStore, QStringLiteral("CYY"), QStringLiteral("J5"));
    f.at(PassAt - RulesFixture::NoPair2);
    f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J6"));
    f.at(PassAt - RulesFixture::FastNoPair1);
    f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("J7"));
    f.at(PassAt - RulesFixture::FastNoPair1 - 1);
    f.accept(RulesFixture::Fast, QStringLiteral("CYN"), QStringLiteral("J8"));
}

template <typename Fixture> void arrive(Fixture &f, const QList<Arrival> &arrivals, int at)
{
    f.at(at);
    for (const Arrival &a : arrivals)
        f.accept(a.link, QString::fromLatin1(a.flags), QString::fromLatin1(a.job));
}

// What one pass did, and what it left waiting.
struct Outcome
{
    QList<QStringList> packets;
    QList<QStringList> notifications;
    QStringList sent;
    QStringList shell;
    QStringList email;
    QStringList removals;
    QStringList notifyLog;
    QStringList outputsLog;
    QStringList waiting;

    template <typename Fixture> static Outcome of(Fixture &f)
    {
        Outcome o;
        o.packets = f.storedPackets();
        o.notifications = f.storedNotifications();
        for (const auto &[output, bytes] : f.sent)
            o.sent.append(QString::number(output) + QLatin1Char(' ') + QString::fromLatin1(bytes));
        for (const RecordingPolicy::Call &c : f.policy.shell)
            o.shell.append(QStringLiteral("%1 %2 %3 %4").arg(c.number).arg(c.packetId).arg(c.jobRef).arg(c.code));
        for (const RecordingPolicy::Call &c : f.policy.email)
            o.email.append(c.subject + QLatin1Char('\n') + c.body);
        o.removals = f.fileLines(QStringLiteral("Rules"));
        o.notifyLog = f.notifyLines();
        o.outputsLog = f.outputsLines();
        const NoPairArray &a = f.engine->noPairArray();
        for (int s = a.nextInUse(0); s >= 0; s = a.nextInUse(s + 1))
            o.waiting.append(QStringLiteral("%1 %2 %3 code %4 done %5 sent %6")
                                 .arg(a[s].PacketID)
                                 .arg(a[s].JobRef, letterText(a[s].Source))
                                 .arg(a[s].ProcessCode)
                                 .arg(int(a[s].NoPair1Done))
                                 .arg(a[s].SentSeconds));
        o.waiting.sort();
        return o;
    }
};

QString rec(const char *flags, const char *job)
{
    return RulesFixture::record(QString::fromLatin1(flags), QString::fromLatin1(job));
}

std::function<bool(int, int)> judgedSlots(int n)
{
    return [n](int judged, int) { return judged >= n; };
}

}

class TestRuleSlices : public QObject
{
    Q_OBJECT

private slots:
    void slicedAsUninterrupted_data();
    void slicedAsUninterrupted();
    void tickDuringUnfinishedPass();
    void failingSlotCountedOncePerPass();
    void shutDownEndsUnfinishedPass();
    void reReadEndsUnfinishedPass();
};

void TestRuleSlices::slicedAsUninterrupted_data()
{
    QTest::addColumn<int>("budget"); // slots judged per slice
    QTest::addColumn<QString>("kinds"); // what arrives
    QTest::addColumn<int>("afterSlice"); // 0: one kind after each slice
    QTest::addColumn<int>("arrivalAt"); // the clock at the arrivals

    QTest::newRow("no arrivals, one slot a slice") << 1 << "" << 1 << LaterTicks;
    QTest::newRow("partners after the first slice") << 1 << "partner" << 1 << LaterTicks;
    QTest::newRow("a new job after the first slice") << 1 << "new" << 1 << LaterTicks;
    QTest::newRow("duplicates after the first slice") << 1 << "duplicate" << 1 << LaterTicks;
    QTest::newRow("everything after the second slice of two") << 2 << "partner,new,duplicate" << 2 << LaterTicks;
    QTest::newRow("one kind after each slice") << 1 << "partner,new,duplicate" << 0 << LaterTicks;
    // Records stamped before the pass's time would be due if the pass saw them.
    QTest::newRow("everything with the clock set back") << 1 << "partner,new,duplicate" << 1 << 0;
}

void TestRuleSlices::slicedAsUninterrupted()
{
    QFETCH(int, budget);
    QFETCH(QString, kinds);
    QFETCH(int, afterSlice);
    QFETCH(int, arrivalAt);
    const QList<Arrival> arrivals = arrivalsOf(kinds);

    Outcome sliced;
    int slices = 0;
    {
        RuleEngineFixture f;
        QVERIFY(f.isValid());
        f.engine->setSliceBudget(judgedSlots(budget));
        fill(f);
        f.at(PassAt);
        f.engine->rulesTick();
        slices = 1;
        int next = 0;
        while (f.engine->passUnfinished()) {
            if (afterSlice == 0 && next < arrivals.size())
                arrive(f, { arrivals.at(next++) }, arrivalAt);
            else if (slices == afterSlice)
                arrive(f, arrivals, arrivalAt);
            f.at(LaterTicks);
            f.engine->rulesTick();
            ++slices;
        }
        QVERIFY2(slices > afterSlice, "the arrivals came after the pass");
        if (afterSlice == 0)
            QCOMPARE(next, arrivals.size());
        sliced = Outcome::of(f);
    }
    QVERIFY(slices > 3);

    Outcome whole;
    {
        RuleEngineFixture f;
        QVERIFY(f.isValid());
        fill(f);
        f.at(PassAt);
        f.pass();
        arrive(f, arrivals, arrivalAt);
        whole = Outcome::of(f);
    }

    QCOMPARE(sliced.packets, whole.packets);
    QCOMPARE(sliced.notifications, whole.notifications);
    QCOMPARE(sliced.sent, whole.sent);
    QCOMPARE(sliced.shell, whole.shell);
    QCOMPARE(sliced.email, whole.email);
    QCOMPARE(sliced.removals, whole.removals);
    QCOMPARE(sliced.notifyLog, whole.notifyLog);
    QCOMPARE(sliced.outputsLog, whole.outputsLog);
    QCOMPARE(sliced.waiting, whole.waiting);
    // The pass did something worth comparing: the lone C forwarded and
    // notified, the lone T notified, the others' codes stored.
    QCOMPARE(whole.shell.size(), 3);
    QCOMPARE(whole.packets.size(), 7);
    QCOMPARE(whole.sent.size(), 4);
}

// A tick that comes while a pass is unfinished goes on with that pass and its
// time; the loop, once it runs, ends the pass by itself; only then does a tick
// begin the next.
void TestRuleSlices::tickDuringUnfinishedPass()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.engine->setSliceBudget(judgedSlots(1));
    f.at(0);
    const qint32 first = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J1"));
    const qint32 second = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J2"));
    const qint32 third = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J3"));
    f.at(5);
    const qint32 later = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J4"));

    f.at(PassAt);
    f.engine->rulesTick();
    QVERIFY(f.engine->passUnfinished());
    // Each slice's rows went in a batch of their own, closed when it returned.
    QCOMPARE(f.sinks.batchDepth, 0);
    QCOMPARE(f.sinks.batches, 1);
    QVERIFY(!f.packet(first));
    QVERIFY(f.packet(second));

    // J4 is due at the tick's time but not at the pass's.
    f.at(LaterTicks);
    f.engine->rulesTick();
    QVERIFY(f.engine->passUnfinished());
    QVERIFY(!f.packet(second));
    QVERIFY(f.packet(third));
    QCOMPARE(f.policy.email.size(), 2);
    QVERIFY(f.policy.email.at(1).body.startsWith(
        QStringLiteral("Event Time:             ") + RulesFixture::text(f.time(PassAt))));

    QTRY_VERIFY(!f.engine->passUnfinished());
    QVERIFY(!f.packet(third));
    QVERIFY(f.packet(later));
    QCOMPARE(f.policy.numbers(), (QList<int> { 9, 9, 9 }));

    f.engine->rulesTick();
    QVERIFY(!f.packet(later));
    QVERIFY(!f.engine->passUnfinished());
    QCOMPARE(f.policy.email.size(), 4);
    QVERIFY(f.policy.email.at(3).body.startsWith(
        QStringLiteral("Event Time:             ") + RulesFixture::text(f.time(LaterTicks))));
}

// A slot whose stage fails in every pass, with the pass cut right after it:
// each logical pass counts one failure, so the job is freed at the third pass,
// not at the third slice.
void TestRuleSlices::failingSlotCountedOncePerPass()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.sinks.throwForNumber = 1;
    f.engine->setSliceBudget(judgedSlots(1));
    f.at(0);
    const qint32 bad = f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("BAD"));
    for (int i = 0; i < 3; ++i)
        f.accept(RulesFixture::Fast, QStringLiteral("TYN"), QStringLiteral("OK%1").arg(i));
    const QString named = QStringLiteral("Packet ") + QString::number(bad)
        + QStringLiteral(" (slot 0, job BAD): Notifications row unreadable");

    for (int pass = 1; pass <= 2; ++pass) {
        f.at(PassAt + pass);
        int slices = 0;
        do {
            f.engine->rulesTick();
            ++slices;
            QCOMPARE(f.packet(bad)->FailedPasses, pass);
        } while (f.engine->passUnfinished());
        QCOMPARE(slices, pass == 1 ? 4 : 1);
        if (pass == 1)
            QCOMPARE(f.errorDetails(ErrorNumber::RulePass), QStringList { named });
    }
    f.at(PassAt + 3);
    f.engine->rulesTick();
    QVERIFY(!f.engine->passUnfinished());
    QVERIFY(!f.packet(bad));
    QCOMPARE(f.waiting(), 0);
    QVERIFY(f.policy.shell.isEmpty());
    QCOMPARE(f.storedPackets().size(), 4);
}

// The shut-down ends the pass in order while the store is still open: every
// packet the pass frees is stored, with its notification.
void TestRuleSlices::shutDownEndsUnfinishedPass()
{
    RulesFixture f;
    QVERIFY(f.isValid());
    RuleEngine &rules = f.hub->parts().rules;
    rules.setSliceBudget(judgedSlots(1));
    f.at(0);
    QList<qint32> ids;
    for (const char *flags : { "TYY", "CYY", "RYY" }) {
        ids.append(f.hub->parts().storedPackets.packetCounter());
        QVERIFY(rules.acceptRecord(RulesFixture::Fast, rec(flags, "J1")));
    }
    const qint32 loneT = f.hub->parts().storedPackets.packetCounter();
    QVERIFY(rules.acceptRecord(RulesFixture::Fast, rec("TYY", "J2")));
    const qint32 loneC = f.hub->parts().storedPackets.packetCounter();
    QVERIFY(rules.acceptRecord(RulesFixture::Fast, rec("CYY", "J3")));
    f.at(5);
    QVERIFY(rules.acceptRecord(RulesFixture::Fast, rec("TYY", "J4")));

    f.at(PassAt);
    rules.rulesTick();
    QVERIFY(rules.passUnfinished());
    QCOMPARE(f.storedPackets().size(), 3);

    f.at(LaterTicks);
    QVERIFY(f.hub->requestClose());
    QCOMPARE(f.hub->state(), Hub::State::Ended);
    QVERIFY(!rules.passUnfinished());
    const QList<QStringList> stored = f.storedPackets();
    QStringList codes;
    for (const QStringList &row : stored)
        codes.append(row.at(0) + QLatin1Char(':') + row.at(1));
    QCOMPARE(codes,
        (QStringList { QString::number(ids.at(0)) + QStringLiteral(":65"),
            QString::number(ids.at(1)) + QStringLiteral(":0"), QString::number(ids.at(2)) + QStringLiteral(":0"),
            QString::number(loneT) + QStringLiteral(":17"), QString::number(loneC) + QStringLiteral(":84") }));
    const QList<QStringList> notes = f.storedNotifications();
    QCOMPARE(notes.size(), 2);
    QCOMPARE(notes.at(0).at(0), QString::number(loneT));
    QCOMPARE(notes.at(1).at(0), QString::number(loneC));
}

// The re-read ends an unfinished pass first: what it changes comes between
// two passes.
void TestRuleSlices::reReadEndsUnfinishedPass()
{
    RulesFixture f(StoreSetup { StoreSetup::None, {}, {} });
    QVERIFY(f.isValid());
    RuleEngine &rules = f.hub->parts().rules;
    rules.setSliceBudget(judgedSlots(1));
    f.at(0);
    for (const char *job : { "J1", "J2", "J3" })
        QVERIFY(rules.acceptRecord(RulesFixture::Fast, rec("TYN", job)));
    f.at(PassAt);
    rules.rulesTick();
    QVERIFY(rules.passUnfinished());
    QCOMPARE(rules.noPairArray().waiting(), 2);
    f.hub->parts().parameterReRead.reReadStartUp();
    QVERIFY(!rules.passUnfinished());
    QCOMPARE(rules.noPairArray().waiting(), 0);
}

QTEST_GUILESS_MAIN(TestRuleSlices)
#include "TestRuleSlices.moc"
