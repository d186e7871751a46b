/*
 * Drives a log file writer against a real directory and compares what lands on disk. Before each
 * test and each data row, a fresh temporary directory, a clock that stands still until moved and
 * an unconnected log are made. A test then connects the log, adds lines or backs the file up, and
 * reads the file again. The log gathers the lines of one event loop turn, so the read helpers end
 * the turn before they open the file; a test that looks at the file in mid-turn has to open it
 * itself.
 */
#include "base/Clock.h"
#include "log/LogClass.h"
#include "util/FlushTurn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that cannot be opened reads as empty, just like an empty one. Tests that care about the
// difference ask QFile::exists as well.
QByteArray readBytes(const QString &path)
{
    // Lines added in this turn may still be held in memory. Without this the last ones would be
    // absent from what is read.
    flushTurn();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The file's lines; every line must end with CR LF.
QStringList readLines(const QString &path)
{
    const QString text = QString::fromUtf8(readBytes(path));
    // "a CR LF b CR LF" splits into "a", "b" and an empty piece, which is dropped, so two lines
    // remain. "a CR LF b" has no empty piece at the end and gets the extra marker line, which
    // makes a comparison fail visibly. An empty file gives an empty list, while the blank line
    // inside the header stays as an empty string.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    else if (!text.isEmpty())
        lines.append(QStringLiteral("<no CR LF at end>"));
    return lines;
}

QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies rows for the slot of
// the same name without that ending, which then runs once per row, with init and cleanup around
// each run.
class TestLogClass : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectCreatesNamedFileWithHeader_data();
    void connectCreatesNamedFileWithHeader();
    void connectReadsBackslashesAsSlashes();
    void connectToExistingFileKeepsItsLines();
    void connectWithoutDirectoryUsesCurrentDirectory();
    void connectToMissingDirectoryFails();
    void secondConnectChangesNothing();

    void addLogPrefixes_data();
    void addLogPrefixFollowsClockAndSwitches();
    void addLogPrefixes();
    void addLogWritesUtf8();
    void addLogAfterDisconnectWritesNothing();
    void addLogAfterFileDeletedFailsAndDoesNotRecreate();
    void fileMovedAwayInATurnGetsNoMoreLines();
    void pendingLimitWritesWithinTheTurn();
    void enabledWritesMarkerLines();
    void fileDirRedirectsWrites();

    void backupMovesFileAndContinues();
    void backupInSameSecondFails();
    void backupOfMissingFileFailsAndStaysConnected();
    void backupWhenNotConnectedFails();
    void cycleBackupReplacesSameDay();
    void cycleBackupNameAndIdentity_data();
    void cycleBackupNameAndIdentity();

private:
    QString dataDir() const { return m_dir->path() + QStringLiteral("/Data"); }
    LogClass &connectedHubLog(const QString &ownName = {});

    // Declared in order of dependence: the log reads the clock and keeps its file in the
    // directory, so both have to outlive it. Members are destroyed in reverse order, which holds
    // to this even if cleanup did not run.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<LogClass> m_log;
};

void TestLogClass::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The log makes LOGS below the directory it is given but refuses to connect if that directory
    // itself is absent, so Data has to exist beforehand.
    QVERIFY(QDir().mkdir(dataDir()));
    m_clock = std::make_unique<ManualClock>(at(2024, 2, 3, 14, 5, 9));
    m_log = std::make_unique<LogClass>(*m_clock);
}

void TestLogClass::cleanup()
{
    // The log goes first, while its clock and the directory with its file still exist.
    m_log.reset();
    m_clock.reset();
    m_dir.reset();
}

// Connects with all three prefixes off, so a test can compare a line with exactly the text it
// added. A given name is set before connect, which otherwise builds one from the identity HUB.
LogClass &TestLogClass::connectedHubLog(const QString &ownName)
{
    if (!ownName.isEmpty())
        m_log->setFileName(ownName);
    m_log->setShowDate(false);
    m_log->setShowTime(false);
    m_log->setShowIdent(false);
    // QVERIFY would return without a value, which a function returning a reference cannot do, so a
    // failed connection stops the whole program here.
    if (!m_log->connect(dataDir(), QStringLiteral("HUB")))
        qFatal("log file did not connect");
    return *m_log;
}

