/*
 * Drives LogChannels through start-up, logging, pausing, scheduled back-ups and the re-reading of
 * settings, and compares what reaches the channel lists, the log file and the StartUp keys. Every
 * test, and every data row, gets a new fixture, a manual clock stopped at 2024-02-03 10:00:00 and
 * a LogChannels built on both, so time moves only when a test moves it. Settings have to be in the
 * fixture before initLogs, which reads them. Logged lines wait for the end of the event loop's
 * turn; logs() and readLines() run flushTurn first, so a test sees what was logged before the
 * call.
 */
#include "base/Clock.h"
#include "base/ReReadReport.h"
#include "base/Version.h"
#include "log/LogChannels.h"
#include "util/FlushTurn.h"
#include "util/StartUpFixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <stdexcept>

namespace {

// Reads the log as lines without their CRLF. A file ending in CRLF leaves one empty piece after
// the last split, which is dropped: "a\r\nb\r\n" gives a and b. A file that cannot be opened and
// an empty one both give an empty list.
QStringList readLines(const QString &path)
{
    flushTurn();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Serves as an expected line and as the mark by which initLogsSchedulesBackUp tells the rows whose
// back-up is due.
const QString Backup24 = QStringLiteral("System: Last back up is greater than back up period. Application will back up now.");

// A re-read's report as one sequence: reports, failures and the point where
// the report turned silent.
struct RecordingReport : ReReadReport
{
    QStringList events;
    void report(const QString &text) override { events << text; }
    // The prefix tells a failure from a plain report with the same text once both sit in one list.
    void failed(const QString &failure) override { events << QStringLiteral("failed: ") + failure; }
    void turnSilent() override { events << QStringLiteral("silent"); }
};

// The fixture's StartUp, but every write fails.
class FailingWrites : public StartUpParameters
{
public:
    // Holds the database by reference, so the fixture must outlive this object. Reads are passed
    // on to that database; the write alone is replaced.
    explicit FailingWrites(ConfigDatabase &config)
        : m_config(config)
    {
    }
    QString getStartUp(bool check, const QString &key, const QString &defaultValue) override
    {
        return m_config.getStartUp(check, key, defaultValue);
    }
    void setStartUp(const QString &, const QString &) override
    {
        // The text comes back as the "failed: StartUp cannot be written" event in the last row of
        // reReadBackUpSchedule_data.
        throw std::runtime_error("StartUp cannot be written");
    }
    qint32 getStartUpLong(const QString &key, qint32 defaultValue, NumberCheck check) override
    {
        return m_config.getStartUpLong(key, defaultValue, check);
    }
    qint16 getStartUpShort(const QString &key, qint16 defaultValue, NumberCheck check) override
    {
        return m_config.getStartUpShort(key, defaultValue, check);
    }
    double getStartUpNumber(const QString &key, double defaultValue, NumberCheck check) override
    {
        return m_config.getStartUpNumber(key, defaultValue, check);
    }

private:
    ConfigDatabase &m_config;
};

} // namespace

class TestLogChannels : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initLogsOpensFileWithStartLines();
    void initLogsReadsBackslashDirectory();
    void initLogsFallsBackToCurrentDirectory();

    void lineForms_data();
    void lineForms();
    void addFileLineUsesOwnWord();
    void linesBeforeInitLogsReachListsOnly();
    void showLogLineServesEveryChannel();
    void runningListTakesATurnsLinesAtItsEnd();
    void pausedChannelOverflowKeepsFileComplete_data();
    void pausedChannelOverflowKeepsFileComplete();
    void pausePeriodReachesEveryChannel();

    void initLogsSchedulesBackUp_data();
    void initLogsSchedulesBackUp();
    void checkLogBackupBacksUpWhenDue();
    void checkLogBackupNotDueDoesNothing();
    void checkLogBackupPeriodProblem();
    void checkLogBackupFailureIsReported();
    void forceBackupRunsOnNextTick();
    void reReadBackUpSchedule_data();
    void reReadBackUpSchedule();
    void reReadKeepsANumberThatDoesNotConvert_data();
    void reReadKeepsANumberThatDoesNotConvert();

private:
    // What the loop's turn would have shown and written, first.
    LogChannels &logs()
    {
        // The flush comes before the call made on the result, so logs().logSystem(x) leaves x
        // waiting until the next logs() or readLines().
        flushTurn();
        return *m_logs;
    }
    QString logPath() { return m_logs->logFile().fileFullPath(); }
    // On an empty or unreadable file the index is -1, for which value() gives an empty string, so
    // the comparison fails instead of the program.
    QString lastFileLine() { return readLines(logPath()).value(readLines(logPath()).size() - 1); }
    // Lists hold the newest line first: value(0) is the latest, last() the oldest.
    QString lastSystemScreenLine() { return logs().system().lines().value(0); }
    // LogsDIR in the temporary directory, so that the file lands there.
    void useTempLogsDir();

