// Records taken into the NoPair array: the field cutting, the slot and its
// fields, the full array, the packet numbers, and the pairing grid over it.

#include "rules/NoPairKeyCases.h"
#include "rules/RuleEngineFixture.h"
#include "rules/RulesFixture.h"

#include "base/GridColour.h"
#include "rules/RecordFields.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>

// Drives the rule engine with records made of fields split by '|', and checks the array slots, the
// packet counter and the pairing grid afterwards. Each test builds its own fixture, so no slot,
// number or clock reading passes from one test to the next. A typical path sets the fixture's
// clock with at(), hands a record to the engine, then runs a rule pass that may free slots whose
// periods have run out. The order matters: a packet's periods run from the clock value at its
// intake, so the clock is set before the record and moved on before the pass. Limits and times
// read at start-up are given to the fixture when it is built.
class TestRuleIntake : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so
    // the two names must change together.
    void cutting_data();
    void cutting();
    void intakeFillsTheSlot();
    void shortRecordAfterFullOne();
    void periodsAtIntake();
    void fullArrayRefusesRecords();
    void numbersFromTheStore();
    void numbersWithoutTheStore();
    void numbersWrap();
    void pairingGrid();
    void noPair2FromStartUp_data();
    void noPair2FromStartUp();
    void noPairSlotsFromStartUp_data();
    void noPairSlotsFromStartUp();
    void fullArrayOfNoPairSlots();
};

// A field counts only once a separator closes it, and at most nine are cut. The cut column holds
// that number, so "a|" gives 1 and "abc" gives 0.
void TestRuleIntake::cutting_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<int>("cut");
    QTest::addColumn<QString>("field5");
    QTest::addColumn<QString>("field8");

    QTest::newRow("ten fields") << "a|b|c|d|e|TYN|g|h|J1|j" << 9 << "TYN"
                                << "J1";
    QTest::newRow("ninth separator last closes field 8") << "a|b|c|d|e|TYN|g|h|J1|" << 9 << "TYN"
                                                         << "J1";
    // Eight separators close fields 0 to 7. J1 stands in the place of field 8 but is never closed,
    // so it reads as empty.
    QTest::newRow("nine fields, no ninth separator") << "a|b|c|d|e|TYN|g|h|J1" << 8 << "TYN"
                                                     << "";
    QTest::newRow("no separator") << "abc" << 0 << ""
                                  << "";
    QTest::newRow("empty record") << "" << 0 << ""
                                  << "";
    QTest::newRow("a separator alone") << "|" << 1 << ""
                                       << "";
    QTest::newRow("last separator closes field 0") << "a|" << 1 << ""
                                                   << "";
    // This record has eleven separators, yet the cut stays at 9: fields 0 to 8 are kept and "9"
    // and "10" are left alone.
    QTest::newRow("nothing after the ninth is cut") << "0|1|2|3|4|5|6|7|8|9|10|" << 9 << "5"
                                                    << "8";
    // Eight separators come before J2, so it is still field 8. Skipping empty fields would move it
    // to field 0.
    QTest::newRow("empty fields keep their places") << "||||||||J2|" << 9 << ""
                                                    << "J2";
    // A field 5 shorter than three characters comes back as it is, neither padded nor dropped.
    QTest::newRow("short field 5") << "a|b|c|d|e|T|g|h|J3|" << 9 << "T"
                                   << "J3";
}

void TestRuleIntake::cutting()
{
    QFETCH(QString, record);
    QFETCH(int, cut);
    QFETCH(QString, field5);
    QFETCH(QString, field8);

    const RecordFields fields(record);
    QCOMPARE(fields.cut(), cut);
    QCOMPARE(fields.text(5), field5);
    QCOMPARE(fields.text(8), field8);
    // The table has no column for field 0, so the row whose only closed field is that one is
    // checked here.
    if (record == QStringLiteral("a|"))
        QCOMPARE(fields.text(0), QStringLiteral("a"));
}

