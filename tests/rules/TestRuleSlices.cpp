// The timers' rule pass in slices: the same decisions as one pass run without
// a break over the same array at the same time, with records arriving between
// slices that the pass must not see and the clock moving on; its effects
// stamped when they happen; the budget's looks; a tick while a pass is
// unfinished; a failing slot counted once per pass; a full array ending an
// unfinished pass in order (the hub's shut-down and re-read: TestRulesInHub).

#include "rules/RuleEngineFixture.h"
#include "base/ErrorNumbers.h"
#include "rules/RulesFixture.h"

#include <QtTest>

namespace {

// The pass's time: every packet taken in at 0 is past NoPair2 then.
constexpr int PassAt = RulesFixture::NoPair2 + 2;
// Where the clock stands while the pass goes on slice by slice.
constexpr int LaterTicks = PassAt + 13;
// Past every deadline of the array, the slow link's NoPair1 included.
constexpr int FarLater = PassAt + RulesFixture::SlowNoPair1 + 100;
const QString EventTime = QStringLiteral("Event Time:             ");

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

    // The stamps made at one time shown as made at another; how many.
    int restamp(const QDateTime &from, const QDateTime &to)
    {
        int changed = 0;
        for (QStringList &row : packets)
            if (row.at(2) == RulesFixture::text(from)) {
                row[2] = RulesFixture::text(to);
                ++changed;
            }
        for (QString &body : email)
            if (body.contains(EventTime + RulesFixture::text(from))) {
                body.replace(EventTime + RulesFixture::text(from), EventTime + RulesFixture::text(to));
                ++changed;
            }
        const QString sentFrom = QStringLiteral(" sent ") + QString::number(from.toSecsSinceEpoch());
        for (QString &slot : waiting)
            if (slot.endsWith(sentFrom)) {
                slot = slot.chopped(sentFrom.size()) + QStringLiteral(" sent ")
                    + QString::number(to.toSecsSinceEpoch());
                ++changed;
            }
        return changed;
    }
};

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
    void effectsStampedWhenTheyHappen();
    void budgetLookedAtEvery256Slots();
    void intakeAheadOfTheCursorWaits();
    void tickDuringUnfinishedPass();
    void processRulesFinishesTheUnfinishedPass();
    void fullArrayFinishesThePassFirst_data();
    void fullArrayFinishesThePassFirst();
    void failingSlotCountedOncePerPass();
};

void TestRuleSlices::slicedAsUninterrupted_data()
{
    QTest::addColumn<int>("budget"); // slots judged per slice
    QTest::addColumn<QString>("kinds"); // what arrives
    QTest::addColumn<int>("afterSlice"); // 0: one kind after each slice
    QTest::addColumn<int>("arrivalAt"); // the clock at the arrivals
    QTest::addColumn<int>("sliceClock"); // the clock at the slices after the first
    QTest::addColumn<int>("slices"); // the ticks the pass takes: due slots by budget, and arrivals past the last

    QTest::newRow("no arrivals, one slot a slice") << 1 << "" << 1 << LaterTicks << LaterTicks << 7;
    QTest::newRow("partners after the first slice") << 1 << "partner" << 1 << LaterTicks << LaterTicks << 7;
    QTest::newRow("a new job after the first slice") << 1 << "new" << 1 << LaterTicks << LaterTicks << 7;
    QTest::newRow("duplicates after the first slice") << 1 << "duplicate" << 1 << LaterTicks << LaterTicks << 7;
    QTest::newRow("everything after the second slice of two")
        << 2 << "partner,new,duplicate" << 2 << LaterTicks << LaterTicks << 4;
    QTest::newRow("one kind after each slice") << 1 << "partner,new,duplicate" << 0 << LaterTicks << LaterTicks << 7;
    // Records stamped before the pass's time would be due if the pass saw them.
    QTest::newRow("everything with the clock set back") << 1 << "partner,new,duplicate" << 1 << 0 << LaterTicks << 8;
    QTest::newRow("the clock still between slices") << 1 << "partner,new" << 1 << PassAt << PassAt << 7;
    // Every packet is due by the clock: the slices still judge by the pass's time.
    QTest::newRow("the clock past every deadline between slices")
        << 1 << "partner,new,duplicate" << 1 << FarLater << FarLater << 8;
}