    // Declared in order of dependence: members are destroyed in reverse, so the channels go before
    // the clock and the database they were built on, even if cleanup() has not reset them.
    std::unique_ptr<StartUpFixture> m_fixture;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<LogChannels> m_logs;
};

// Builds from the bottom up, then makes the channels a reporter of the database they read from.
// QVERIFY returns from this method when the fixture is not valid, which leaves m_clock and m_logs
// null.
void TestLogChannels::init()
{
    m_fixture = std::make_unique<StartUpFixture>();
    QVERIFY(m_fixture->isValid());
    m_clock = std::make_unique<ManualClock>(at(2024, 2, 3, 10, 0, 0));
    m_logs = std::make_unique<LogChannels>(*m_clock, m_fixture->config());
    m_fixture->config().setReporters(nullptr, m_logs.get());
}

// The database must drop its pointer to the channels before they are destroyed, or it would keep a
// dangling one. The check covers an init() that stopped at an invalid fixture.
void TestLogChannels::cleanup()
{
    if (m_fixture && m_fixture->isValid())
        m_fixture->config().setReporters(nullptr, nullptr);
    m_logs.reset();
    m_clock.reset();
    m_fixture.reset();
}

// Has to run before initLogs, which reads both keys. The last back-up at 03:01:05 today plus 24
// hours is 03:01:05 tomorrow, after the clock's 10:00:00, so none is due at start-up.
void TestLogChannels::useTempLogsDir()
{
    m_fixture->setKey(QStringLiteral("LogsDIR"), m_fixture->directory());
    m_fixture->setKey(QStringLiteral("LastBackUp"), QStringLiteral("2024-02-03 03:01:05"));
}

void TestLogChannels::initLogsOpensFileWithStartLines()
{
    useTempLogsDir();
    logs().initLogs();

    // Two parts of this path come from LogChannels, not from the keys set here: the LOGS directory
    // under LogsDIR and the file name.
    const QString path = m_fixture->directory() + QStringLiteral("/LOGS/default_ZENTHUB.mdb");
    QCOMPARE(logPath(), path);
    QVERIFY(!logs().logFile().showDate());
    QVERIFY(!logs().logFile().showTime());
    QVERIFY(!logs().logFile().showIdent());

    const QString now = QStringLiteral("2024-02-03 10:00:00\t");
    const QStringList lines = readLines(path);
    // Six header lines, then six start lines.
    QCOMPARE(lines.size(), 12);
    QCOMPARE(lines.at(0), QStringLiteral("File :        default_ZENTHUB.mdb"));
    // The first start line carries no channel word. The Notify start line is in the file although
    // ordinary Notify messages stay out of it (see lineForms_data). The last line follows from the
    // clock: 03:01:00 today is before 10:00:00, so the back-up moves to tomorrow.
    QCOMPARE(lines.mid(6, 6),
             QStringList({now + QStringLiteral("********************** ZENTHub Application  V1.0 (64) has started."),
                          now + QStringLiteral("System\tSystem log intialised to server [") + path + QLatin1Char(']'),
                          now + QStringLiteral("Servers\tZENT Server Log intialised"),
                          now + QStringLiteral("Outputs\tOutputs Log intialised"),
                          now + QStringLiteral("Notify\tNotify Log intialised"),
                          now + QStringLiteral("System\tSystem: Next back up time is less than the current time. "
                                               "Setting back up to 2024-02-04 03:01:00")}));
    QCOMPARE(Version::text(), QStringLiteral("V1.0 (64)"));

    QCOMPARE(logs().servers().lines(), QStringList{QStringLiteral("10:00:00  ZENT Server Log intialised")});
    QCOMPARE(logs().outputs().lines(), QStringList{QStringLiteral("10:00:00  Outputs Log intialised")});
    QCOMPARE(logs().notify().lines(),
             QStringList{QStringLiteral("2024-02-03 10:00:00  Notify Log intialised")});
    // This is the oldest line in the System list: the "has started" line, which comes earlier in
    // the file, is not below it and so went to the file only.
    QCOMPARE(logs().system().lines().last(),
             QStringLiteral("10:00:00  System log intialised to server [") + path + QLatin1Char(']'));
}

void TestLogChannels::initLogsReadsBackslashDirectory()
{
    QString dir = m_fixture->directory() + QStringLiteral("/Logs/Hub");
    // Where a backslash is an ordinary character in file names, as on Linux, an unconverted value
    // would name one odd entry instead of nested directories.
    dir.replace(QLatin1Char('/'), QLatin1Char('\\'));
    m_fixture->setKey(QStringLiteral("LogsDIR"), dir);
    m_fixture->setKey(QStringLiteral("LogName"), QStringLiteral("hub.log"));
    logs().initLogs();

    const QString expected = m_fixture->directory() + QStringLiteral("/Logs/Hub/LOGS/hub.log");
    QCOMPARE(logPath(), expected);
    // The test makes neither Logs nor Hub, so the file's existence shows that initLogs creates the
    // whole path.
    QVERIFY(QFile::exists(expected));
}

