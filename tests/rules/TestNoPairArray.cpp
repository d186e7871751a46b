// The NoPair array's index against a plain scan of its slots: the lowest free
// slot for intake, the partner search, a job's slots for its removal, the
// grid row and the walk over waiting packets, through a long run of intakes
// and removals, at the default size and the largest.

#include "rules/NoPairArray.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <vector>

namespace {

const PacketSource Letters[]
    = { PacketSource::T, PacketSource::C, PacketSource::R, PacketSource(u'X'), PacketSource::None };

int scanFirstFree(const NoPairArray &a)
{
    for (int s = 0; s < a.slotCount(); ++s)
        if (!a[s].InUse)
            return s;
    return -1;
}

bool scanPartner(const NoPairArray &a, int slot, PacketSource letter, quint64 seenBefore)
{
    for (int s = 0; s < a.slotCount(); ++s)
        if (a[s].InUse && a[s].Intake < seenBefore && a[s].Source == letter && a[s].JobRef == a[slot].JobRef)
            return true;
    return false;
}

QList<int> scanJob(const NoPairArray &a, const QString &job, quint64 seenBefore)
{
    QList<int> found;
    for (int s = 0; s < a.slotCount(); ++s)
        if (a[s].InUse && a[s].Intake < seenBefore && a[s].JobRef == job)
            found.append(s);
    return found;
}

QList<int> listOf(const NoPairArray::JobSlots &found)
{
    return QList<int>(found.begin(), found.end());
}

}

class TestNoPairArray : public QObject
{
    Q_OBJECT

private slots:
    void indexAgainstScan_data();
    void indexAgainstScan();
    void fullAndEmpty_data();
    void fullAndEmpty();
};

void TestNoPairArray::indexAgainstScan_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("filled"); // waiting before the mixed run
    QTest::addColumn<int>("jobs"); // job references drawn from
    QTest::addColumn<int>("steps");

    QTest::newRow("1000 slots, half full") << 1000 << 500 << 200 << 4000;
    QTest::newRow("1000 slots, nearly full") << 1000 << 995 << 300 << 4000;
    QTest::newRow("1000 slots, one busy job") << 1000 << 100 << 3 << 3000;
    QTest::newRow("100000 slots, half full") << 100000 << 50000 << 20000 << 1000;
    QTest::newRow("100000 slots, nearly full") << 100000 << 99990 << 30000 << 1000;
    QTest::newRow("4097 slots: a third level") << 4097 << 4090 << 1000 << 3000;
}

void TestNoPairArray::indexAgainstScan()
{
    QFETCH(int, count);
    QFETCH(int, filled);
    QFETCH(int, jobs);
    QFETCH(int, steps);

    NoPairArray a(count);
    QCOMPARE(a.slotCount(), count);
    QCOMPARE(a.size(), count + 1);
    QRandomGenerator random(quint32(count + filled + jobs));

    // expected: the slot a plain scan finds, unless the caller knows it.
    const auto intake = [&](int expected) {
        if (expected == -2)
            expected = scanFirstFree(a);
        const int slot = a.firstFree();
        QCOMPARE(slot, expected);
        if (slot < 0)
            return;
        NoPairEntry &e = a[slot];
        e.InUse = true;
        e.JobRef = QStringLiteral("J%1").arg(random.bounded(jobs));
        e.Source = Letters[random.bounded(5)];
        a.markFilled(slot);
    };
    // Frees a waiting packet, or its whole job as a removal does.
    const auto removal = [&] {
        if (a.waiting() == 0)
            return;
        // The count says some wait: a slot must be in use.
        QVERIFY(a.nextInUse(0) >= 0);
        int slot = -1;
        for (int draws = 0; slot < 0 && draws < 64; ++draws) {
            const int s = int(random.bounded(count));
            slot = a[s].InUse ? s : a.nextInUse(s);
        }
        if (slot < 0)
            slot = a.nextInUse(0);
        if (random.bounded(2)) {
            a.clearNoPairEntry(slot);
            return;
        }
        const QString job = a[slot].JobRef;
        const NoPairArray::JobSlots all = a.jobSlots(job);
        QCOMPARE(listOf(all), scanJob(a, job, ~quint64(0)));
        for (int s : all)
            a.clearNoPairEntry(s);
    };
    const auto check = [&] {
        int waiting = 0;
        int next = a.nextInUse(0);
        for (int s = 0; s < count; ++s) {
            if (!a[s].InUse)
                continue;
            ++waiting;
            QCOMPARE(next, s);
            next = a.nextInUse(s + 1);
        }
        QCOMPARE(next, -1);
        QCOMPARE(a.waiting(), waiting);
        QVERIFY(!a[count].InUse);
        // A pass that began a while ago does not see the packets taken in since.
        const quint64 seenBefore = a.nextIntake() - quint64(random.bounded(50));
        const int samples = count > 10000 ? 3 : 12;
        for (int k = 0; k < samples; ++k) {
            const int s = a.nextInUse(int(random.bounded(count)));
            if (s < 0)
                continue;
            for (const PacketSource letter : Letters) {
                QCOMPARE(a.findPartner(s, letter), scanPartner(a, s, letter, ~quint64(0)));
                QCOMPARE(a.findPartner(s, letter, seenBefore), scanPartner(a, s, letter, seenBefore));
            }
            QCOMPARE(listOf(a.jobSlots(a[s].JobRef, seenBefore)), scanJob(a, a[s].JobRef, seenBefore));
        }
        QCOMPARE(a.firstFree(), scanFirstFree(a));
    };

    // Filled from an empty array: each intake takes the next slot.
    for (int i = 0; i < filled; ++i)
        intake(i);
    QCOMPARE(a.waiting(), filled);
    check();
    for (int step = 0; step < steps; ++step) {
        // Intake a little more often than removal, so the array also runs full.
        if (random.bounded(100) < 55)
            intake(-2);
        else
            removal();
        if (QTest::currentTestFailed())
            return;
        if (step % (count > 10000 ? 50 : 100) == 0)
            check();
    }
    check();
}

// The last slot of every level and the one past the slots that stays free.
void TestNoPairArray::fullAndEmpty_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("100") << 100;
    QTest::newRow("1000") << 1000;
    QTest::newRow("4096") << 4096;
    QTest::newRow("100000") << 100000;
}

void TestNoPairArray::fullAndEmpty()
{
    QFETCH(int, count);
    NoPairArray a(count);
    for (int i = 0; i < count; ++i) {
        const int slot = a.firstFree();
        QCOMPARE(slot, i);
        a[slot].InUse = true;
        a[slot].JobRef = QStringLiteral("same");
        a.markFilled(slot);
    }
    QCOMPARE(a.firstFree(), -1);
    QCOMPARE(a.waiting(), count);
    QCOMPARE(a.jobSlots(QStringLiteral("same")).size(), count);

    // Freed from the top, the lowest free slot is always the one just freed.
    for (int s = count - 1; s >= count - 70 && s >= 0; --s) {
        a.clearNoPairEntry(s);
        QCOMPARE(a.firstFree(), s);
    }
    a.clearNoPairEntry(0);
    QCOMPARE(a.firstFree(), 0);
    QCOMPARE(a.nextInUse(0), 1);

    a.resize(count);
    QCOMPARE(a.waiting(), 0);
    QCOMPARE(a.firstFree(), 0);
    QCOMPARE(a.nextInUse(0), -1);
    QVERIFY(a.jobSlots(QStringLiteral("same")).isEmpty());
}

QTEST_GUILESS_MAIN(TestNoPairArray)
#include "TestNoPairArray.moc"
