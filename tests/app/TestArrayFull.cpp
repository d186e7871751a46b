// A whole hub whose array is full: the record it cannot take is refused on the
// wire, not acknowledged and lost.

#include "LoopbackHub.h"

#include "base/ErrorNumbers.h"
#include "rules/NoPairArray.h"
#include "rules/RuleEngine.h"

#include <QSignalSpy>

namespace {

const QString Depot = QStringLiteral("Depot");

// Unknown-source packets leave the array at their NoPair1 time.
QByteArray waitingRecord(int n)
{
    return zentRecord("XNN", QByteArray("J" + QByteArray::number(n)).constData());
}

int count(const QStringList &lines, const QString &part)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.contains(part) ? 1 : 0;
    return n;
}

} // namespace

class TestArrayFull : public QObject
{
    Q_OBJECT

private slots:
    void recordBeyondTheArrayIsRejected_data();
    void recordBeyondTheArrayIsRejected();
};

void TestArrayFull::recordBeyondTheArrayIsRejected_data()
{
    QTest::addColumn<bool>("withRow");
    QTest::newRow("ErrorCodes has 207") << true;
    // A file made before the row existed drops the event, as for any number without a row.
    QTest::newRow("ErrorCodes without 207") << false;
}

void TestArrayFull::recordBeyondTheArrayIsRejected()
{
    QFETCH(bool, withRow);
    LoopbackHub f;
    Peer &peer = f.addServer(Depot, { .store = QStringLiteral("N"), .noPair1 = 2 });
    if (!withRow)
        QVERIFY(f.files.exec(QStringLiteral("DELETE FROM ErrorCodes WHERE ErrorNumber = 207"), {}));
    QVERIFY(f.start());
    QSignalSpy raised(&f.hub->parts().errors, &ErrorEvents::errorRaised);

    // Fill every slot, a hundred records to an arrival.
    f.at(0);
    const int size = NoPairArray::Used; // every slot the rules use
    for (int n = 0; n < size; n += 100) {
        QByteArray arrival;
        for (int k = n; k < n + 100 && k < size; ++k)
            arrival += '\x02' + waitingRecord(k) + '\x03';
        peer.send(arrival);
    }
    QVERIFY(peer.waitForReceived(3 * size));
    QCOMPARE(peer.received(), AckBytes.repeated(size));
    QCOMPARE(f.waiting(), size);
    QCOMPARE(count(f.outputsLines(), RuleEngine::fatalText()), 0);

    // One more: the reject frame in place of the acknowledgement.
    peer.clearReceived();
    peer.send('\x02' + waitingRecord(size) + '\x03');
    QVERIFY(peer.waitForReceived(3));
    LoopbackHub::settle();
    QCOMPARE(peer.received(), RejectBytes);
    QCOMPARE(f.waiting(), size);
    QCOMPARE(
        count(f.outputsLines(), QStringLiteral("System: FATAL  NoPairArray exceeded array size. Losing records")), 1);
    const QStringList system = f.systemLines();
    const int eventLines = count(system, QStringLiteral("Socket [Depot ]    AcceptRecord"));
    const int detailLines = count(system, QStringLiteral("   NoPairArray full"));
    if (withRow) {
        QCOMPARE(eventLines, 1);
        QCOMPARE(detailLines, 1);
        QCOMPARE(raised.count(), 1);
        QCOMPARE(raised.at(0).at(0).toString(), Depot);
        QCOMPARE(raised.at(0).at(1).toInt(), ErrorNumber::ArrayFull);
        QCOMPARE(raised.at(0).at(2).toString(), QStringLiteral("NoPairArray full"));
    } else {
        QCOMPARE(eventLines, 0);
        QCOMPARE(detailLines, 0);
        QCOMPARE(raised.count(), 0);
    }
    QCOMPARE(f.hub->parts().serverLinks.at(f.serverIndex(Depot)).LinkState, ServerLinkState::Connected);

    // Once the packets leave the array the next record is taken and acknowledged.
    f.at(3);
    f.rulesTick();
    QCOMPARE(f.waiting(), 0);
    peer.clearReceived();
    QVERIFY(f.deliver(Depot, waitingRecord(size + 1)));
    QCOMPARE(peer.received(), AckBytes);
    QCOMPARE(f.waiting(), 1);
    QCOMPARE(count(f.outputsLines(), RuleEngine::fatalText()), 1);
    // The refused record took no packet number.
    const NoPairEntry &taken = f.hub->parts().rules.noPairArray()[0];
    QVERIFY(taken.InUse);
    QCOMPARE(taken.JobRef, QStringLiteral("J%1").arg(size + 1));
    QCOMPARE(taken.PacketID, size + 1);
}

QTEST_GUILESS_MAIN(TestArrayFull)
#include "TestArrayFull.moc"