void TestLogClass::connectCreatesNamedFileWithHeader_data()
{
    QTest::addColumn<QString>("ownName");
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("expectedName");

    // An empty own name makes connect build one, with room for three characters of the identity:
    // HUBXYZ is cut to HUB, while AB fills two places and leaves a "~" in the third. A name set
    // beforehand is taken as it is, extension included.
    QTest::newRow("built from identity") << QString() << QStringLiteral("HUB") << QStringLiteral("ZENT_HUB.log");
    QTest::newRow("long identity cut to three")
        << QString() << QStringLiteral("HUBXYZ") << QStringLiteral("ZENT_HUB.log");
    QTest::newRow("short identity replaces as many")
        << QString() << QStringLiteral("AB") << QStringLiteral("ZENT_AB~.log");
    QTest::newRow("own name unchanged")
        << QStringLiteral("default_ZENTHUB.mdb") << QStringLiteral("HUB") << QStringLiteral("default_ZENTHUB.mdb");
}

void TestLogClass::connectCreatesNamedFileWithHeader()
{
    QFETCH(QString, ownName);
    QFETCH(QString, ident);
    QFETCH(QString, expectedName);

    m_log->setFileName(ownName);
    QVERIFY(m_log->connect(dataDir(), ident));

    const QString logsDir = dataDir() + QStringLiteral("/LOGS");
    QCOMPARE(m_log->fileName(), expectedName);
    QCOMPARE(m_log->fileDir(), logsDir);
    QCOMPARE(m_log->fileFullPath(), logsDir + QLatin1Char('/') + expectedName);
    QCOMPARE(m_log->fserver(), dataDir());
    QVERIFY(m_log->enabled());
    QVERIFY(QFile::exists(m_log->fileFullPath()));

    // Six lines, the fifth of them blank. Other tests rely on this count: index 6 is the first
    // line after the header.
    const QStringList expected{
        QStringLiteral("File :        ") + expectedName,
        QStringLiteral("Version :     1.02.02"),
        QStringLiteral("Created :     2024-02-03 14:05:09"),
        QStringLiteral("Directory :   ") + logsDir,
        QString(),
        QStringLiteral("Date/Time                   User    Logged Message"),
    };
    QCOMPARE(readLines(m_log->fileFullPath()), expected);
    // indexOf counts from 0, so 28 characters stand before the heading: nine of "Date/Time" and
    // nineteen blanks.
    QCOMPARE(expected.last().indexOf(QLatin1String("User")), 28); // column 29
}

void TestLogClass::connectReadsBackslashesAsSlashes()
{
    QString windowsStyle = dataDir();
    // Every separator is turned round, so the file is only found under the expected path if
    // connect turns them all back.
    windowsStyle.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QVERIFY(m_log->connect(windowsStyle, QStringLiteral("HUB")));
    QCOMPARE(m_log->fileFullPath(), dataDir() + QStringLiteral("/LOGS/ZENT_HUB.log"));
    QVERIFY(QFile::exists(m_log->fileFullPath()));

    // A directory ending in a separator does not double it.
    LogClass other(*m_clock);
    // Uses the directory above Data, so this log gets a LOGS directory of its own and does not
    // write to the first log's file.
    QVERIFY(other.connect(m_dir->path() + QStringLiteral("\\"), QStringLiteral("HUB")));
    QCOMPARE(other.fileDir(), m_dir->path() + QStringLiteral("/LOGS"));
}

void TestLogClass::connectToExistingFileKeepsItsLines()
{
    connectedHubLog().addLog(QStringLiteral("first run"));
    m_log->disconnect();

    // A second object has no memory of the first connection, so it can only tell from the file on
    // disk that a header is already there.
    LogClass again(*m_clock);
    QVERIFY(again.connect(dataDir(), QStringLiteral("HUB")));
    const QStringList lines = readLines(again.fileFullPath());
    // Six header lines, "first run" and the line that disconnect writes make 8. A repeated header
    // would make it 14.
    QCOMPARE(lines.size(), 8); // header, the line, the closing line: no second header
    QCOMPARE(lines.at(6), QStringLiteral("first run"));
}

