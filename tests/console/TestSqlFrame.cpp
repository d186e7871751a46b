/*
 * Checks that the SQL frame and the packet counter box show the state of the hub's stores, that
 * edits reach the SQL store at once, and that Update writes them to the startup table.
 */
#include "WindowFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The SQL frame and the packet counter box show the store's state and change it.
class TestSqlFrame : public QObject
{
    Q_OBJECT

private slots:
    void frameShowsTheStore();
    void editsReachTheStoreAndUpdateStoresThem();
};

void TestSqlFrame::frameShowsTheStore()
{
    WindowFixture f;
    QVERIFY(f.start());
    SqlStore &store = f.hub->parts().sqlStore;
    QCOMPARE(f.control<QLabel>(QStringLiteral("lbSQLState"))->text(), store.stateText());
    QCOMPARE(f.control<QLineEdit>(QStringLiteral("txbInitialCatalog"))->text(), QStringLiteral("ZENTHub"));
    QCOMPARE(f.control<QLineEdit>(QStringLiteral("txbPacketID"))->text(), f.hub->parts().storedPackets.packetIdText());
    f.hub->parts().storedPackets.setPacketCounter(1235);
    // The counter is set and then shown by a separate call, and the box is read after both.
    f.hub->parts().storedPackets.showPacketCounter();
    QCOMPARE(f.control<QLineEdit>(QStringLiteral("txbPacketID"))->text(), f.hub->parts().storedPackets.packetIdText());
    // The comparison above would pass if both texts were stale, so the new number is looked for as
    // well.
    QVERIFY(f.control<QLineEdit>(QStringLiteral("txbPacketID"))->text().contains(QStringLiteral("1235")));
}

void TestSqlFrame::editsReachTheStoreAndUpdateStoresThem()
{
    WindowFixture f;
    QVERIFY(f.start());
    auto *location = f.control<QLineEdit>(QStringLiteral("txbDataSource"));
    // Typed keys are inserted into the text already there, so the box is emptied first.
    location->clear();
    // An apostrophe ends a string literal in SQL, so this path shows that the value survives being
    // stored and read back.
    QTest::keyClicks(location, QStringLiteral("/srv/o'brien.db"));
    QCOMPARE(f.hub->parts().sqlStore.dataSource(), QStringLiteral("/srv/o'brien.db"));
    f.control<QCheckBox>(QStringLiteral("chkSQLEnabled"))->setChecked(true);
    QVERIFY(f.hub->parts().sqlStore.enabledChecked());

    QTest::mouseClick(f.control<QPushButton>(QStringLiteral("cmdUpdateSQL")), Qt::LeftButton);
    ConfigDatabase &config = f.hub->parts().config;
    QCOMPARE(config.getStartUp(false, QStringLiteral("SQLServerLoc"), QString()), QStringLiteral("/srv/o'brien.db"));
    // The check box state is kept as text, so the expected value is the word True.
    QCOMPARE(config.getStartUp(false, QStringLiteral("SQLEnabled"), QString()), QStringLiteral("True"));
    QCOMPARE(f.control<QLabel>(QStringLiteral("lbSQLState"))->text(), f.hub->parts().sqlStore.stateText());
}

QTEST_MAIN(TestSqlFrame)
#include "TestSqlFrame.moc"
