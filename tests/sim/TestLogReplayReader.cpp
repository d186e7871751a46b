/*
 * Writes a hub log with the program's own framing, manual clock and log class, then reads it back
 * and checks what the reader makes of it. HubLog turns each call into log lines and returns their
 * numbers, so expected results rest on numbers counted while writing. One test takes a single file
 * with whole, cut and malformed lines; the other takes several files given out of time order. The
 * clock must be set before the lines that are to bear the new time, and the log closed before it
 * is read.
 */
#include "base/Clock.h"
#include "links/ServerFraming.h"
#include "log/LogClass.h"
#include "sim/LogReplayReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QDateTime at(int h, int mi, int s)
{
    return QDateTime(QDate(2027, 1, 2), QTime(h, mi, s));
}

// Writes a log file as the hub does: its header, then one line per call in
// the channels' form (time, tab, word, tab, message) with CR LF.
class HubLog final
{
public:
    explicit HubLog(const QString &dir, const QDateTime &start)
        : m_clock(start)
        , m_log(m_clock)
    {
        // Every line brings its own time text, so the log's own date, time and ident are switched
        // off and the line stands in the file as it was passed in.
        m_log.setShowDate(false);
        m_log.setShowTime(false);
        m_log.setShowIdent(false);
        m_log.connect(dir, QStringLiteral("HUB"));
        // add() counts on from here, so the first line added is number 7. A header of another
        // length would shift every line number the tests expect.
        m_lines = 6; // the header
    }

    void setTime(const QDateTime &t) { m_clock.set(t); }
    int started()
    {
        return add(m_clock.dateTimeText() + QStringLiteral("\t********************** ZENTHub Application  V1.0 (64) has started."));
    }
    int channel(const QString &word, const QString &message)
    {
        return add(m_clock.dateTimeText() + QLatin1Char('\t') + word + QLatin1Char('\t') + message);
    }
    // The "Data from" lines of one arrival on a link, as the link writes them; the line numbers.
    QList<int> arrival(const QString &site, const QByteArray &bytes)
    {
        // Runs the bytes through the hub's framing and writes a line only for the actions that ask
        // for a log entry, so the list is empty while a record is still incomplete. The framing
        // state is shared by all sites: a record begun for one site must be finished before bytes
        // of another are passed in.
        QList<ServerFraming::Action> actions;
        ServerFraming::frame(m_pending, m_discarding, bytes, actions);
        QList<int> lines;
        for (const ServerFraming::Action &action : std::as_const(actions))
            if (action.step == ServerFraming::Step::Log)
                lines << channel(QStringLiteral("Servers"), QStringLiteral("System: Data from ") + site
                                                                + QStringLiteral(" --> ") + QString::fromLatin1(action.text));
        return lines;
    }
    int add(const QString &line)
    {
        m_log.addLog(line);
        return ++m_lines;
    }
    QString path() const { return m_log.fileFullPath(); }
    void close()
    {
        // The tests open the file by its path right after this, so what the log still holds has to
        // be written out before the file is let go.
        m_log.flush();
        m_log.disconnect();
    }

private:
    // Declared before the log because members are built in this order and the log is constructed
    // on the clock.
    ManualClock m_clock;
    LogClass m_log;
    // Carried from one arrival to the next, which lets a record split over two calls come out as
    // one.
    QByteArray m_pending;
    bool m_discarding = false;
    int m_lines = 0;
};

QByteArray framed(const QByteArray &record)
{
    return '\x02' + record + '\x03';
}

}

// The log's lines read back as the hub wrote them, from its own framing and
// log file: every record of an arrival of several frames, the records the
// arrival line shows cut, and lines that are not whole.
class TestLogReplayReader : public QObject
{
    Q_OBJECT
private slots:
    void readsTheLinesTheHubWrites();
    void takesBackUpsInTimeOrder();
};