void TestLogClass::connectWithoutDirectoryUsesCurrentDirectory()
{
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dataDir()));
    // The results are kept in variables and checked only after the old current directory is back.
    // A failing QVERIFY returns at once and would leave the following tests running inside a
    // directory that is about to be removed.
    const bool connected = m_log->connect(QString(), QStringLiteral("HUB"));
    const bool created = QFile::exists(dataDir() + QStringLiteral("/LOGS/ZENT_HUB.log"));
    QDir::setCurrent(previous);

    QVERIFY(connected);
    QVERIFY(created);
    QCOMPARE(m_log->fserver(), QStringLiteral("."));
    QCOMPARE(m_log->fileFullPath(), QStringLiteral("./LOGS/ZENT_HUB.log"));
}

void TestLogClass::connectToMissingDirectoryFails()
{
    QVERIFY(!m_log->connect(m_dir->path() + QStringLiteral("/nowhere"), QStringLiteral("HUB")));
    QVERIFY(!m_log->isConnected());
    QVERIFY(!m_log->enabled());
    // The order of these checks matters: reading the error clears it, and asking the unconnected
    // log for its server directory then sets it to 1 again.
    QCOMPARE(m_log->error(), 1);
    QCOMPARE(m_log->error(), 0); // read and cleared
    QCOMPARE(m_log->fserver(), QString());
    QCOMPARE(m_log->error(), 1);
    // Only LOGS is made on demand; a wrong server directory is not created along the way.
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/nowhere")));
    QVERIFY(m_log->addLog(QStringLiteral("nothing"))); // logging off: true, nothing written
}

void TestLogClass::secondConnectChangesNothing()
{
    LogClass &log = connectedHubLog();
    const QString path = log.fileFullPath();
    // A false result with error 0 means that the log was already connected, unlike the missing
    // directory, which gives error 1. The first connection stays in force, and no LOGS directory
    // appears at the second place.
    QVERIFY(!log.connect(m_dir->path(), QStringLiteral("HUB")));
    QCOMPARE(log.error(), 0);
    QVERIFY(log.isConnected());
    QCOMPARE(log.fserver(), dataDir());
    QVERIFY(log.addLog(QStringLiteral("still here")));
    QCOMPARE(readLines(path).last(), QStringLiteral("still here"));
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/LOGS")));
}

void TestLogClass::addLogPrefixes_data()
{
    QTest::addColumn<bool>("date");
    QTest::addColumn<bool>("time");
    QTest::addColumn<bool>("ident");
    QTest::addColumn<QString>("expected");

    // The date is day, month and two-digit year, so 3 February 2024 gives 03/02/24. Date and time
    // are each followed by one blank; the identity is padded to eight characters, which puts five
    // blanks between HUB and the message.
    QTest::newRow("all") << true << true << true << QStringLiteral("03/02/24 14:05:09 HUB     message");
    QTest::newRow("date") << true << false << false << QStringLiteral("03/02/24 message");
    QTest::newRow("time") << false << true << false << QStringLiteral("14:05:09 message");
    QTest::newRow("ident") << false << false << true << QStringLiteral("HUB     message");
    QTest::newRow("none") << false << false << false << QStringLiteral("message");
}

void TestLogClass::addLogPrefixes()
{
    QFETCH(bool, date);
    QFETCH(bool, time);
    QFETCH(bool, ident);
    QFETCH(QString, expected);

    QVERIFY(m_log->showDate() && m_log->showTime() && m_log->showIdent()); // on when created
    QVERIFY(m_log->connect(dataDir(), QStringLiteral("HUB")));
    // Set after connect, so the switches have to take effect on an open log from the next line on.
    m_log->setShowDate(date);
    m_log->setShowTime(time);
    m_log->setShowIdent(ident);
    QVERIFY(m_log->addLog(QStringLiteral("message")));
    QCOMPARE(readLines(m_log->fileFullPath()).last(), expected);
}

