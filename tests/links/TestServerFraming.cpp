/*
 * Feeds byte arrivals to ServerFraming::frame and compares the actions it appends with an expected
 * list of words. The frame function keeps no state that these tests don't hand it: the waiting
 * bytes and the discarding flag are passed in by reference and must be carried from one arrival to
 * the next. One table covers normal framing, split frames and dropped text; a second covers frames
 * that outgrow MaxPending. Two further tests check the cut of the log line and that record bytes
 * pass through unchanged.
 */
#include "links/ServerFraming.h"

#include <QTest>

using ServerFraming::Action;
using ServerFraming::Step;

namespace {

// Frames written with '<' for STX and '>' for ETX.
QByteArray framed(const QByteArray &text)
{
    // Each '<' and '>' in the text is translated, so a body holding these characters as data must
    // be added outside this call. Bytes that are already STX or ETX pass through, so framing a
    // text twice does no harm.
    QByteArray bytes = text;
    bytes.replace('<', '\x02').replace('>', '\x03');
    return bytes;
}

// Actions written as words: "log:<text>", "rec:text", "heard", "ack", "reject", "hb", "overflow".
QStringList words(const QList<Action> &actions)
{
    // Only Log and Record show their text. For the other steps the text is ignored, so a
    // comparison of words says nothing about it.
    QStringList out;
    for (const Action &a : actions) {
        QByteArray text = a.text;
        text.replace('\x02', '<').replace('\x03', '>');
        switch (a.step) {
        case Step::Log:
            out << QStringLiteral("log:") + QString::fromLatin1(text);
            break;
        case Step::Record:
            out << QStringLiteral("rec:") + QString::fromLatin1(text);
            break;
        case Step::Heard:
            out << QStringLiteral("heard");
            break;
        case Step::SendAck:
            out << QStringLiteral("ack");
            break;
        case Step::SendReject:
            out << QStringLiteral("reject");
            break;
        case Step::HeartbeatRxd:
            out << QStringLiteral("hb");
            break;
        case Step::Overflow:
            out << QStringLiteral("overflow");
            break;
        }
    }
    return out;
}

// The expected actions as one text, words separated by blanks.
QStringList w(const char *text)
{
    // The split is at blanks, so expected texts with a blank inside can't be written this way. An
    // empty record is still a word of its own: "rec:" is not an empty part and is kept.
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList recordOf(const char *text)
{
    // The four actions of a record that is the last thing in the buffer: recordOf("ab") gives
    // log:<ab>, rec:ab, heard, ack. If more bytes follow the frame, the log word is longer and the
    // row must spell it out.
    const QString t = QString::fromLatin1(text);
    return { QStringLiteral("log:<") + t + QStringLiteral(">"), QStringLiteral("rec:") + t, QStringLiteral("heard"),
        QStringLiteral("ack") };
}

} // namespace

// Qt Test runs the private slots in order. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once for each row.
class TestServerFraming : public QObject
{
    Q_OBJECT

private slots:
    void arrivals_data();
    void arrivals();
    void logLineIsCutAfter1024Characters();
    void everyByteValueSurvivesInARecord();
    void longWaitingFrameIsDroppedThenDiscardedUpToNextStx_data();
    void longWaitingFrameIsDroppedThenDiscardedUpToNextStx();
};

void TestServerFraming::arrivals_data()
{
    QTest::addColumn<QByteArrayList>("arrivals");
    QTest::addColumn<QStringList>("actions"); // all arrivals' actions, in order
    QTest::addColumn<QByteArray>("pending"); // RxBuffer afterwards

    const QStringList none;
    QTest::newRow("lone heartbeat") << QByteArrayList { "<H>" } << w("ack heard hb") << QByteArray();
    // A rejected frame gives no "heard", unlike the upper-case heartbeat above, yet "hb" still
    // follows.
    QTest::newRow("lower-case heartbeat alone is rejected")
        << QByteArrayList { "<h>" } << w("reject hb") << QByteArray();
    QTest::newRow("one-letter record is rejected, never handed on")
        << QByteArrayList { "<X>" } << w("reject hb") << QByteArray();
    QTest::newRow("one record") << QByteArrayList { "<ab>" } << recordOf("ab") << QByteArray();
    // The log action shows all that is left in the buffer, not just the frame being handled, so
    // the first line holds both frames and the second only <cd>.
    QTest::newRow("two records in one arrival")
        << QByteArrayList { "<ab><cd>" } << w("log:<ab><cd> rec:ab heard ack log:<cd> rec:cd heard ack")
        << QByteArray();
    QTest::newRow("STX ETX is an empty record") << QByteArrayList { "<>" } << recordOf("") << QByteArray();
    // With nothing waiting, an arrival must begin with STX. The frame later in the same arrival is
    // not searched for, unlike after an overflow.
    QTest::newRow("CR before STX drops the arrival") << QByteArrayList { "\r<ab>" } << none << QByteArray();
    QTest::newRow("text after a frame drops the rest")
        << QByteArrayList { "<ab>x<cd>" } << w("log:<ab>x<cd> rec:ab heard ack") << QByteArray();
    // The first H has bytes behind it, so it is logged, heard and acknowledged but not recorded.
    // The second is alone in the buffer and takes the heartbeat path, which has no log action and
    // acknowledges before "heard".
    QTest::newRow("heartbeat twice: a record H, then a lone heartbeat")
        << QByteArrayList { "<H><H>" } << w("log:<H><H> heard ack ack heard hb") << QByteArray();
    QTest::newRow("h inside a longer arrival is not handed on")
        << QByteArrayList { "<h><ab>" } << w("log:<h><ab> heard ack log:<ab> rec:ab heard ack") << QByteArray();
    QTest::newRow("second STX stays inside the record")
        << QByteArrayList { "<a<b>" } << w("log:<a<b> rec:a<b heard ack") << QByteArray();
    QTest::newRow("STX ETX x: complete frame, third character not ETX")
        << QByteArrayList { "<>x" } << w("log:<>x rec: heard ack") << QByteArray();

    QTest::newRow("frame split over two arrivals")
        << QByteArrayList { "<abc", "def>" } << recordOf("abcdef") << QByteArray();
    QTest::newRow("STX a b waits, then c ETX") << QByteArrayList { "<ab", "c>" } << recordOf("abc") << QByteArray();
    QTest::newRow("frame split over three arrivals")
        << QByteArrayList { "<a", "b", "c>" } << recordOf("abc") << QByteArray();
    // The heartbeat is recognised in the joined buffer, not in the single arrival: "<H" waits, and
    // ">" makes it <H>.
    QTest::newRow("heartbeat split completes as a heartbeat")
        << QByteArrayList { "<H", ">" } << w("ack heard hb") << QByteArray();
    QTest::newRow("record, then the start of the next")
        << QByteArrayList { "<ab><c", "d>" } << w("log:<ab><c rec:ab heard ack log:<cd> rec:cd heard ack")
        << QByteArray();
    QTest::newRow("waiting frame keeps a later STX inside")
        << QByteArrayList { "<ab", "<cd>" } << recordOf("ab<cd") << QByteArray();
    QTest::newRow("lone STX waits") << QByteArrayList { "<" } << none << framed("<");
    QTest::newRow("incomplete tail waits after a record")
        << QByteArrayList { "<ab><cd" } << w("log:<ab><cd rec:ab heard ack") << framed("<cd");
    QTest::newRow("text without STX is dropped, nothing waits") << QByteArrayList { "abc>" } << none << QByteArray();
    QTest::newRow("empty arrival") << QByteArrayList { "" } << none << QByteArray();
    // The dropped "\rab" must leave nothing in the buffer; otherwise the good frame would be
    // appended to it and dropped as well.
    QTest::newRow("a new arrival after a dropped one starts afresh")
        << QByteArrayList { "\rab", "<ab>" } << recordOf("ab") << QByteArray();
}

void TestServerFraming::arrivals()
{
    QFETCH(QByteArrayList, arrivals);
    QFETCH(QStringList, actions);
    QFETCH(QByteArray, pending);

    // Buffer, flag and action list live across all arrivals of a row, so a frame begun in one
    // arrival can end in the next.
    QByteArray buffer;
    bool discarding = false;
    QList<Action> out;
    for (const QByteArray &arrival : std::as_const(arrivals))
        ServerFraming::frame(buffer, discarding, framed(arrival), out);
    QCOMPARE(words(out), actions);
    QCOMPARE(buffer, pending);
    QVERIFY(!discarding);
}

void TestServerFraming::logLineIsCutAfter1024Characters()
{
    const QByteArray body(3000, 'x');
    QByteArray buffer;
    bool discarding = false;
    QList<Action> out;
    // The body is added outside framed(). Two records of four actions each give eight; index 4 is
    // the log action of the second.
    ServerFraming::frame(buffer, discarding, framed("<") + body + framed("><ab>"), out);
    QCOMPARE(out.size(), 8);
    QCOMPARE(out.at(0).step, Step::Log);
    // STX counts towards the 1024 characters, which leaves room for 1023 of the body before the
    // dots.
    QCOMPARE(out.at(0).text, framed("<") + QByteArray(1023, 'x') + "...");
    // The record itself is whole.
    QCOMPARE(out.at(1).text, body);
    // The second frame's line shows only what remains: short lines stay whole.
    QCOMPARE(out.at(4).text, framed("<ab>"));

    // Both sides of the limit: 1024 characters stay whole, 1025 lose one and gain the dots.
    QCOMPARE(ServerFraming::shown(QByteArray(1024, 'y'), 0), QByteArray(1024, 'y'));
    QCOMPARE(ServerFraming::shown(QByteArray(1025, 'y'), 0), QByteArray(1024, 'y') + "...");
}

void TestServerFraming::everyByteValueSurvivesInARecord()
{
    QByteArray body;
    for (int b = 0; b < 256; ++b) {
        // ETX would end the frame early. STX may stay, since inside a frame it is data. The body
        // also holds the plain '<' and '>', so it must not go through framed().
        if (b != 0x03)
            body.append(static_cast<char>(b));
    }
    QByteArray buffer;
    bool discarding = false;
    QList<Action> out;
    ServerFraming::frame(buffer, discarding, framed("<") + body + framed(">"), out);
    QCOMPARE(out.size(), 4);
    QCOMPARE(out.at(1).step, Step::Record);
    QCOMPARE(out.at(1).text, body);
}

void TestServerFraming::longWaitingFrameIsDroppedThenDiscardedUpToNextStx_data()
{
    QTest::addColumn<QByteArrayList>("arrivals");
    QTest::addColumn<QStringList>("actions");

    const QByteArray limit = framed("<") + QByteArray(ServerFraming::MaxPending - 1, 'a'); // 64 KiB exactly
    // The limit waits because it fits exactly; "b" makes it one byte too long. The frame is
    // dropped, and discarding skips "junk" and ends at the STX of <cd>.
    QTest::newRow("64 KiB waits, one byte more is dropped")
        << QByteArrayList { limit, "b", "junk<cd>" } << (w("overflow") + recordOf("cd"));
    // The ETX is not counted against the limit: 65536 bytes wait, the ETX comes on top, and the
    // record has 65535 characters.
    QTest::newRow("at 64 KiB the ETX still completes the frame")
        << QByteArrayList { limit, ">" }
        << (QStringList { QStringLiteral("log:<") + QString(1023, QLatin1Char('a')) + QStringLiteral("..."),
                QStringLiteral("rec:") + QString(ServerFraming::MaxPending - 1, QLatin1Char('a')) }
               + w("heard ack"));
    // An ETX does not end the discarding: "zzz>" and "still>" vanish without an action, and only
    // the STX in the last arrival starts a frame.
    QTest::newRow("a megabyte in one arrival, then arrivals without STX")
        << QByteArrayList { framed("<") + QByteArray(1 << 20, 'm'), "zzz>", "still>", "x<ok>" }
        << (w("overflow") + recordOf("ok"));
    QTest::newRow("the next STX may follow in the same arrival as the junk")
        << QByteArrayList { framed("<") + QByteArray(70000, 'm'), "tail><H>" } << w("overflow ack heard hb");
    // The bound is on the frame, however TCP cuts it.
    const QByteArray big = framed("<") + QByteArray(100 * 1024, 'f') + framed(">junk<ok>");
    // The frame is complete within the arrival and is dropped all the same, because its size
    // decides and not whether it had to wait.
    QTest::newRow("a 100 KiB frame whole") << QByteArrayList { big } << (w("overflow") + recordOf("ok"));
    // The first 40000 bytes fit and wait; the overflow comes with the second arrival. In the next
    // row 70000 bytes already exceed the limit, so the rest arrives while discarding. The actions
    // must be the same.
    QTest::newRow("a 100 KiB frame as 40000 and the rest")
        << QByteArrayList { big.left(40000), big.mid(40000) } << (w("overflow") + recordOf("ok"));
    QTest::newRow("a 100 KiB frame as 70000 and the rest")
        << QByteArrayList { big.left(70000), big.mid(70000) } << (w("overflow") + recordOf("ok"));
}

void TestServerFraming::longWaitingFrameIsDroppedThenDiscardedUpToNextStx()
{
    QFETCH(QByteArrayList, arrivals);
    QFETCH(QStringList, actions);

    QByteArray buffer;
    bool discarding = false;
    QList<Action> out;
    for (const QByteArray &arrival : std::as_const(arrivals)) {
        ServerFraming::frame(buffer, discarding, framed(arrival), out);
        // Checked after each arrival, since the buffer must keep to the bound while a frame is
        // still incomplete, not just at the end.
        QVERIFY(buffer.size() <= ServerFraming::MaxPending);
    }
    QCOMPARE(words(out), actions);
    QVERIFY(buffer.isEmpty());
    QVERIFY(!discarding);
}

QTEST_GUILESS_MAIN(TestServerFraming)
#include "TestServerFraming.moc"