void TestRuleIntake::intakeFillsTheSlot()
{
    RulesFixture f;
    QVERIFY(f.isValid());
    f.parts().storedPackets.setPacketCounter(57);
    // The spy has to be attached before the record goes in, or the change it counts would already
    // be over.
    QSignalSpy packetIds(&f.pairingGrid(), &PairingGridModel::txbPacketIDChanged);
    const QString record = QStringLiteral("a|b|c|d|e|TYN|g|h|J1|j");
    f.at(4);
    f.engine->acceptRecord(RulesFixture::Negative, record);
    flushTurn();

    const NoPairEntry &e = f.engine->noPairArray()[0];
    QVERIFY(e.InUse);
    QCOMPARE(e.OriginalRecord, record);
    QCOMPARE(e.JobRef, QStringLiteral("J1"));
    // The three letters of field 5 are spread over three fields: TYN gives Source T, Paired Y and
    // TEnable N. Field 8 gives the job, J1.
    QCOMPARE(e.Source, PacketSource::T);
    QCOMPARE(e.Paired, PacketFlag::Y);
    QCOMPARE(e.TEnable, PacketFlag::N);
    QCOMPARE(e.Site, QStringLiteral("D Negative"));
    QCOMPARE(e.Store, QStringLiteral("Y"));
    // The packet takes the counter's value as it stood, 57, and the counter then moves on to 58
    // for the next one.
    QCOMPARE(e.PacketID, 57);
    QCOMPARE(e.ProcessCode, 0);
    QCOMPARE(e.SentSeconds, 0);
    QCOMPARE(e.arrivalTime(), f.time(4));
    QCOMPARE(f.pairingGrid().slotOfRow(0), 0);
    QCOMPARE(f.parts().storedPackets.packetCounter(), 58);
    // The box shows the number the packet took.
    QCOMPARE(f.pairingGrid().txbPacketID(), QStringLiteral("57"));
    QCOMPARE(packetIds.size(), 1);

    CellGridModel &servers = f.parts().linkStatus.serverStatus();
    // Link rows in this grid are shifted by one, hence the + 1. The cell joins the job, the field
    // 5 letters and the packet number.
    QCOMPARE(servers.text(RulesFixture::Negative + 1, 2), QStringLiteral("J1 TYN 57"));
    QCOMPARE(servers.colour(RulesFixture::Negative + 1, 2), GridColour::ofStatusCode(ColourCode::Green));

    // A second record of the same job from another link has a slot and number of its own.
    f.engine->acceptRecord(RulesFixture::Fast, record);
    flushTurn();
    QCOMPARE(f.engine->noPairArray()[1].JobRef, QStringLiteral("J1"));
    QCOMPARE(f.engine->noPairArray()[1].PacketID, 58);
    QCOMPARE(f.engine->noPairArray()[1].Site, QStringLiteral("A Fast"));
    QCOMPARE(f.pairingGrid().txbArraySize(), QStringLiteral("2"));
}

void TestRuleIntake::shortRecordAfterFullOne()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.engine->acceptRecord(RulesFixture::Fast, QStringLiteral("a|b|c|d|e|TYN|g|h|J1|j"));
    f.engine->acceptRecord(RulesFixture::Fast, QStringLiteral("x|y|z"));
    f.engine->acceptRecord(RulesFixture::Fast, QStringLiteral("no separator"));
    // Both records are too short to reach field 5 or 8, but each still takes a slot. The full
    // record sent first would expose values carried over from one intake to the next, such as J1
    // or T turning up here.
    for (int slot : { 1, 2 }) {
        const NoPairEntry &e = f.engine->noPairArray()[slot];
        QVERIFY(e.InUse);
        QCOMPARE(e.JobRef, QString());
        QCOMPARE(e.Source, PacketSource::None);
        QCOMPARE(e.Paired, PacketFlag::None);
        QCOMPARE(e.TEnable, PacketFlag::None);
    }
    QCOMPARE(f.engine->noPairArray()[2].OriginalRecord, QStringLiteral("no separator"));
}

// Deadlines are fixed at intake: the link's NoPair1 (a negative one counts as
// 2 seconds) and the NoPair2 time in force then.
void TestRuleIntake::periodsAtIntake()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.at(0);
    const qint32 negative = f.accept(RulesFixture::Negative, QStringLiteral("TYY"), QStringLiteral("J1"));
    // The change comes between the two intakes, so the first packet must keep the old time while
    // the second gets 30.
    f.engine->setNoPair2Seconds(30);
    const qint32 later = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J2"));
    // packet() yields null for a packet that is gone, so both pointers are checked before they are
    // read.
    QVERIFY(f.packet(negative) && f.packet(later));
    QCOMPARE(f.packet(negative)->NoPair1Period, 2);
    QCOMPARE(f.packet(negative)->NoPair2Period, RulesFixture::NoPair2);
    QCOMPARE(f.packet(later)->NoPair2Period, 30);

    // Three seconds is past the negative link's period of 2. The stage is marked done, but this
    // TYY packet keeps waiting for its NoPair2 time.
    f.at(3);
    f.pass();
    QVERIFY(f.packet(negative));
    QVERIFY(f.packet(negative)->NoPair1Done);
    // Both packets arrived at second 0. One second past the fixture's NoPair2 time only the first
    // is due; the second stays until its own 30 seconds are over. This needs the fixture's time to
    // be well below 30.
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    QVERIFY(!f.packet(negative));
    QVERIFY(f.packet(later));
    f.at(31);
    f.pass();
    QVERIFY(!f.packet(later));
}