void TestLogChannels::initLogsFallsBackToCurrentDirectory()
{
    // A directory under a plain file can never be made.
    const QString blocker = m_fixture->directory() + QStringLiteral("/plainfile");
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    m_fixture->setKey(QStringLiteral("LogsDIR"), blocker + QStringLiteral("/sub"));

    // The fallback directory is ".", so the working directory is moved into the fixture to catch
    // the file there.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_fixture->directory()));
    logs().initLogs();
    // The result is kept in a variable so that the working directory is restored first: a QVERIFY
    // that failed here would return and leave later tests running in the fixture's directory.
    const bool created = QFile::exists(m_fixture->directory() + QStringLiteral("/LOGS/default_ZENTHUB.mdb"));
    QDir::setCurrent(previous);

    QVERIFY(created);
    QCOMPARE(logs().logFile().fserver(), QStringLiteral("."));
    QCOMPARE(logs().system().lines().last(),
             QStringLiteral("10:00:00  System log intialised to server [./LOGS/default_ZENTHUB.mdb]"));
}

void TestLogChannels::lineForms_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("screenLine");
    QTest::addColumn<QString>("fileLine"); // empty: no file line

    QTest::newRow("System") << QStringLiteral("System") << QStringLiteral("14:05:09  hello")
                            << QStringLiteral("2024-02-03 14:05:09\tSystem\thello");
    QTest::newRow("Servers") << QStringLiteral("Servers") << QStringLiteral("14:05:09  hello")
                             << QStringLiteral("2024-02-03 14:05:09\tServers\thello");
    QTest::newRow("Outputs") << QStringLiteral("Outputs") << QStringLiteral("14:05:09  hello")
                             << QStringLiteral("2024-02-03 14:05:09\tOutputs\thello");
    // Notify differs twice: its list shows the date as well as the time, and its messages get no
    // file line. The other channels show the time and two spaces on the list, and put date, time
    // and channel word, divided by tabs, in the file.
    QTest::newRow("Notify") << QStringLiteral("Notify") << QStringLiteral("2024-02-03 14:05:09  hello")
                            << QString();
}

void TestLogChannels::lineForms()
{
    QFETCH(QString, channel);
    QFETCH(QString, screenLine);
    QFETCH(QString, fileLine);

    useTempLogsDir();
    logs().initLogs();
    // Moving the clock after initLogs sets the new line apart from the start lines at 10:00:00;
    // 14:05:09 also shows that minutes and seconds keep two digits.
    m_clock->set(at(2024, 2, 3, 14, 5, 9));
    const QStringList before = readLines(logPath());

    LogChannel *target = nullptr;
    if (channel == QLatin1String("System")) {
        logs().logSystem(QStringLiteral("hello"));
        // Getting the address through logs() flushes the turn, which brings the line just logged
        // into the list.
        target = &logs().system();
    } else if (channel == QLatin1String("Servers")) {
        logs().logServers(QStringLiteral("hello"));
        target = &logs().servers();
    } else if (channel == QLatin1String("Outputs")) {
        logs().logOutputs(QStringLiteral("hello"));
        target = &logs().outputs();
    } else {
        logs().logNotify(QStringLiteral("hello"));
        target = &logs().notify();
    }

    QCOMPARE(target->lines().first(), screenLine);
    const QStringList after = readLines(logPath());
    if (fileLine.isEmpty()) {
        QCOMPARE(after, before);
    } else {
        QCOMPARE(after.size(), before.size() + 1);
        QCOMPARE(after.last(), fileLine);
    }
}

void TestLogChannels::addFileLineUsesOwnWord()
{
    useTempLogsDir();
    logs().initLogs();
    const int shown = logs().system().lines().size();
    // The first argument becomes the word in the file, even one that names no channel; the text
    // keeps its own "System:" and its double space.
    logs().addFileLine(QStringLiteral("Rules"), QStringLiteral("System: Removing 7  abc"));
    QCOMPARE(lastFileLine(), QStringLiteral("2024-02-03 10:00:00\tRules\tSystem: Removing 7  abc"));
    QCOMPARE(logs().system().lines().size(), shown); // file only
}

void TestLogChannels::linesBeforeInitLogsReachListsOnly()
{
    // No file is open yet. The System list takes the first line, while the Rules line, meant for
    // the file, leaves no trace in that list.
    logs().logSystem(QStringLiteral("early"));
    logs().addFileLine(QStringLiteral("Rules"), QStringLiteral("early"));
    QCOMPARE(logs().system().lines(), QStringList{QStringLiteral("10:00:00  early")});
    QVERIFY(!QFileInfo::exists(m_fixture->directory() + QStringLiteral("/LOGS")));
}

