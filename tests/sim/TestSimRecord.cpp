/*
 * Checks the text format of simulator records and the cutting of a byte stream into frames. A
 * sample record is written with text(), split the way the hub would split it, and parsed back, so
 * writer, hub rules and parser are held to one layout. Altered copies of a good record must be
 * refused by parse. FrameReader is fed pieces that break in the middle of frames and must keep its
 * state between calls until clear().
 */
#include "sim/FrameReader.h"
#include "sim/SimRecord.h"

#include <QTest>

namespace {

// The fields as the hub's intake cuts them: the texts before the first nine
// separators, where a separator in the last position closes its field too.
QStringList hubFields(const QString &record)
{
    QStringList fields;
    qsizetype start = 0;
    // Stops after nine fields, so text behind the ninth separator is ignored. For "a|b" the loop
    // yields "a" alone, since no separator closes "b".
    for (qsizetype i = 0; i < record.size() && fields.size() < 9; ++i)
        if (record.at(i) == QLatin1Char('|')) {
            fields.append(record.mid(start, i - start));
            start = i + 1;
        }
    // Padding to nine lets callers index up to 8 even for a short text; the missing fields read as
    // empty.
    while (fields.size() < 9)
        fields.append(QString());
    return fields;
}

// Builds a record with a fixed run, call, server and stamp, leaving the source and the two flags
// to the caller.
SimRecord sample(QChar source, bool paired, bool tEnable)
{
    SimRecord record;
    record.runId = QStringLiteral("r0042");
    record.call = 1234;
    record.source = source;
    record.paired = paired;
    record.tEnable = tEnable;
    record.server = 4;
    record.stamp = QStringLiteral("2026-12-18 17:30:00");
    // The id is derived from run, call and source, so it must be set from the same values as the
    // fields; foreignTextsAreNotRecords shows that parse refuses an id that disagrees.
    record.id = SimRecord::recordId(record.runId, record.call, source);
    return record;
}

}

class TestSimRecord : public QObject
{
    Q_OBJECT
private slots:
    void fieldsTheRulesRead_data();
    void fieldsTheRulesRead();
    void foreignTextsAreNotRecords_data();
    void foreignTextsAreNotRecords();
    void framesAcrossReads();
};

// The flags field is the source letter followed by Y or N for paired and then for tEnable. The
// mixed rows, TYN and RNY, would catch the two being swapped.
void TestSimRecord::fieldsTheRulesRead_data()
{
    QTest::addColumn<QChar>("source");
    QTest::addColumn<bool>("paired");
    QTest::addColumn<bool>("tEnable");
    QTest::addColumn<QString>("flags");
    QTest::newRow("paired C") << QChar(QLatin1Char('C')) << true << true << QStringLiteral("CYY");
    QTest::newRow("unpaired C, T disabled") << QChar(QLatin1Char('C')) << false << false << QStringLiteral("CNN");
    QTest::newRow("T") << QChar(QLatin1Char('T')) << true << false << QStringLiteral("TYN");
    QTest::newRow("R") << QChar(QLatin1Char('R')) << false << true << QStringLiteral("RNY");
}

void TestSimRecord::fieldsTheRulesRead()
{
    QFETCH(QChar, source);
    QFETCH(bool, paired);
    QFETCH(bool, tEnable);
    QFETCH(QString, flags);
    const SimRecord record = sample(source, paired, tEnable);
    const QString text = record.text();
    const QStringList fields = hubFields(text);
    QCOMPARE(fields.at(5), flags);
    // The job reference pads the call to six digits, so call 1234 of run r0042 becomes
    // Jr0042-001234.
    QCOMPARE(fields.at(8), QStringLiteral("Jr0042-001234"));
    QCOMPARE(fields.at(0), record.id);
    // Nothing in a record may end a frame or be read as a heartbeat or reject.
    QVERIFY(!text.contains(QChar(0x03)) && !text.contains(QChar(0x02)));
    QVERIFY(text.size() > 3);
    // The store's columns hold 255 characters.
    for (const QString &field : text.split(QLatin1Char('|')))
        QVERIFY(field.size() <= 255);

    // Parses the text back and compares field by field, so that a failure names the field that was
    // lost.
    SimRecord back;
    QVERIFY(SimRecord::parse(text, &back));
    QCOMPARE(back.id, record.id);
    QCOMPARE(back.runId, record.runId);
    QCOMPARE(back.call, record.call);
    QCOMPARE(back.source, record.source);
    QCOMPARE(back.paired, paired);
    QCOMPARE(back.tEnable, tEnable);
    QCOMPARE(back.server, record.server);
    // Writing the parsed record again must give the same text, which also covers what the field
    // checks above leave out, such as the stamp.
    QCOMPARE(back.text(), text);
}