void TestLogReplayReader::readsTheLinesTheHubWrites()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    HubLog hub(dir.path(), at(10, 0, 0));
    const int startLine = hub.started();
    const QByteArray first = "1|S|0|t|SIM01|TYY|n|c|J1|END";
    const QByteArray second = "2|S|0|t|SIM02|CYY|n|c|J1|END";
    const QByteArray third = "3|S|0|t|SIM02|RYY|n|c|J1|END";
    // The byte E9 is outside ASCII; it comes back unchanged only if writing and reading both treat
    // the text as Latin-1.
    const QByteArray latin = "4|S|0|t|SIM01|TYY|n|caf\xe9|J2|END";
    const QByteArray split = "5|S|0|t|SIM01|CYY|n|c|J2|END";
    const QByteArray longRecord = "6|S|0|t|SIM01|CYY|n|" + QByteArray(2000, 'x') + "|J3|END";
    const QByteArray beforeLong = "7|S|0|t|SIM01|TYY|n|c|J3|END";
    const QList<int> one = hub.arrival(QStringLiteral("SIM01"), framed(first));
    hub.setTime(at(10, 0, 1));
    // One arrival: a record, a heartbeat and a record give a line per frame, each showing the rest.
    const QList<int> three = hub.arrival(QStringLiteral("SIM02"), framed(second) + framed("H") + framed(third));
    QCOMPARE(three.size(), 3);
    const QList<int> accented = hub.arrival(QStringLiteral("SIM01"), framed(latin));
    // A record over two arrivals is logged once, when its ETX comes.
    QVERIFY(hub.arrival(QStringLiteral("SIM01"), '\x02' + split.left(10)).isEmpty());
    const QList<int> joined = hub.arrival(QStringLiteral("SIM01"), split.mid(10) + '\x03');
    hub.setTime(at(10, 0, 2));
    // The line shows the first 1024 characters: enough for a short record before a long one, not for the long one.
    const QList<int> cut = hub.arrival(QStringLiteral("SIM01"), framed(beforeLong) + framed(longRecord));
    QCOMPARE(cut.size(), 2);
    // The output's name holds a single space itself, so only the two spaces after it can mark
    // where the record begins.
    const int forward = hub.channel(QStringLiteral("Outputs"),
                                    QStringLiteral("System: Send data to OUT 1  ") + QString::fromLatin1(second));
    // The name follows "to" without a space, and the reader is expected to return just OUT02.
    hub.channel(QStringLiteral("Outputs"), QStringLiteral("System: Failed to send packet toOUT02"));
    // The literal is split after \x02 because a hex escape takes in every hex digit that follows:
    // written in one piece, the 8 would become part of the escape.
    const int halfLine = hub.channel(QStringLiteral("Servers"), QStringLiteral("System: Data from SIM01 --> \x02") + QStringLiteral("8|S|0|t|SI"));
    // Goes through add() and not channel(), so no time is put in front, yet the line still counts
    // in the numbering.
    const int noTime = hub.add(QStringLiteral("System: Data from SIM01 --> \x02") + QString::fromLatin1(first) + QStringLiteral("\x03"));
    const int noGap = hub.channel(QStringLiteral("Outputs"), QStringLiteral("System: Send data to OUT01"));
    // Neither an arrival, a forward nor a failure. The list sizes checked below show that such a
    // line is passed over and not counted as unreadable.
    hub.channel(QStringLiteral("System"), QStringLiteral("System: Data to nowhere"));
    hub.close();

    ReplayLog log;
    QString error;
    QVERIFY2(LogReplayReader::read({hub.path()}, &log, &error), qPrintable(error));
    QVERIFY(log.startsWithHubStart);
    QCOMPARE(log.hubStarts, QList<qint64>{at(10, 0, 0).toSecsSinceEpoch()});
    QCOMPARE(log.firstSecond, at(10, 0, 0).toSecsSinceEpoch());
    QCOMPARE(log.lastSecond, at(10, 0, 2).toSecsSinceEpoch());
    QCOMPARE(startLine, 7);

    struct Expected
    {
        QString site;
        QByteArray record;
        int line;
        QDateTime time;
    };
    const QList<Expected> expected{
        {QStringLiteral("SIM01"), first, one.at(0), at(10, 0, 0)},
        {QStringLiteral("SIM02"), second, three.at(0), at(10, 0, 1)},
        {QStringLiteral("SIM02"), third, three.at(2), at(10, 0, 1)},
        {QStringLiteral("SIM01"), latin, accented.at(0), at(10, 0, 1)},
        {QStringLiteral("SIM01"), split, joined.at(0), at(10, 0, 1)},
        {QStringLiteral("SIM01"), beforeLong, cut.at(0), at(10, 0, 2)},
    };
    // A failed QCOMPARE leaves the test function, so checking the size first keeps the loop from
    // indexing past the end.
    QCOMPARE(log.arrivals.size(), expected.size());
    for (qsizetype k = 0; k < expected.size(); ++k) {
        const LoggedArrival &arrival = log.arrivals.at(k);
        QCOMPARE(arrival.site, expected.at(k).site);
        // Sent again as the hub took it in: the same bytes.
        QCOMPARE(arrival.record.toLatin1(), expected.at(k).record);
        QCOMPARE(arrival.line, expected.at(k).line);
        QCOMPARE(arrival.second, expected.at(k).time.toSecsSinceEpoch());
    }
    QCOMPARE(log.forwards.size(), 1);
    QCOMPARE(log.forwards.at(0).output, QStringLiteral("OUT 1"));
    QCOMPARE(log.forwards.at(0).record.toLatin1(), second);
    QCOMPARE(log.forwards.at(0).line, forward);
    QCOMPARE(log.failures.size(), 1);
    QCOMPARE(log.failures.at(0).output, QStringLiteral("OUT02"));

    // Counted and named by line, never guessed.
    const QList<QPair<int, QString>> unreadable{
        {cut.at(1), QStringLiteral("the record is longer than the 1024 characters the line shows")},
        {halfLine, QStringLiteral("the line ends before the ETX of its record")},
        {noTime, QStringLiteral("no time at the start of the line")},
        {noGap, QStringLiteral("no two spaces between the output and the record")},
    };
    QCOMPARE(log.unreadable.size(), unreadable.size());
    for (qsizetype k = 0; k < unreadable.size(); ++k) {
        QCOMPARE(log.unreadable.at(k).line, unreadable.at(k).first);
        QCOMPARE(log.unreadable.at(k).reason, unreadable.at(k).second);
    }
    // The first argument is the index of the file within the log, here the only one.
    QCOMPARE(log.where(0, halfLine), QStringLiteral("ZENT_HUB.log line %1").arg(halfLine));
}