void TestRuleSlices::slicedAsUninterrupted()
{
    QFETCH(int, budget);
    QFETCH(QString, kinds);
    QFETCH(int, afterSlice);
    QFETCH(int, arrivalAt);
    QFETCH(int, sliceClock);
    QFETCH(int, slices);
    const QList<Arrival> arrivals = arrivalsOf(kinds);

    Outcome sliced;
    int ran = 0;
    int restamped = 0;
    {
        RuleEngineFixture f;
        QVERIFY(f.isValid());
        f.engine->setSliceBudget(judgedSlots(budget));
        fill(f);
        f.at(PassAt);
        f.engine->rulesTick();
        ran = 1;
        int next = 0;
        while (f.engine->passUnfinished() && ran < 100) {
            if (afterSlice == 0 && next < arrivals.size())
                arrive(f, { arrivals.at(next++) }, arrivalAt);
            else if (ran == afterSlice)
                arrive(f, arrivals, arrivalAt);
            f.at(sliceClock);
            f.engine->rulesTick();
            ++ran;
        }
        QVERIFY2(ran > afterSlice, "the arrivals came after the pass");
        if (afterSlice == 0)
            QCOMPARE(next, arrivals.size());
        sliced = Outcome::of(f);
        // What the later slices did is stamped with their clock; compared
        // with the whole pass, as if done at its time.
        if (sliceClock != PassAt)
            restamped = sliced.restamp(f.time(sliceClock), f.time(PassAt));
    }
    QCOMPARE(ran, slices);
    if (sliceClock != PassAt)
        QVERIFY(restamped > 0);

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

// Each slice's sends and notifications carry the clock of their slice; the
// decisions stay on the pass's time. An acknowledgement between two slices
// is not set back by the later send.
void TestRuleSlices::effectsStampedWhenTheyHappen()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.engine->setSliceBudget(judgedSlots(1));
    f.at(0);
    const qint32 first = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J1"));
    // NoPair1 over at the pass, NoPair2 not.
    f.at(PassAt - RulesFixture::FastNoPair1 - 1);
    const qint32 c2 = f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("J2"));
    const qint32 c3 = f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("J3"));
    f.at(0);
    const qint32 last = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J4"));

    f.at(PassAt);
    f.engine->rulesTick();
    QCOMPARE(f.policy.email.size(), 1);
    QVERIFY(f.policy.email.at(0).body.startsWith(EventTime + RulesFixture::text(f.time(PassAt))));
    QCOMPARE(f.policy.email.at(0).packetId, first);

    // Out A acknowledged something two seconds later.
    f.at(PassAt + 2);
    f.outputLinks.at(0).LastHeard = f.time(PassAt + 2);
    f.engine->rulesTick();
    QCOMPARE(f.sent.size(), 2);
    QCOMPARE(f.packet(c2)->SentSeconds, f.time(PassAt + 2).toSecsSinceEpoch());
    QCOMPARE(f.outputLinks.at(0).LastHeard, f.time(PassAt + 2));
    QCOMPARE(f.outputLinks.at(2).LastHeard, f.time(PassAt + 2));

    f.at(PassAt + 3);
    f.engine->rulesTick();
    QCOMPARE(f.packet(c3)->SentSeconds, f.time(PassAt + 3).toSecsSinceEpoch());
    QCOMPARE(f.outputLinks.at(0).LastHeard, f.time(PassAt + 3));

    // J2 and J3 are due by the clock now, not by the pass's time.
    f.at(PassAt + RulesFixture::NoPair2);
    f.engine->rulesTick();
    QVERIFY(!f.engine->passUnfinished());
    QCOMPARE(f.policy.email.size(), 2);
    QCOMPARE(f.policy.email.at(1).packetId, last);
    QVERIFY(f.policy.email.at(1).body.startsWith(
        EventTime + RulesFixture::text(f.time(PassAt + RulesFixture::NoPair2))));
    QVERIFY(f.packet(c2) && f.packet(c3));
    QCOMPARE(f.packet(c2)->ProcessCode, 4);
}