void TestLogChannels::showLogLineServesEveryChannel()
{
    // Lines queued behind a pause flow in from the shared tick once it has ended.
    logs().setPausePeriod(30);
    for (LogChannel *channel : {&logs().system(), &logs().servers(), &logs().outputs(), &logs().notify()})
        channel->clickPause();
    logs().logSystem(QStringLiteral("s"));
    logs().logServers(QStringLiteral("v"));
    logs().logOutputs(QStringLiteral("o"));
    logs().logNotify(QStringLiteral("n"));

    // One second past the 30-second pause. The lines then shown still read 10:00:00, the time of
    // logging, not 10:00:31, the time of showing.
    m_clock->advanceSeconds(31);
    logs().showLogLine();
    logs().showLogLine();
    QCOMPARE(logs().system().lines(), QStringList{QStringLiteral("10:00:00  s")});
    QCOMPARE(logs().servers().lines(), QStringList{QStringLiteral("10:00:00  v")});
    QCOMPARE(logs().outputs().lines(), QStringList{QStringLiteral("10:00:00  o")});
    QCOMPARE(logs().notify().lines(), QStringList{QStringLiteral("2024-02-03 10:00:00  n")});
}

// A running list shows nothing before the turn ends, then the turn's lines
// together, with one change signal.
void TestLogChannels::runningListTakesATurnsLinesAtItsEnd()
{
    // The reference is kept because another call of logs() would flush the turn and bring the
    // waiting lines in early.
    LogChannels &channels = logs();
    QSignalSpy changed(&channels.system(), &LogChannel::linesChanged);
    for (int i = 1; i <= 3; ++i)
        channels.logSystem(QStringLiteral("line %1").arg(i));
    QCOMPARE(channels.system().lines(), QStringList());
    QCOMPARE(changed.size(), 0);
    flushTurn();
    QCOMPARE(channels.system().lines(),
        QStringList({ QStringLiteral("10:00:00  line 3"), QStringLiteral("10:00:00  line 2"),
            QStringLiteral("10:00:00  line 1") }));
    QCOMPARE(changed.size(), 1);
}

void TestLogChannels::pausedChannelOverflowKeepsFileComplete_data()
{
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("shown");

    // After 1001 lines nothing is left in the queue; four more make 1005, and those four are what
    // the list later shows.
    QTest::newRow("1001") << 1001 << 0;
    QTest::newRow("1005") << 1005 << 4;
}

void TestLogChannels::pausedChannelOverflowKeepsFileComplete()
{
    QFETCH(int, written);
    QFETCH(int, shown);

    useTempLogsDir();
    logs().initLogs();
    const int fileBefore = readLines(logPath()).size();
    // Holds the Servers start line, shown before the pause, which must stay below whatever is
    // released later.
    QStringList shownBefore = logs().servers().lines();

    logs().servers().clickPause();
    for (int i = 0; i < written; ++i)
        logs().logServers(QStringLiteral("msg %1").arg(i));
    // The clock has not moved, so this second click, not the end of the pause period, is what
    // releases the queue.
    logs().servers().clickPause();
    logs().showLogLine();

    // Newest first: for 1005 written and 4 shown, i runs from 1004 down to 1001, and msg 0 to msg
    // 1000 are missing from the list.
    QStringList expected;
    for (int i = written - 1; i >= written - shown; --i)
        expected.append(QStringLiteral("10:00:00  msg %1").arg(i));
    QCOMPARE(logs().servers().lines(), expected + shownBefore);

    const QStringList file = readLines(logPath());
    // The file gains one line per message, so what the queue dropped is still on record.
    QCOMPARE(file.size(), fileBefore + written);
    QCOMPARE(file.last(), QStringLiteral("2024-02-03 10:00:00\tServers\tmsg %1").arg(written - 1));
}

void TestLogChannels::pausePeriodReachesEveryChannel()
{
    logs().setPausePeriod(60);
    QCOMPARE(logs().pausePeriod(), 60);
    // The period is set on LogChannels and read back on one channel: a pause clicked at 10:00:00
    // ends at 10:01:00.
    logs().notify().clickPause();
    QCOMPARE(logs().notify().pauseUntil(), m_clock->now().addSecs(60));
}