void TestLogReplayReader::takesBackUpsInTimeOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Writes a log spanning five seconds, from its start to the back up line. Each goes to a
    // directory of its own, because the file name does not depend on the arguments and the logs
    // would otherwise share one file.
    const auto write = [&dir](const QString &name, const QDateTime &start, const QByteArray &record, bool hubStart) {
        const QString sub = dir.filePath(name);
        QDir().mkpath(sub);
        HubLog hub(sub, start);
        if (hubStart)
            hub.started();
        hub.arrival(QStringLiteral("SIM01"), framed(record));
        hub.setTime(start.addSecs(5));
        hub.channel(QStringLiteral("System"), QStringLiteral("System: Next back up time is 2027-01-03 03:01:00"));
        hub.close();
        return hub.path();
    };
    const QString older = write(QStringLiteral("a"), at(3, 0, 0), "old|J1|", true);
    const QString newer = write(QStringLiteral("b"), at(3, 0, 5), "new|J2|", false);
    ReplayLog log;
    QString error;
    // Passed newest first to show that the reader sorts by time. The older log ends at 3:00:05,
    // the very second the newer one begins, and that is accepted.
    QVERIFY2(LogReplayReader::read({newer, older}, &log, &error), qPrintable(error));
    QCOMPARE(log.files, (QStringList{older, newer}));
    QCOMPARE(log.arrivals.size(), 2);
    QCOMPARE(log.arrivals.at(0).record, QStringLiteral("old|J1|"));
    // The index refers to the sorted list of files, not to the order in which they were passed.
    QCOMPARE(log.arrivals.at(0).file, 0);
    QCOMPARE(log.arrivals.at(1).record, QStringLiteral("new|J2|"));
    QCOMPARE(log.arrivals.at(1).file, 1);
    QVERIFY(log.startsWithHubStart);
    QCOMPARE(log.lastSecond, at(3, 0, 10).toSecsSinceEpoch());

    // Begins at 3:00:02, inside the older log's span of 3:00:00 to 3:00:05, so the order of the
    // lines could not be told and the read has to fail.
    const QString overlapping = write(QStringLiteral("c"), at(3, 0, 2), "mid|J3|", false);
    QVERIFY(!LogReplayReader::read({older, overlapping}, &log, &error));
    QVERIFY2(error.contains(QStringLiteral("overlap")), qPrintable(error));
    QVERIFY(!LogReplayReader::read({dir.filePath(QStringLiteral("none.log"))}, &log, &error));
}

QTEST_GUILESS_MAIN(TestLogReplayReader)
#include "TestLogReplayReader.moc"