void TestRuleIntake::fullArrayRefusesRecords()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    for (int i = 0; i < NoPairArray::Used; ++i)
        f.accept(RulesFixture::Fast, QStringLiteral("TYN"), QStringLiteral("J%1").arg(i));
    // Read after the array is filled, so that the comparison below shows a refused record uses up
    // no number.
    const qint32 counter = f.sinks.counter;
    // Filling the last usable slot is not an error; the fatal line belongs to the record after it.
    QVERIFY(!f.outputsLines().contains(RuleEngine::fatalText()));

    f.accept(RulesFixture::Slow, QStringLiteral("TYY"), QStringLiteral("lost"));
    QVERIFY(!f.outputsLines().isEmpty());
    QCOMPARE(f.outputsLines().last(), QStringLiteral("System: FATAL  NoPairArray exceeded array size. Losing records"));
    QCOMPARE(f.sinks.counter, counter);
    // Index Used lies just past the usable slots, and a refused record must not end up there.
    QVERIFY(!f.engine->noPairArray()[NoPairArray::Used].InUse);
    QCOMPARE(f.waiting(), NoPairArray::Used);
    QCOMPARE(f.pairingGrid().txbArraySize(), QStringLiteral("1000"));
    // The refused record did not reach the server status grid.
    QVERIFY(!f.serverStatus(RulesFixture::Slow).first.contains(QStringLiteral("lost")));

    // Once a slot is free again, records are taken.
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    f.accept(RulesFixture::Slow, QStringLiteral("TYY"), QStringLiteral("taken"));
    QCOMPARE(f.engine->noPairArray()[0].JobRef, QStringLiteral("taken"));
}