void TestLogChannels::initLogsSchedulesBackUp_data()
{
    QTest::addColumn<QVariant>("lastBackUp"); // invalid: no row
    QTest::addColumn<QString>("period");
    QTest::addColumn<QVariant>("backUpTime");
    QTest::addColumn<QDateTime>("expectedNext"); // invalid: due at once
    QTest::addColumn<QString>("expectedLine");

    const QVariant none;
    const QVariant standard = QStringLiteral("3:01:00 AM");
    const QString lessThan = QStringLiteral(
        "System: Next back up time is less than the current time. Setting back up to ");

    // The last back-up plus 24 hours lies ahead, so nothing is due; 03:01:00 today has passed, so
    // the next day is taken. The time of day comes from BackUpTime, hence 03:01:00 and not
    // 03:01:05.
    QTest::newRow("recent: tomorrow 03:01")
        << QVariant(QStringLiteral("2024-02-03 03:01:05")) << QStringLiteral("24") << standard
        << at(2024, 2, 4, 3, 1, 0) << lessThan + QStringLiteral("2024-02-04 03:01:00");
    // Read day first: 3 February, not 2 March.
    QTest::newRow("recent, regional form")
        << QVariant(QStringLiteral("3/2/2024 3:01:05")) << QStringLiteral("24") << standard
        << at(2024, 2, 4, 3, 1, 0) << lessThan + QStringLiteral("2024-02-04 03:01:00");
    // 23:30:00 is later than the clock's 10:00:00, so the back-up stays on today's date and a
    // different message is logged.
    QTest::newRow("recent, back-up time still ahead today")
        << QVariant(QStringLiteral("2024-02-03 09:00:00")) << QStringLiteral("24")
        << QVariant(QStringLiteral("23:30:00")) << at(2024, 2, 3, 23, 30, 0)
        << QStringLiteral("System: Back Up time is set to 2024-02-03 23:30:00");
    QTest::newRow("no row: counts as now")
        << none << QStringLiteral("24") << standard << at(2024, 2, 4, 3, 1, 0)
        << lessThan + QStringLiteral("2024-02-04 03:01:00");
    // Text that is no time counts as 00:00:00, which has passed today, so midnight of the next day
    // is taken.
    QTest::newRow("back-up time not a time: midnight")
        << QVariant(QStringLiteral("2024-02-03 03:01:05")) << QStringLiteral("24")
        << QVariant(QStringLiteral("soon")) << at(2024, 2, 4, 0, 0, 0)
        << lessThan + QStringLiteral("2024-02-04 00:00:00");
    // 02-02 03:01:05 plus 24 hours is 02-03 03:01:05, already past. This sum, seconds included, is
    // kept as the next back-up, so the first tick finds it due; BackUpTime plays no part in it.
    QTest::newRow("yesterday: due at once")
        << QVariant(QStringLiteral("2024-02-02 03:01:05")) << QStringLiteral("24") << standard
        << at(2024, 2, 3, 3, 1, 5) << Backup24;
    // One period is added, not as many as it takes to reach today: 01-31 plus 24 hours is 02-01.
    QTest::newRow("three days ago")
        << QVariant(QStringLiteral("2024-01-31 03:01:05")) << QStringLiteral("24") << standard
        << at(2024, 2, 1, 3, 1, 5) << Backup24;
    QTest::newRow("last back-up not a date")
        << QVariant(QStringLiteral("whenever")) << QStringLiteral("24") << standard << QDateTime() << Backup24;
    QTest::newRow("period rejected: default 24")
        << QVariant(QStringLiteral("2024-02-03 03:01:05")) << QStringLiteral("-3") << standard
        << at(2024, 2, 4, 3, 1, 0) << lessThan + QStringLiteral("2024-02-04 03:01:00");
    // Both halves round to the even 24: truncating gives 23, rounding halves up 25.
    for (const char *half : {"23.5", "24.5"})
        QTest::newRow(qPrintable(QStringLiteral("period %1: 24").arg(QLatin1String(half))))
            << QVariant(QStringLiteral("2024-02-03 03:01:05")) << QString::fromLatin1(half) << standard
            << at(2024, 2, 4, 3, 1, 0) << lessThan + QStringLiteral("2024-02-04 03:01:00");
    // 2147483648 is one more than a qint32 can hold. At start-up the default takes its place; a
    // re-read reports such a number as a failure instead (see
    // reReadKeepsANumberThatDoesNotConvert).
    QTest::newRow("period beyond 32 bits: default 24")
        << QVariant(QStringLiteral("2024-02-03 03:01:05")) << QStringLiteral("2147483648") << standard
        << at(2024, 2, 4, 3, 1, 0) << lessThan + QStringLiteral("2024-02-04 03:01:00");
    // Equal is not less, so the time stays today; and since due means strictly past, the tick at
    // 10:00:00 does not run it.
    QTest::newRow("back-up time equal to now: set to now, not due")
        << QVariant(QStringLiteral("2024-02-03 09:00:00")) << QStringLiteral("24")
        << QVariant(QStringLiteral("10:00:00")) << at(2024, 2, 3, 10, 0, 0)
        << QStringLiteral("System: Back Up time is set to 2024-02-03 10:00:00");
}