// Lines in one second share their date and time text; it must still follow
// the clock and the prefix switches from one line to the next.
void TestLogClass::addLogPrefixFollowsClockAndSwitches()
{
    QVERIFY(m_log->connect(dataDir(), QStringLiteral("HUB")));
    QVERIFY(m_log->addLog(QStringLiteral("one")));
    // Same second, other switches: a prefix kept from line "one" would wrongly bring its time
    // along.
    m_log->setShowTime(false);
    QVERIFY(m_log->addLog(QStringLiteral("two")));
    m_log->setShowTime(true);
    m_clock->advanceSeconds(1);
    QVERIFY(m_log->addLog(QStringLiteral("three")));
    // Only the date differs from line "three"; the time of day is the same. A prefix renewed on a
    // change of time alone would keep the old date.
    m_clock->set(at(2024, 2, 4, 14, 5, 10));
    QVERIFY(m_log->addLog(QStringLiteral("four")));
    // The clock now goes back, so a prefix renewed only for later times would fail here.
    m_clock->set(at(2024, 2, 3, 14, 5, 9));
    QVERIFY(m_log->addLog(QStringLiteral("five")));
    const QStringList lines = readLines(m_log->fileFullPath());
    QCOMPARE(lines.sliced(lines.size() - 5),
             QStringList({QStringLiteral("03/02/24 14:05:09 HUB     one"), QStringLiteral("03/02/24 HUB     two"),
                          QStringLiteral("03/02/24 14:05:10 HUB     three"), QStringLiteral("04/02/24 14:05:10 HUB     four"),
                          QStringLiteral("03/02/24 14:05:09 HUB     five")}));
}

void TestLogClass::addLogWritesUtf8()
{
    LogClass &log = connectedHubLog();
    QVERIFY(log.addLog(QStringLiteral("caf\u00e9")));
    // Compares the raw bytes: the one character U+00E9 has to become the two bytes C3 A9, followed
    // directly by CR LF.
    QVERIFY(readBytes(log.fileFullPath()).endsWith(QByteArray("caf\xc3\xa9\r\n")));
}

void TestLogClass::addLogAfterDisconnectWritesNothing()
{
    LogClass &log = connectedHubLog();
    // Moves on from the time of creation, so the closing line has to take its own time, 14:05:10.
    m_clock->advanceSeconds(1);
    log.disconnect();
    QVERIFY(!log.isConnected());
    QVERIFY(!log.enabled());

    const QStringList lines = readLines(log.fileFullPath());
    QCOMPARE(lines.last(),
             QStringLiteral("2024-02-03 14:05:10  Closing Log file.................................................."));

    // Logging is off after a disconnect, and a line dropped for that reason counts as success,
    // unlike one that fails because the file is gone.
    QVERIFY(log.addLog(QStringLiteral("after disconnect")));
    QCOMPARE(readLines(log.fileFullPath()), lines);
    QCOMPARE(log.fileName(), QStringLiteral("ZENT_HUB.log")); // name and directories kept
    QCOMPARE(log.fserver(), dataDir());
}

void TestLogClass::addLogAfterFileDeletedFailsAndDoesNotRecreate()
{
    LogClass &log = connectedHubLog();
    QVERIFY(QFile::remove(log.fileFullPath()));
    QVERIFY(!log.addLog(QStringLiteral("lost")));
    QVERIFY(!QFile::exists(log.fileFullPath()));

    // The next connect starts the file again.
    log.disconnect();
    QVERIFY(log.connect(dataDir(), QStringLiteral("HUB")));
    // Six lines are the header alone: neither "lost" nor a closing line from the disconnect in
    // between has been carried into the new file.
    QCOMPARE(readLines(log.fileFullPath()).size(), 6);
}

