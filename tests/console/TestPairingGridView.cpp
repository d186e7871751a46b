/*
 * Feeds two records to the rule engine and checks that the pairing grid, the array size box and
 * the packet counter box follow as the array fills and empties again.
 */
#include "WindowFixture.h"
#include "util/FlushTurn.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

// fgdPairing and the two boxes above it follow the rule engine's array.
class TestPairingGridView : public QObject
{
    Q_OBJECT

private slots:
    void gridFollowsTheArray();
};

void TestPairingGridView::gridFollowsTheArray()
{
    WindowFixture f;
    QVERIFY(f.start());
    auto *grid = f.control<QTableView>(QStringLiteral("fgdPairing"));
    QVERIFY(grid && grid->model());
    QCOMPARE(grid->model()->rowCount(), 0);
    QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("MsgID"));
    auto *size = f.control<QLineEdit>(QStringLiteral("txbArraySize"));
    QCOMPARE(size->text(), QStringLiteral("0"));

    f.hub->parts().serverLinks.at(0).Description = QStringLiteral("A");
    // Read before the records go in: the first row must carry this number, and the counter box
    // must show one more after both.
    const int id = f.hub->parts().storedPackets.packetCounter();
    f.hub->parts().rules.acceptRecord(0, QStringLiteral("0|1|2|3|4|CYN|6|7|J1|"));
    // Differs from the first record only in the sixth field, RYN for CYN, which the second row
    // shows as R.
    f.hub->parts().rules.acceptRecord(0, QStringLiteral("0|1|2|3|4|RYN|6|7|J1|"));
    flushTurn();
    QCOMPARE(grid->model()->rowCount(), 2);
    QCOMPARE(grid->model()->data(grid->model()->index(0, 0)).toString(), QString::number(id));
    QCOMPARE(grid->model()->data(grid->model()->index(1, 2)).toString(), QStringLiteral("R"));
    QCOMPARE(size->text(), QStringLiteral("2"));
    QCOMPARE(f.control<QLineEdit>(QStringLiteral("txbPacketID"))->text(), QString::number(id + 1));

    // After 60 seconds on the fixture's clock, processRules() is expected to clear both entries.
    f.clock.advanceSeconds(60);
    f.hub->parts().rules.processRules();
    flushTurn();
    QCOMPARE(grid->model()->rowCount(), 0);
    QCOMPARE(size->text(), QStringLiteral("0"));
}

QTEST_MAIN(TestPairingGridView)
#include "TestPairingGridView.moc"