// With the store up, a packet taken into an empty array continues from the
// highest PacketID stored.
void TestRuleIntake::numbersFromTheStore()
{
    RulesFixture f;
    QVERIFY(f.isValid());
    QVERIFY(f.probe()->exec(QStringLiteral("INSERT INTO ZENT000Data (PacketID) VALUES (1234)")));
    f.parts().storedPackets.setPacketCounter(5);
    // accept() gives back 5, the counter as set above, although the slot gets 1234 + 1 = 1235.
    // Here its result can't be used to look the packet up.
    QCOMPARE(f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J1")), 5);
    QCOMPARE(f.engine->noPairArray()[0].PacketID, 1235);
    // While packets wait the store is not asked again.
    QVERIFY(f.probe()->exec(QStringLiteral("INSERT INTO ZENT000Data (PacketID) VALUES (5000)")));
    f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J2"));
    QCOMPARE(f.engine->noPairArray()[1].PacketID, 1236);
    // Idle again: the next number follows the store's highest.
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    QCOMPARE(f.waiting(), 0);
    // The counter is already 5001 once the pass has emptied the array, before another record
    // arrives.
    QCOMPARE(f.parts().storedPackets.packetCounter(), 5001);
}

// Without a store the hub starts at 1 and, when the array empties, goes on
// counting instead of giving numbers a second time.
void TestRuleIntake::numbersWithoutTheStore()
{
    RulesFixture f(StoreSetup { StoreSetup::None, {}, {} });
    QVERIFY(f.isValid());
    QCOMPARE(f.parts().storedPackets.packetCounter(), 1);
    QCOMPARE(f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J1")), 1);
    QCOMPARE(f.engine->noPairArray()[0].PacketID, 1);
    f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J2"));
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    QCOMPARE(f.waiting(), 0);
    f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J3"));
    // J1 and J2 took 1 and 2. J3 reuses slot 0 but gets number 3, so slot and number are
    // independent.
    QCOMPARE(f.engine->noPairArray()[0].PacketID, 3);
}

void TestRuleIntake::numbersWrap()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    // The counter starts at the largest qint32. That number is still given out, and the next is 1,
    // so numbers never turn zero or negative here.
    f.sinks.counter = std::numeric_limits<qint32>::max();
    f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J1"));
    f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J2"));
    QCOMPARE(f.engine->noPairArray()[0].PacketID, std::numeric_limits<qint32>::max());
    QCOMPARE(f.engine->noPairArray()[1].PacketID, 1);
    QCOMPARE(f.sinks.counter, 2);
}

// The grid follows the array in slot order with one reset per change and no
// cell signals; its rows are each packet's GridRow.
void TestRuleIntake::pairingGrid()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    PairingGridModel &grid = f.pairingGrid();
    QCOMPARE(grid.columnCount(), 5);
    QStringList headings;
    for (int c = 0; c < grid.columnCount(); ++c)
        headings.append(grid.headerData(c, Qt::Horizontal).toString());
    QCOMPARE(headings,
        (QStringList { QStringLiteral("PK_ID"), QStringLiteral("MsgID"), QStringLiteral("Source"),
            QStringLiteral("Paired"), QStringLiteral("TEnable") }));
    QCOMPARE(grid.rowCount(), 0);
    QCOMPARE(grid.txbArraySize(), QStringLiteral("0"));

    QSignalSpy resets(&grid, &QAbstractItemModel::modelReset);
    QSignalSpy cells(&grid, &QAbstractItemModel::dataChanged);
    QSignalSpy sizes(&grid, &PairingGridModel::txbArraySizeChanged);
    f.at(0);
    f.accept(RulesFixture::Fast, QStringLiteral("CYN"), QStringLiteral("J1"));
    QCOMPARE(resets.size(), 1);
    f.accept(RulesFixture::Slow, QStringLiteral("XNY"), QStringLiteral("J2"));
    f.accept(RulesFixture::Slow, QStringLiteral("TYY"), QStringLiteral("J3"));
    QCOMPARE(resets.size(), 3);
    QCOMPARE(sizes.size(), 3);
    QCOMPARE(grid.rowCount(), 3);
    // Reads a row through data(), the way a view would, so the texts compared are the ones shown.
    const auto row = [&grid](int r) {
        QStringList texts;
        for (int c = 0; c < grid.columnCount(); ++c)
            texts.append(grid.data(grid.index(r, c)).toString());
        return texts;
    };
    QCOMPARE(row(1),
        (QStringList { QStringLiteral("2"), QStringLiteral("J2"), QStringLiteral("X"), QStringLiteral("N"),
            QStringLiteral("Y") }));

    // A pass that frees nothing leaves the grid alone.
    f.at(1);
    f.pass();
    QCOMPARE(resets.size(), 3);
    // Nor does a NoPair1 stage that frees nothing.
    f.at(RulesFixture::FastNoPair1 + 1);
    f.pass();
    QCOMPARE(resets.size(), 3);
    // This moment lies past NoPair2 but before the slow link's NoPair1, so the slow packets can't
    // have been freed by their NoPair1 stage.
    f.at(RulesFixture::SlowNoPair1 - 50);
    f.pass(); // NoPair2 frees J1, J2 and J3
    QCOMPARE(grid.rowCount(), 0);
    QCOMPARE(grid.txbArraySize(), QStringLiteral("0"));
    // The number of resets in a pass that frees several packets is left open; only that there was
    // at least one more is checked.
    QVERIFY(resets.size() > 3);
    QCOMPARE(cells.size(), 0);

    // A second engine is used because the first has been emptied. Here only J2, an X packet on the
    // fast link, goes at the NoPair1 stage: J1 is a T packet, and J3 is on the slow link.
    RuleEngineFixture g;
    QVERIFY(g.isValid());
    g.at(0);
    g.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J1"));
    g.accept(RulesFixture::Fast, QStringLiteral("XYY"), QStringLiteral("J2"));
    g.accept(RulesFixture::Slow, QStringLiteral("RYY"), QStringLiteral("J3"));
    g.at(RulesFixture::FastNoPair1 + 1);
    g.pass();
    PairingGridModel &other = g.pairingGrid();
    QCOMPARE(other.rowCount(), 2);
    // Slot 1 was freed: the rows show slots 0 and 2.
    QCOMPARE(other.slotOfRow(0), 0);
    // Row 1 shows slot 2, so a row number must go through slotOfRow() before it is used as an
    // array index.
    QCOMPARE(other.slotOfRow(1), 2);
    QCOMPARE(other.data(other.index(1, 1)).toString(), QStringLiteral("J3"));
}