void TestSimRecord::foreignTextsAreNotRecords_data()
{
    QTest::addColumn<QString>("text");
    const QString good = sample(QLatin1Char('C'), true, true).text();
    QStringList fields = good.split(QLatin1Char('|'));
    // Returns the good text with one field replaced. It works on a copy, so each row differs from
    // a valid record in one place.
    const auto with = [&fields](int index, const QString &value) {
        QStringList changed = fields;
        changed[index] = value;
        return changed.join(QLatin1Char('|'));
    };
    QTest::newRow("empty") << QString();
    QTest::newRow("heartbeat") << QStringLiteral("H");
    // Keeps the first nine parts, enough for hubFields but not for parse, which wants the exact
    // number.
    QTest::newRow("a field short") << QStringList(fields.mid(0, 9)).join(QLatin1Char('|'));
    QTest::newRow("a field more") << good + QStringLiteral("|x");
    QTest::newRow("another tag") << with(1, QStringLiteral("ZZZ"));
    QTest::newRow("flags of two letters") << with(5, QStringLiteral("CY"));
    // The id names call 1235 while the other fields still belong to call 1234: well formed alone,
    // but inconsistent within the record.
    QTest::newRow("id of another call") << with(0, SimRecord::recordId(QStringLiteral("r0042"), 1235, QLatin1Char('C')));
    QTest::newRow("id of another source") << with(0, SimRecord::recordId(QStringLiteral("r0042"), 1234, QLatin1Char('R')));
    QTest::newRow("job of another call") << with(8, SimRecord::jobRef(QStringLiteral("r0042"), 1));
}

void TestSimRecord::foreignTextsAreNotRecords()
{
    QFETCH(QString, text);
    SimRecord record;
    QVERIFY(!SimRecord::parse(text, &record));
}

void TestSimRecord::framesAcrossReads()
{
    FrameReader reader;
    // The literal is split after \x02 because a hex escape takes in all hex digits that follow,
    // and a and b are hex digits. The frame has no end byte yet, so nothing is returned.
    QCOMPARE(reader.feed(QByteArrayLiteral("\r\n\x02" "ab")), QList<QByteArray>{});
    // One read finishes "abc", brings an empty frame and "H", and opens a frame with "d". An empty
    // frame is returned too, not skipped.
    QCOMPARE(reader.feed(QByteArrayLiteral("c\x03\x02\x03\x02H\x03" "x\x02" "d")),
             (QList<QByteArray>{QByteArrayLiteral("abc"), QByteArray(), QByteArrayLiteral("H")}));
    // Bytes outside a frame are counted across calls: the carriage return and line feed of the
    // first read and the x of the second.
    QCOMPARE(reader.strayBytes(), qint64(3));
    QCOMPARE(reader.feed(QByteArrayLiteral("\x03")), QList<QByteArray>{QByteArrayLiteral("d")});
    // A new connection starts clean: half a frame of the old one is gone.
    reader.feed(QByteArrayLiteral("\x02half"));
    reader.clear();
    // After clear() the reader is outside a frame, so "rest" and its end byte yield nothing, and
    // reading resumes at the next start byte.
    QCOMPARE(reader.feed(QByteArrayLiteral("rest\x03\x02ok\x03")), QList<QByteArray>{QByteArrayLiteral("ok")});
}

QTEST_GUILESS_MAIN(TestSimRecord)
#include "TestSimRecord.moc"