// The budget is looked at every 256 slots passed over, also when none of them
// is due: 600 waiting packets not due before one that is.
void TestRuleSlices::budgetLookedAtEvery256Slots()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    QList<std::pair<int, int>> looks;
    f.engine->setSliceBudget([&looks](int judged, int visited) {
        looks.append({ judged, visited });
        return false;
    });
    f.at(0);
    f.engine->setNoPair2Seconds(10 * RulesFixture::NoPair2);
    for (int i = 0; i < 600; ++i)
        f.engine->acceptRecord(RulesFixture::Slow, RulesFixture::record(QStringLiteral("TYY"), QString::number(i)));
    f.engine->setNoPair2Seconds(RulesFixture::NoPair2);
    const qint32 due = f.accept(RulesFixture::Slow, QStringLiteral("TYY"), QStringLiteral("due"));
    QCOMPARE(f.engine->noPairArray()[600].PacketID, due);

    f.at(PassAt);
    f.engine->rulesTick();
    QVERIFY(!f.engine->passUnfinished());
    QVERIFY(!f.packet(due));
    QCOMPARE(looks, (QList<std::pair<int, int>> { { 0, 256 }, { 0, 512 }, { 1, 601 } }));
}

// A record taken into a slot the pass has not reached yet (freed before the
// pass began, ahead of its cursor) waits for the next pass, also when it is
// due by the pass's time.
void TestRuleSlices::intakeAheadOfTheCursorWaits()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.engine->setSliceBudget(judgedSlots(1));
    // Its other-source packets leave at the first pass after they arrive.
    f.serverLinks.at(RulesFixture::NoStore).NoPair1 = 0;
    f.at(PassAt - RulesFixture::FastNoPair1 - 1);
    f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("A"));
    f.accept(RulesFixture::NoStore, QStringLiteral("XYY"), QStringLiteral("hole"));
    f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("B"));
    f.at(PassAt - RulesFixture::FastNoPair1);
    f.pass();
    QVERIFY(!f.engine->noPairArray()[1].InUse);
    QVERIFY(f.engine->noPairArray()[0].InUse && f.engine->noPairArray()[2].InUse);

    f.at(PassAt);
    f.engine->rulesTick();
    QVERIFY(f.engine->passUnfinished());
    QVERIFY(f.engine->noPairArray()[0].NoPair1Done);
    QVERIFY(!f.engine->noPairArray()[2].NoPair1Done);
    // Stamped so that the pass's time is past both its deadlines.
    f.at(0);
    const qint32 late = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("late"));
    QCOMPARE(f.engine->noPairArray()[1].PacketID, late);
    f.at(PassAt);
    while (f.engine->passUnfinished())
        f.engine->rulesTick();
    QVERIFY(f.engine->noPairArray()[2].NoPair1Done);
    QVERIFY(f.packet(late));
    QCOMPARE(f.packet(late)->ProcessCode, 0);
    QVERIFY(f.policy.email.isEmpty());

    f.at(PassAt + 1);
    f.engine->rulesTick();
    QVERIFY(!f.packet(late));
    QCOMPARE(f.policy.numbers(), QList<int> { 9 });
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
    // Judged at the pass's time, told when it was.
    QCOMPARE(f.policy.email.at(1).packetId, second);
    QVERIFY(f.policy.email.at(1).body.startsWith(EventTime + RulesFixture::text(f.time(LaterTicks))));

    QTRY_VERIFY(!f.engine->passUnfinished());
    QVERIFY(!f.packet(third));
    QVERIFY(f.packet(later));
    QCOMPARE(f.policy.numbers(), (QList<int> { 9, 9, 9 }));

    f.engine->rulesTick();
    QVERIFY(!f.packet(later));
    QVERIFY(!f.engine->passUnfinished());
    QCOMPARE(f.policy.email.size(), 4);
    QCOMPARE(f.policy.email.at(3).packetId, later);
    QVERIFY(f.policy.email.at(3).body.startsWith(EventTime + RulesFixture::text(f.time(LaterTicks))));
}