void TestLogChannels::initLogsSchedulesBackUp()
{
    QFETCH(QVariant, lastBackUp);
    QFETCH(QString, period);
    QFETCH(QVariant, backUpTime);
    QFETCH(QDateTime, expectedNext);
    QFETCH(QString, expectedLine);

    m_fixture->setKey(QStringLiteral("LogsDIR"), m_fixture->directory());
    // An invalid variant leaves the key unset, which is the "no row" case.
    if (lastBackUp.isValid())
        m_fixture->setKey(QStringLiteral("LastBackUp"), lastBackUp);
    m_fixture->setKey(QStringLiteral("BackUpPeriod"), period);
    m_fixture->setKey(QStringLiteral("BackUpTime"), backUpTime);
    logs().initLogs();

    QCOMPARE(logs().backUpPeriod(), 24);
    QCOMPARE(lastSystemScreenLine(), QStringLiteral("10:00:00  ") + expectedLine);
    QCOMPARE(lastFileLine(), QStringLiteral("2024-02-03 10:00:00\tSystem\t") + expectedLine);
    if (expectedNext.isValid()) {
        QCOMPARE(logs().nextBackup(), expectedNext);
    } else {
        // A last back-up that is no date gives no exact time to compare; it is enough that the
        // next one is already past.
        QVERIFY(logs().nextBackup() < m_clock->now());
    }

    // A back-up due at once runs on the first system tick, not later.
    const bool due = expectedLine == Backup24;
    logs().checkLogBackup();
    // The BACKUP directory appears with the first back-up, so its existence tells whether the tick
    // ran one. The clock still stands at 10:00:00.
    QCOMPARE(QDir(m_fixture->directory() + QStringLiteral("/LOGS/BACKUP")).exists(), due);
}

void TestLogChannels::checkLogBackupBacksUpWhenDue()
{
    m_fixture->setKey(QStringLiteral("LogsDIR"), m_fixture->directory());
    // 01-31 03:01:05 plus 24 hours is long past at the clock's time, so initLogs leaves a back-up
    // due.
    m_fixture->setKey(QStringLiteral("LastBackUp"), QStringLiteral("2024-01-31 03:01:05"));
    logs().initLogs();
    int commits = 0;
    connect(&logs(), &LogChannels::backupFellDue, this, [&commits] { ++commits; });

    // The extra second shows in the back-up's file name, in LastBackUp and in the new lines, which
    // sets them apart from the start-up at 10:00:00.
    m_clock->set(at(2024, 2, 3, 10, 0, 1));
    logs().checkLogBackup();

    const QString backupDir = m_fixture->directory() + QStringLiteral("/LOGS/BACKUP");
    QCOMPARE(QDir(backupDir).entryList(QDir::Files),
             QStringList{QStringLiteral("2024-02-03-10-00-01_default_ZENTHUB.mdb")});
    QCOMPARE(m_fixture->keyData(QStringLiteral("LastBackUp")).toString(), QStringLiteral("2024-02-03 10:00:01"));
    // After the back-up the schedule returns to the daily 03:01:00 on the next day, not to 24
    // hours after 10:00:01.
    QCOMPARE(logs().nextBackup(), at(2024, 2, 4, 3, 1, 0));
    QCOMPARE(lastSystemScreenLine(), QStringLiteral("10:00:01  System: Next back up time is 2024-02-04 03:01:00"));
    QCOMPARE(commits, 1);

    // The fresh file: header, continuation line, then the schedule line.
    const QStringList fresh = readLines(logPath());
    QCOMPARE(fresh.size(), 8);
    QCOMPARE(fresh.at(6), QStringLiteral("2024-02-03 10:00:01... Continuation from backed up log file = "
                                         "2024-02-03-10-00-01_default_ZENTHUB.mdb"));
    QCOMPARE(fresh.at(7), QStringLiteral("2024-02-03 10:00:01\tSystem\tSystem: Next back up time is 2024-02-04 03:01:00"));
}

void TestLogChannels::checkLogBackupNotDueDoesNothing()
{
    useTempLogsDir();
    logs().initLogs();
    int commits = 0;
    connect(&logs(), &LogChannels::backupFellDue, this, [&commits] { ++commits; });
    // Taken after the start lines, so an equal list later means that the check wrote nothing.
    const QStringList before = readLines(logPath());

    m_clock->set(logs().nextBackup()); // due means strictly past
    logs().checkLogBackup();
    QCOMPARE(readLines(logPath()), before);
    QCOMPARE(commits, 0);
}

void TestLogChannels::checkLogBackupPeriodProblem()
{
    m_fixture->setKey(QStringLiteral("LogsDIR"), m_fixture->directory());
    m_fixture->setKey(QStringLiteral("LastBackUp"), QStringLiteral("2024-02-03 08:30:00"));
    m_fixture->setKey(QStringLiteral("BackUpPeriod"), QStringLiteral("1"));
    m_fixture->setKey(QStringLiteral("BackUpTime"), QStringLiteral("03:01:00"));
    // 08:30:00 plus one hour is 09:30:00, already past at 09:59:00, so initLogs leaves that time
    // as the next back-up.
    m_clock->set(at(2024, 2, 3, 9, 59, 0));
    logs().initLogs();
    QCOMPARE(logs().backUpPeriod(), 1);
    QCOMPARE(logs().nextBackup(), at(2024, 2, 3, 9, 30, 0));

    m_clock->set(at(2024, 2, 3, 10, 0, 0));
    logs().checkLogBackup();

    // The fallback is 24 hours from the moment of the check, not the next 03:01:00 that BackUpTime
    // would give. The problem line is logged before the schedule line and so stands below it in
    // the list.
    QCOMPARE(logs().nextBackup(), at(2024, 2, 4, 10, 0, 0));
    const QStringList shown = logs().system().lines();
    QCOMPARE(shown.at(0), QStringLiteral("10:00:00  System: Next back up time is 2024-02-04 10:00:00"));
    QCOMPARE(shown.at(1), QStringLiteral("10:00:00  System: There is a problem with the back up period parameter. "
                                         "It has been set to run in 24 hours. CHECK the configuration tables"));
}