void TestRuleIntake::noPair2FromStartUp_data()
{
    // The helper's columns must be called value and seconds, because the test fetches them by name
    // and type.
    noPair2Cases();
}

// The rule sets' start-up stage reads the NoPair2 time (the hub's own: TestRulesInHub).
void TestRuleIntake::noPair2FromStartUp()
{
    QFETCH(QString, value);
    QFETCH(int, seconds);

    // The key is passed in while the fixture is built, since it is read at start-up and not on
    // later passes.
    RulesFixture f(StoreSetup { StoreSetup::None, {}, {} }, { { QStringLiteral("NoPair2"), value } });
    QVERIFY(f.isValid());
    QCOMPARE(f.engine->noPair2Seconds(), seconds);
}

void TestRuleIntake::noPairSlotsFromStartUp_data()
{
    noPairSlotsCases();
}

// Read at the rule sets' start-up stage; the array has that many slots and
// one more that stays free (the hub's own: TestRulesInHub).
void TestRuleIntake::noPairSlotsFromStartUp()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    QFETCH(QString, line);

    QList<std::pair<QString, QString>> keys;
    // An empty value stands for a key that is absent, not for a key set to an empty text.
    if (!value.isEmpty())
        keys.append({ QStringLiteral("NoPairSlots"), value });
    RulesFixture f(StoreSetup { StoreSetup::None, {}, {} }, keys);
    QVERIFY(f.isValid());
    QCOMPARE(f.engine->noPairSlots(), expected);
    QCOMPARE(f.engine->noPairArray().size(), expected + 1);
    // An empty line means that nothing may mention the key at all, so a part of a line is searched
    // for. Otherwise one whole line must match exactly, and the lines found are printed on
    // failure.
    if (line.isEmpty())
        QVERIFY(f.systemLines().filter(QStringLiteral("NoPairSlots")).isEmpty());
    else
        QVERIFY2(f.systemLines().contains(line), qPrintable(f.systemLines().join(QLatin1Char('\n'))));
}

// An engine started with NoPairSlots 5000 takes 5000 waiting records and
// refuses the next.
void TestRuleIntake::fullArrayOfNoPairSlots()
{
    RulesFixture f(
        StoreSetup { StoreSetup::None, {}, {} }, { { QStringLiteral("NoPairSlots"), QStringLiteral("5000") } });
    QVERIFY(f.isValid());
    // The engine is called directly because acceptRecord() tells by its result whether the record
    // was taken, which is checked for every record here.
    RuleEngine &rules = *f.engine;
    f.at(0);
    for (int i = 0; i < 5000; ++i)
        QVERIFY(
            rules.acceptRecord(RulesFixture::Fast, RulesFixture::record(QStringLiteral("TYN"), QString::number(i))));
    QVERIFY(!f.outputsLines().contains(RuleEngine::fatalText()));
    QCOMPARE(f.pairingGrid().txbArraySize(), QStringLiteral("5000"));
    const qint32 counter = f.parts().storedPackets.packetCounter();

    QVERIFY(
        !rules.acceptRecord(RulesFixture::Slow, RulesFixture::record(QStringLiteral("TYY"), QStringLiteral("lost"))));
    QVERIFY(!f.outputsLines().isEmpty());
    QCOMPARE(f.outputsLines().last(), RuleEngine::fatalText());
    QCOMPARE(f.parts().storedPackets.packetCounter(), counter);
    QCOMPARE(rules.noPairArray().waiting(), 5000);
    // Slots 0 to 4999 are in use; index 5000 is the extra slot and must stay free.
    QVERIFY(!rules.noPairArray()[5000].InUse);
    QCOMPARE(f.pairingGrid().rowCount(), 5000);
    // Jobs were named by their loop index, so the last row showing 4999 proves that the whole
    // array reached the grid in slot order.
    QCOMPARE(f.pairingGrid().data(f.pairingGrid().index(4999, 1)).toString(), QStringLiteral("4999"));

    // A freed slot takes the next record.
    f.at(RulesFixture::NoPair2 + 1);
    // All the records arrived at second 0, so this single pass frees the 5000 slots together.
    rules.processRules();
    QCOMPARE(rules.noPairArray().waiting(), 0);
    QVERIFY(
        rules.acceptRecord(RulesFixture::Slow, RulesFixture::record(QStringLiteral("TYY"), QStringLiteral("taken"))));
}

// The tests run with a core application and no display. The moc file is included below because the
// Q_OBJECT class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestRuleIntake)
#include "TestRuleIntake.moc"
