/*
 * Compares the bytes of frames with literals and checks how received bodies and client text are
 * classified. A frame here is STX (0x02), the body unchanged, then ETX (0x03). The checks come in
 * pairs: a slot ending in _data fills a table, and Qt Test runs the slot of the same name once per
 * row, reading the columns back by name with QFETCH.
 */
#include "links/Wire.h"

#include <QTest>

// The exact bytes of every frame the hub writes, written out here by hand:
// the servers and the dispatch clients depend on them byte for byte.
class TestWire : public QObject
{
    Q_OBJECT

private slots:
    void framesHaveTheirExactBytes_data();
    void framesHaveTheirExactBytes();
    void heartbeatBodies_data();
    void heartbeatBodies();
    void clientTextIsReadAsTheAcknowledgementOnlyWhenExact_data();
    void clientTextIsReadAsTheAcknowledgementOnlyWhenExact();
};

void TestWire::framesHaveTheirExactBytes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("acknowledgement") << Wire::ackFrame() << QByteArray("\x02\x06\x03", 3);
    QTest::newRow("reject") << Wire::rejectFrame() << QByteArray("\x02\x0F\x03", 3);
    QTest::newRow("heartbeat") << Wire::heartbeatFrame() << QByteArray("\x02H\x03", 3);
    // The literal is cut after \x02 because C is a hex digit: in one piece, \x02C would be read as
    // the single byte 0x2C and the STX would be lost.
    QTest::newRow("record") << Wire::frame("C|2024-06-03 10:00:00|0123|J42|")
                            << QByteArray("\x02"
                                          "C|2024-06-03 10:00:00|0123|J42|\x03");
    // Cut for the same reason, since a is a hex digit too. 0xE9 0xFF is not valid UTF-8, so a
    // detour through UTF-8 text would change these bytes.
    QTest::newRow("Latin-1 record, bytes kept") << Wire::frame("a|\xe9\xff|J1")
                                                << QByteArray("\x02"
                                                              "a|\xe9\xff|J1\x03");
    QTest::newRow("empty body") << Wire::frame(QByteArrayView()) << QByteArray("\x02\x03", 2);
    // A body may hold STX, NUL and ETX unescaped: three bytes in, five out. The explicit lengths
    // matter, because without them QByteArray would stop at the NUL.
    QTest::newRow("body is sent as it is")
        << Wire::frame(QByteArray("\x02\x00\x03", 3)) << QByteArray("\x02\x02\x00\x03\x03", 5);
}

void TestWire::framesHaveTheirExactBytes()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, bytes);
    QCOMPARE(frame, bytes);
}

void TestWire::heartbeatBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("heartbeat");
    QTest::newRow("H") << QByteArray("H") << true;
    QTest::newRow("h") << QByteArray("h") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("HH") << QByteArray("HH") << false;
    QTest::newRow("acknowledgement") << QByteArray("\x06") << false;
    QTest::newRow("record") << QByteArray("H|x|J1") << false;
}

void TestWire::heartbeatBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, heartbeat);
    QCOMPARE(Wire::isHeartbeat(QByteArrayView(body)), heartbeat);
    // Both overloads must agree. fromLatin1 turns each byte into the one character of the same
    // value, so 0x06 stays 0x06.
    QCOMPARE(Wire::isHeartbeat(QStringView(QString::fromLatin1(body))), heartbeat);
}

void TestWire::clientTextIsReadAsTheAcknowledgementOnlyWhenExact_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("frame");
    QTest::addColumn<bool>("acknowledgement");
    QTest::newRow("acknowledgement") << QByteArray("\x02\x06\x03") << true << true;
    QTest::newRow("reject") << QByteArray("\x02\x0F\x03") << true << false;
    QTest::newRow("heartbeat") << QByteArray("\x02H\x03") << true << false;
    // Starting a frame and being the acknowledgement are separate questions: this text opens with
    // STX, but its six characters are not the exact three.
    QTest::newRow("two acknowledgements") << QByteArray("\x02\x06\x03\x02\x06\x03") << true << false;
    QTest::newRow("without ETX") << QByteArray("\x02\x06") << true << false;
    QTest::newRow("ACK without STX") << QByteArray("\x06\x06\x03") << false << false;
    QTest::newRow("empty") << QByteArray() << false << false;
}

void TestWire::clientTextIsReadAsTheAcknowledgementOnlyWhenExact()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, frame);
    QFETCH(bool, acknowledgement);
    const QString read = QString::fromLatin1(text);
    QCOMPARE(Wire::startsFrame(read), frame);
    QCOMPARE(Wire::isAckFrame(read), acknowledgement);
}

QTEST_GUILESS_MAIN(TestWire)
#include "TestWire.moc"