void TestLogChannels::checkLogBackupFailureIsReported()
{
    useTempLogsDir();
    logs().initLogs();
    int commits = 0;
    connect(&logs(), &LogChannels::backupFellDue, this, [&commits] { ++commits; });

    // Five seconds back is past, so this check runs a back-up, whose file name carries the clock's
    // 10-00-00.
    logs().setNextBackup(m_clock->now().addSecs(-5));
    logs().checkLogBackup();
    QVERIFY(!logs().logFile().fileFullPath().isEmpty());
    // The first back-up has written LastBackUp itself; the marker replaces that value, so a failed
    // back-up that still wrote the key would be noticed.
    m_fixture->setKey(QStringLiteral("LastBackUp"), QStringLiteral("marker"));

    // A second back-up in the same second cannot take the same name.
    logs().setNextBackup(m_clock->now().addSecs(-5));
    logs().checkLogBackup();

    QCOMPARE(m_fixture->keyData(QStringLiteral("LastBackUp")).toString(), QStringLiteral("marker"));
    const QStringList shown = logs().system().lines();
    // The failed back-up is not tried again on the following tick: the schedule moves on to the
    // next day as after a successful one.
    QCOMPARE(shown.at(0), QStringLiteral("10:00:00  System: Next back up time is 2024-02-04 03:01:00"));
    QCOMPARE(shown.at(1), QStringLiteral("10:00:00  System failed to back up log."));
    QCOMPARE(commits, 2); // the rest of the check runs all the same
    // Finding the line in the file as well shows that the log still takes lines after the failure.
    QCOMPARE(lastFileLine(), QStringLiteral("2024-02-03 10:00:00\tSystem\tSystem: Next back up time is 2024-02-04 03:01:00"));
    QCOMPARE(QDir(m_fixture->directory() + QStringLiteral("/LOGS/BACKUP")).entryList(QDir::Files).size(), 1);
}

void TestLogChannels::forceBackupRunsOnNextTick()
{
    useTempLogsDir();
    logs().initLogs();
    // This sets the next back-up to now, and due means strictly past, so the check in the same
    // second does nothing; one second later it runs.
    logs().forceBackup();
    QCOMPARE(logs().nextBackup(), m_clock->now());
    logs().checkLogBackup();
    const QDir backupDir(m_fixture->directory() + QStringLiteral("/LOGS/BACKUP"));
    QVERIFY(!backupDir.exists());

    m_clock->advanceSeconds(1);
    logs().checkLogBackup();
    QCOMPARE(backupDir.entryList(QDir::Files),
             QStringList{QStringLiteral("2024-02-03-10-00-01_default_ZENTHUB.mdb")});
}

