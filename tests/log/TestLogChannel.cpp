/*
 * Drives one LogChannel with a hand-moved clock and checks what its list shows, when a pause ends
 * and which lines are lost when too many pile up. A line travels in two steps: queueLine puts it
 * into a ring, and showLogLine moves the waiting lines onto the list, newest first, unless the
 * channel is paused. Each test starts with a fresh channel at 14:05:09, and time passes only when
 * a test advances the clock.
 */
#include "base/Clock.h"
#include "log/LogChannel.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

QStringList numbered(int from, int to)
{
    QStringList lines;
    for (int i = from; i < to; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    return lines;
}

QStringList newestFirst(QStringList lines)
{
    std::reverse(lines.begin(), lines.end());
    return lines;
}

} // namespace

class TestLogChannel : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void runningChannelShowsAtOnceNewestOnTop();
    void clickPauseTogglesCaptionAndPauseUntil();
    void pausedLinesShowWhenResumed();
    void pauseResumesByItselfAfterPauseUntil();
    void pauseUntilMovedByReRead();
    void ringOverflowWhilePaused_data();
    void ringOverflowWhilePaused();
    void listKeepsNewestThousand();

private:
    void queue(const QStringList &lines);

    // The channel is built on this clock, so the clock is declared first and destroyed last.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<LogChannel> m_channel;
};

void TestLogChannel::init()
{
    m_clock = std::make_unique<ManualClock>(QDateTime(QDate(2024, 2, 3), QTime(14, 5, 9)));
    m_channel = std::make_unique<LogChannel>(QStringLiteral("System"), *m_clock);
}

void TestLogChannel::queue(const QStringList &lines)
{
    // Showing after every line keeps the ring of a running channel empty. While the channel is
    // paused the same calls leave the lines waiting.
    for (const QString &line : lines) {
        m_channel->queueLine(line);
        m_channel->showLogLine();
    }
}

void TestLogChannel::runningChannelShowsAtOnceNewestOnTop()
{
    QSignalSpy inserted(m_channel.get(), &LogChannel::lineInserted);
    queue(numbered(0, 3));
    QCOMPARE(m_channel->lines(), newestFirst(numbered(0, 3)));
    QCOMPARE(inserted.size(), 3);
    QCOMPARE(inserted.last().first().toString(), QStringLiteral("line 2"));
    // Equal indexes mean that nothing waits in the ring.
    QCOMPARE(m_channel->readIndex(), m_channel->writeIndex());
}

void TestLogChannel::clickPauseTogglesCaptionAndPauseUntil()
{
    QSignalSpy paused(m_channel.get(), &LogChannel::pausedChanged);
    QSignalSpy caption(m_channel.get(), &LogChannel::pauseCaptionChanged);
    m_channel->setPausePeriod(30);
    QVERIFY(!m_channel->isPaused());
    QCOMPARE(m_channel->pauseCaption(), QStringLiteral("Pause"));

    m_channel->clickPause();
    QVERIFY(m_channel->isPaused());
    QCOMPARE(m_channel->pauseCaption(), QStringLiteral("Cont"));
    QCOMPARE(m_channel->pauseUntil(), m_clock->now().addSecs(30));
    QCOMPARE(caption.last().first().toString(), QStringLiteral("Cont"));

    // Resuming leaves PauseUntil as it was.
    m_clock->advanceSeconds(5);
    m_channel->clickPause();
    QVERIFY(!m_channel->isPaused());
    QCOMPARE(m_channel->pauseCaption(), QStringLiteral("Pause"));
    // Five seconds have passed, so 25 seconds from now is the same instant that the first click
    // set.
    QCOMPARE(m_channel->pauseUntil(), m_clock->now().addSecs(25));
    QCOMPARE(paused.size(), 2);

    // The property writes the same way a click does.
    QVERIFY(m_channel->setProperty("paused", true));
    QCOMPARE(m_channel->property("pauseCaption").toString(), QStringLiteral("Cont"));
    QCOMPARE(m_channel->pauseUntil(), m_clock->now().addSecs(30));
    // Setting the state it already has emits nothing: the count stays at 3, from two clicks and
    // one property write.
    m_channel->setPaused(true);
    QCOMPARE(paused.size(), 3);
}

void TestLogChannel::pausedLinesShowWhenResumed()
{
    queue({QStringLiteral("before")});
    m_channel->clickPause();
    queue(numbered(0, 5));
    QCOMPARE(m_channel->lines(), QStringList{QStringLiteral("before")});

    m_channel->clickPause();
    // One call moves all five waiting lines, not just one.
    m_channel->showLogLine();
    QCOMPARE(m_channel->lines(), newestFirst(numbered(0, 5)) << QStringLiteral("before"));
}

void TestLogChannel::pauseResumesByItselfAfterPauseUntil()
{
    m_channel->setPausePeriod(30);
    m_channel->clickPause();
    queue(numbered(0, 2));

    // Not before PauseUntil has passed.
    m_clock->advanceSeconds(30);
    m_channel->showLogLine();
    QVERIFY(m_channel->isPaused());

    // At 30 seconds the pause still held, because PauseUntil must be strictly past; second 31 ends
    // it.
    m_clock->advanceSeconds(1);
    m_channel->showLogLine();
    QVERIFY(!m_channel->isPaused());
    QCOMPARE(m_channel->pauseCaption(), QStringLiteral("Pause"));
    QVERIFY(m_channel->lines().isEmpty()); // the queued lines follow on the next showing

    m_channel->showLogLine();
    QCOMPARE(m_channel->lines(), newestFirst(numbered(0, 2)));
}

void TestLogChannel::pauseUntilMovedByReRead()
{
    m_channel->clickPause();
    m_channel->setPauseUntil(m_clock->now().addSecs(60));
    m_clock->advanceSeconds(45);
    m_channel->showLogLine();
    QVERIFY(m_channel->isPaused());
    // 45 + 16 = 61 seconds, one past the moved limit of 60.
    m_clock->advanceSeconds(16);
    m_channel->showLogLine();
    QVERIFY(!m_channel->isPaused());
}

void TestLogChannel::ringOverflowWhilePaused_data()
{
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("shown");

    QTest::newRow("1000 fit") << 1000 << 1000;
    QTest::newRow("1001 show none") << 1001 << 0;
    QTest::newRow("1005 show newest 4") << 1005 << 4;
    QTest::newRow("2003 show newest 1") << 2003 << 1;
}

void TestLogChannel::ringOverflowWhilePaused()
{
    QFETCH(int, written);
    QFETCH(int, shown);

    m_channel->clickPause();
    queue(numbered(0, written));
    m_channel->clickPause();
    m_channel->showLogLine();
    QCOMPARE(m_channel->lines(), newestFirst(numbered(written - shown, written)));
    QCOMPARE(m_channel->writeIndex(), written % LogChannel::RingSize);
}

void TestLogChannel::listKeepsNewestThousand()
{
    QSignalSpy removed(m_channel.get(), &LogChannel::lastLineRemoved);
    queue(numbered(0, 1003));
    QCOMPARE(m_channel->lines().size(), 1000);
    QCOMPARE(m_channel->lines().first(), QStringLiteral("line 1002"));
    QCOMPARE(m_channel->lines().last(), QStringLiteral("line 3"));
    QCOMPARE(removed.size(), 3);
}

QTEST_GUILESS_MAIN(TestLogChannel)
#include "TestLogChannel.moc"