// A pass without a break while one is unfinished ends that one first, with
// its time, and only then judges the array at its own: the packet due at the
// second time only is told after the rest of the first pass.
void TestRuleSlices::processRulesFinishesTheUnfinishedPass()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.engine->setSliceBudget(judgedSlots(1));
    f.at(0);
    const qint32 first = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J1"));
    f.at(PassAt - RulesFixture::NoPair2);
    const qint32 dueLater = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J2"));
    f.at(0);
    const qint32 third = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J3"));

    f.at(PassAt);
    f.engine->rulesTick();
    QVERIFY(f.engine->passUnfinished());
    QCOMPARE(f.policy.email.size(), 1);

    f.at(PassAt + 1);
    f.pass();
    QVERIFY(!f.engine->passUnfinished());
    QCOMPARE(f.waiting(), 0);
    QCOMPARE(f.policy.email.size(), 3);
    QList<qint32> told;
    for (const RecordingPolicy::Call &call : f.policy.email)
        told.append(call.packetId);
    QCOMPARE(told, (QList<qint32> { first, third, dueLater }));
    QVERIFY(f.policy.email.at(1).body.startsWith(EventTime + RulesFixture::text(f.time(PassAt + 1))));
}

void TestRuleSlices::fullArrayFinishesThePassFirst_data()
{
    QTest::addColumn<bool>("restDue"); // the slots after the first slice's are due at the pass's time
    QTest::newRow("the rest of the pass frees slots") << true;
    QTest::newRow("the rest frees none: refused") << false;
}

// A record that finds the array full while a pass is unfinished: the rest of
// the pass runs first, and the record is refused only when no slot is free
// after it.
void TestRuleSlices::fullArrayFinishesThePassFirst()
{
    QFETCH(bool, restDue);
    RuleEngineFixture f(NoPairArray::MinSlots);
    QVERIFY(f.isValid());
    f.engine->setSliceBudget(judgedSlots(1));
    f.at(0);
    f.accept(RulesFixture::Fast, QStringLiteral("TYN"), QStringLiteral("J0"));
    f.at(restDue ? 0 : PassAt - 1);
    for (int i = 1; i < NoPairArray::MinSlots; ++i)
        f.accept(RulesFixture::Fast, QStringLiteral("TYN"), QStringLiteral("J%1").arg(i));
    f.at(PassAt);
    f.engine->rulesTick();
    QVERIFY(f.engine->passUnfinished());
    QCOMPARE(f.waiting(), NoPairArray::MinSlots - 1);
    f.accept(RulesFixture::Fast, QStringLiteral("TYN"), QStringLiteral("refill"));
    QCOMPARE(f.waiting(), NoPairArray::MinSlots);
    QVERIFY(f.engine->passUnfinished());

    const qint32 counter = f.sinks.counter;
    const bool taken
        = f.engine->acceptRecord(RulesFixture::Fast, RulesFixture::record(QStringLiteral("TYN"), QStringLiteral("full")));
    flushTurn();
    QCOMPARE(taken, restDue);
    QVERIFY(!f.engine->passUnfinished());
    QCOMPARE(f.outputsLines().contains(RuleEngine::fatalText()), !restDue);
    if (restDue) {
        QCOMPARE(f.waiting(), 2);
        QVERIFY(f.packet(counter));
        QCOMPARE(f.packet(counter)->JobRef, QStringLiteral("full"));
        QCOMPARE(f.packet(counter)->ProcessCode, 0);
    } else {
        QCOMPARE(f.waiting(), NoPairArray::MinSlots);
        QCOMPARE(f.sinks.counter, counter);
    }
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

QTEST_GUILESS_MAIN(TestRuleSlices)
#include "TestRuleSlices.moc"