// The file is held open between turns, yet lines go to the file under its
// name: one moved away keeps what it had, and a file put in its place takes
// the lines that follow.
void TestLogClass::fileMovedAwayInATurnGetsNoMoreLines()
{
    LogClass &log = connectedHubLog();
    QVERIFY(log.addLog(QStringLiteral("before")));
    // Reading ends the turn, so "before" is on disk when the file is renamed below.
    const QStringList before = readLines(log.fileFullPath());
    QCOMPARE(before.last(), QStringLiteral("before"));

    const QString moved = dataDir() + QStringLiteral("/moved.log");
    QVERIFY(QFile::rename(log.fileFullPath(), moved));
    QVERIFY(!log.addLog(QStringLiteral("lost")));
    QVERIFY(!QFile::exists(log.fileFullPath()));

    // Putting an empty file under the log's name is enough to make writing work again. The log
    // adds no header to it, so "after" is its only line.
    QFile replacement(log.fileFullPath());
    QVERIFY(replacement.open(QIODevice::WriteOnly));
    replacement.close();
    QVERIFY(log.addLog(QStringLiteral("after")));
    QCOMPARE(readLines(log.fileFullPath()), QStringList { QStringLiteral("after") });
    QCOMPARE(readLines(moved), before);

    // Moved away within a turn: the turn's lines are not written into it.
    QVERIFY(log.addLog(QStringLiteral("pending")));
    const QString movedAgain = dataDir() + QStringLiteral("/moved again.log");
    QVERIFY(QFile::rename(log.fileFullPath(), movedAgain));
    // The read ends the turn with no file under the log's name. "pending" had been accepted with
    // true, yet it reaches neither the moved file nor a new one.
    QCOMPARE(readLines(movedAgain), QStringList { QStringLiteral("after") });
    QVERIFY(!QFile::exists(log.fileFullPath()));
}