void TestLogChannels::reReadBackUpSchedule_data()
{
    QTest::addColumn<QString>("lastBackUp");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("backUpTime"); // in force: 3:01:00 AM
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QDateTime>("next"); // invalid: left unset

    const QString changedTo2 = QStringLiteral("System: BackUp Period changed to 2");
    // 03:01:00 and 3:01:00 AM are the same time, so the comparison is made on times, not on text.
    // With no change nothing is scheduled, and next stays unset because initLogs is not run on
    // this object.
    QTest::newRow("the time in force in another form: no change")
        << QStringLiteral("2024-02-03 03:01:05") << QStringLiteral("24") << QStringLiteral("03:01:00") << QStringList {}
        << QDateTime();
    // The period is read and reported before LastBackUp fails to convert, so the new period stays
    // in use while next remains unset.
    QTest::newRow("last back-up not a date: fails before the report turns silent")
        << QStringLiteral("whenever") << QStringLiteral("2") << QStringLiteral("3:01:00 AM")
        << QStringList { changedTo2, QStringLiteral("failed: Type mismatch: LastBackUp = \"whenever\"") }
        << QDateTime();
    // 02-02 03:01:05 plus the new 2 hours is 05:01:05 on the same day, long past.
    QTest::newRow("back up now: never silent")
        << QStringLiteral("2024-02-02 03:01:05") << QStringLiteral("2") << QStringLiteral("3:01:00 AM")
        << QStringList { changedTo2,
               QStringLiteral("System: Time of the Last back up is longer than the back up "
                              "period. Application will back up now.") }
        << at(2024, 2, 2, 5, 1, 5);
    // There is no period event, since 24 is already in use. The changed time is reported before
    // the silence, the resulting schedule after it.
    QTest::newRow("time still ahead today")
        << QStringLiteral("2024-02-03 09:00:00") << QStringLiteral("24") << QStringLiteral("23:30:00")
        << QStringList { QStringLiteral("System: BackUpTime is different to LastBackUp time. Updateing back up timer "
                                        "to new setting. 23:30:00"),
               QStringLiteral("silent"), QStringLiteral("System: Next Back Up time is set to 2024-02-03 23:30:00") }
        << at(2024, 2, 3, 23, 30, 0);
    // 09:30:00 plus 1 hour is 10:30:00, still ahead, so no back-up is due. Writing the 24 then
    // throws, which leaves the next time at 10:30:00 and the period in use at 1.
    QTest::newRow("period too small: its write fails once silent")
        << QStringLiteral("2024-02-03 09:30:00") << QStringLiteral("1") << QStringLiteral("3:01:00 AM")
        << QStringList { QStringLiteral("System: BackUp Period changed to 1"), QStringLiteral("silent"),
               QStringLiteral("System: BackUpPeriod parameter is to small. BackupPeriod has been changed "
                              "to 24 hours."),
               QStringLiteral("failed: StartUp cannot be written") }
        << at(2024, 2, 3, 10, 30, 0);
}

// The back-up schedule's re-read on its own, its StartUp writes failing.
void TestLogChannels::reReadBackUpSchedule()
{
    QFETCH(QString, lastBackUp);
    QFETCH(QString, period);
    QFETCH(QString, backUpTime);
    QFETCH(QStringList, events);
    QFETCH(QDateTime, next);

    FailingWrites writes(m_fixture->config());
    // This local hides the logs() helper: the test needs channels whose StartUp writes throw, and
    // they start with no back-up scheduled.
    LogChannels logs(*m_clock, writes);
    m_fixture->setKey(QStringLiteral("BackUpTime"), QStringLiteral("3:01:00 AM"));
    // Must come between the two settings of BackUpTime: it takes 3:01:00 AM as the time in use,
    // against which the re-read compares the new key.
    logs.readBackUpTimeInUse();
    m_fixture->setKey(QStringLiteral("LastBackUp"), lastBackUp);
    m_fixture->setKey(QStringLiteral("BackUpPeriod"), period);
    m_fixture->setKey(QStringLiteral("BackUpTime"), backUpTime);

    RecordingReport report;
    logs.reReadBackUpSchedule(report);
    QCOMPARE(report.events, events);
    QCOMPARE(logs.nextBackup(), next);
    // The re-read period is in use in every row, even where a later step failed.
    QCOMPARE(logs.backUpPeriod(), period.toInt());
}

void TestLogChannels::reReadKeepsANumberThatDoesNotConvert_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("failure");
    QTest::newRow("pause period too large") << QStringLiteral("PausePeriod") << QStringLiteral("99999999999")
                                            << QStringLiteral("failed: Overflow: PausePeriod = 99999999999");
    // Half over the largest qint32, 2147483647. The failure quotes the key's text, not a rounded
    // number.
    QTest::newRow("pause period just too large") << QStringLiteral("PausePeriod") << QStringLiteral("2147483647.5")
                                                 << QStringLiteral("failed: Overflow: PausePeriod = 2147483647.5");
    QTest::newRow("back-up period too large") << QStringLiteral("BackUpPeriod") << QStringLiteral("3000000000")
                                              << QStringLiteral("failed: Overflow: BackUpPeriod = 3000000000");
}

// A re-read number that does not fit is its step's failure, with the key and
// the text; the value in use stays and the re-read goes on.
void TestLogChannels::reReadKeepsANumberThatDoesNotConvert()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, failure);
    LogChannels &channels = logs();
    // Read before the key is changed, so the last two comparisons show that the failed number
    // replaced neither value.
    const int pause = channels.pausePeriod();
    const int backUp = channels.backUpPeriod();
    m_fixture->setKey(key, text);
    RecordingReport report;
    if (key == QLatin1String("PausePeriod"))
        channels.reReadPausePeriod(report);
    else
        channels.reReadBackUpSchedule(report);
    // value(0) gives an empty string if nothing was reported, so the comparison fails without an
    // index out of range.
    QCOMPARE(report.events.value(0), failure);
    QCOMPARE(channels.pausePeriod(), pause);
    QCOMPARE(channels.backUpPeriod(), backUp);
}

// Runs the slots under a QCoreApplication, without a GUI. The moc output is included after it
// because the Q_OBJECT class is defined in a .cpp, not in a header.
QTEST_GUILESS_MAIN(TestLogChannels)
#include "TestLogChannels.moc"