// A turn's lines past 64 KiB go out before the turn ends: of 700 lines of
// 100 bytes (98 characters and CR LF) the file has the first 656 (65 600
// bytes, the first batch over 65 536) while the turn still runs.
void TestLogClass::pendingLimitWritesWithinTheTurn()
{
    LogClass &log = connectedHubLog();
    const QString path = log.fileFullPath();
    // Size of the header, which connect has already written. It is skipped below so that only the
    // added lines are counted.
    const qint64 header = QFileInfo(path).size();
    QStringList written;
    for (int i = 0; i < 700; ++i) {
        written.append(QStringLiteral("line %1 ").arg(i, 3, 10, QLatin1Char('0')).leftJustified(98, QLatin1Char('.')));
        QVERIFY(log.addLog(written.last()));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray midTurn = file.readAll().mid(header);
    QCOMPARE(midTurn.size(), 656 * 100);
    QCOMPARE(QString::fromUtf8(midTurn), written.mid(0, 656).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    QCOMPARE(readLines(path).mid(6), written);
}

void TestLogClass::enabledWritesMarkerLines()
{
    LogClass &log = connectedHubLog();
    log.setEnabled(false);
    QVERIFY(!log.enabled());
    QVERIFY(log.addLog(QStringLiteral("not written")));
    log.setEnabled(true);
    QVERIFY(log.enabled());

    // The first marker is written although logging is being turned off, and the text added in
    // between leaves no trace.
    const QStringList lines = readLines(log.fileFullPath()).mid(6);
    QCOMPARE(lines, QStringList({QStringLiteral("(#) Software Disabled Log Recording"),
                                 QStringLiteral("(#) Software Enabled Log Recording")}));
}

void TestLogClass::fileDirRedirectsWrites()
{
    LogClass &log = connectedHubLog();
    const QString elsewhere = m_dir->path() + QStringLiteral("/Elsewhere");
    QVERIFY(QDir().mkdir(elsewhere));
    // Writing does not create a missing file, so the target has to exist before the log is pointed
    // at it.
    QFile seed(elsewhere + QStringLiteral("/ZENT_HUB.log"));
    QVERIFY(seed.open(QIODevice::WriteOnly));
    seed.close();

    QString windowsStyle = elsewhere;
    log.setFileDir(windowsStyle.replace(QLatin1Char('/'), QLatin1Char('\\')));
    QCOMPARE(log.fileDir(), elsewhere);
    QVERIFY(log.addLog(QStringLiteral("redirected")));
    QCOMPARE(readLines(elsewhere + QStringLiteral("/ZENT_HUB.log")), QStringList{QStringLiteral("redirected")});
}

void TestLogClass::backupMovesFileAndContinues()
{
    m_clock->set(at(2024, 12, 17, 3, 1, 0));
    LogClass &log = connectedHubLog(QStringLiteral("default_ZENTHUB.mdb"));
    log.addLog(QStringLiteral("before"));
    const QString current = log.fileFullPath();

    const QString name = log.backup();
    // Date and time, joined by hyphens, go in front of the full file name. The name is therefore
    // unique only to the second.
    QCOMPARE(name, QStringLiteral("2024-12-17-03-01-00_default_ZENTHUB.mdb"));

    const QString backedUp = dataDir() + QStringLiteral("/LOGS/BACKUP/") + name;
    const QStringList old = readLines(backedUp);
    // Header, "before" and the backing-up line: 6 + 1 + 1. The new file has 7, its header and the
    // line naming the back-up.
    QCOMPARE(old.size(), 8);
    QCOMPARE(old.at(6), QStringLiteral("before"));
    QCOMPARE(old.at(7),
             QStringLiteral("2024-12-17 03:01:00  Backing up Log file.................................................."));

    QVERIFY(log.isConnected());
    QCOMPARE(log.fileFullPath(), current);
    const QStringList fresh = readLines(current);
    QCOMPARE(fresh.size(), 7);
    QCOMPARE(fresh.at(0), QStringLiteral("File :        default_ZENTHUB.mdb"));
    QCOMPARE(fresh.at(2), QStringLiteral("Created :     2024-12-17 03:01:00"));
    QCOMPARE(fresh.at(6),
             QStringLiteral("2024-12-17 03:01:00... Continuation from backed up log file = ") + name);

    QVERIFY(log.addLog(QStringLiteral("after")));
    QCOMPARE(readLines(current).last(), QStringLiteral("after"));
}

void TestLogClass::backupInSameSecondFails()
{
    LogClass &log = connectedHubLog();
    const QString first = log.backup();
    QVERIFY(!first.isEmpty());

    // The clock has not moved, so the name is already taken. The attempt fails instead of
    // replacing the first back-up.
    QCOMPARE(log.backup(), QString());
    const QDir backupDir(dataDir() + QStringLiteral("/LOGS/BACKUP"));
    QCOMPARE(backupDir.entryList(QDir::Files), QStringList{first});

    // Logging goes on in the same file, which now holds the attempt.
    QVERIFY(log.isConnected());
    QVERIFY(log.addLog(QStringLiteral("same file")));
    const QStringList lines = readLines(log.fileFullPath());
    // Header at 0 to 5, the continuation line of the first back-up at 6, the failed attempt at 7
    // and the new line at 8.
    QCOMPARE(lines.size(), 9);
    QVERIFY(lines.at(7).endsWith(QLatin1String("  Backing up Log file..................................................")));
    QCOMPARE(lines.at(8), QStringLiteral("same file"));

    m_clock->advanceSeconds(1);
    QCOMPARE(log.backup(), QStringLiteral("2024-02-03-14-05-10_ZENT_HUB.log"));
}

void TestLogClass::backupOfMissingFileFailsAndStaysConnected()
{
    LogClass &log = connectedHubLog();
    QVERIFY(QFile::remove(log.fileFullPath()));
    QCOMPARE(log.backup(), QString());
    QVERIFY(log.isConnected());
    QVERIFY(!QFile::exists(log.fileFullPath()));
}

void TestLogClass::backupWhenNotConnectedFails()
{
    // Covers both ways of not being connected: a log that never was, and below one that has been
    // disconnected. Neither may leave a BACKUP directory behind.
    QCOMPARE(m_log->backup(), QString());
    QCOMPARE(m_log->cycleBackup(), QString());
    connectedHubLog().disconnect();
    QCOMPARE(m_log->backup(), QString());
    QVERIFY(!QFileInfo::exists(dataDir() + QStringLiteral("/LOGS/BACKUP")));
}

void TestLogClass::cycleBackupReplacesSameDay()
{
    m_clock->set(at(2024, 11, 17, 3, 1, 0));
    LogClass &log = connectedHubLog();
    log.addLog(QStringLiteral("November"));
    // The name carries only the day of the month, so the back-up of 17 December replaces that of
    // 17 November. These files lie in Data/BACKUP, apart from the dated ones in Data/LOGS/BACKUP.
    QCOMPARE(log.cycleBackup(), QStringLiteral("17_ZENT_HUB.log"));

    const QString backedUp = dataDir() + QStringLiteral("/BACKUP/17_ZENT_HUB.log");
    QStringList old = readLines(backedUp);
    QCOMPARE(old.at(6), QStringLiteral("November"));
    QCOMPARE(old.at(7), QStringLiteral("2024-11-17 03:01:00  Backing up Log file (by HUB     ) ..."));
    QCOMPARE(readLines(log.fileFullPath()).last(),
             QStringLiteral("2024-11-17 03:01:00  Cycle Backup: Continuation from recently backed up log file = "
                            "17_ZENT_HUB.log"));

    m_clock->set(at(2024, 12, 17, 3, 1, 0));
    log.addLog(QStringLiteral("December"));
    QCOMPARE(log.cycleBackup(), QStringLiteral("17_ZENT_HUB.log"));
    old = readLines(backedUp);
    QVERIFY(old.contains(QStringLiteral("December")));
    // Shows that the older file was replaced and not added to.
    QVERIFY(!old.contains(QStringLiteral("November")));
    QCOMPARE(QDir(dataDir() + QStringLiteral("/BACKUP")).entryList(QDir::Files).size(), 1);
    QVERIFY(log.isConnected());
}

// The name keeps three characters of the identity, the lines eight; the day of
// the cycle back-up's name always has two digits.
void TestLogClass::cycleBackupNameAndIdentity_data()
{
    QTest::addColumn<QString>("ident");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("backupName");
    QTest::addColumn<QString>("lineIdent");

    QTest::newRow("day 5") << "HUB" << 5 << "05_ZENT_HUB.log" << "HUB     ";
    QTest::newRow("day 9") << "HUB" << 9 << "09_ZENT_HUB.log" << "HUB     ";
    QTest::newRow("day 10") << "HUB" << 10 << "10_ZENT_HUB.log" << "HUB     ";
    // One identity, two lengths: ABC in the file name and ABCDEFGH in the lines. With eight
    // characters there is no padding left, so the message follows the identity without a blank.
    QTest::newRow("identity of eleven") << "ABCDEFGHIJK" << 1 << "01_ZENT_ABC.log" << "ABCDEFGH";
    QTest::newRow("identity of exactly eight") << "ABCDEFGH" << 28 << "28_ZENT_ABC.log" << "ABCDEFGH";
}

void TestLogClass::cycleBackupNameAndIdentity()
{
    QFETCH(QString, ident);
    QFETCH(int, day);
    QFETCH(QString, backupName);
    QFETCH(QString, lineIdent);
    m_clock->set(at(2024, 11, day, 3, 1, 0));
    // Only date and time are turned off; the identity prefix is on by default and is what this
    // test looks at.
    m_log->setShowDate(false);
    m_log->setShowTime(false);
    QVERIFY(m_log->connect(dataDir(), ident));
    m_log->addLog(QStringLiteral("line"));
    QCOMPARE(readLines(m_log->fileFullPath()).last(), lineIdent + QStringLiteral("line"));

    QCOMPARE(m_log->cycleBackup(), backupName);
    const QStringList old = readLines(dataDir() + QStringLiteral("/BACKUP/") + backupName);
    QVERIFY2(old.last().endsWith(QStringLiteral("Backing up Log file (by ") + lineIdent + QStringLiteral(") ...")),
             qPrintable(old.last()));
    // Dropping the two digits and the underscore, as in "05_ZENT_HUB.log", gives the log's own
    // name, which a cycle back-up leaves unchanged.
    QCOMPARE(m_log->fileName(), backupName.mid(3));
}

QTEST_GUILESS_MAIN(TestLogClass)
#include "TestLogClass.moc"
