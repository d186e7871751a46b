/*
 * Runs the hub's program with --compare-config on two configuration files and checks the exit
 * code, the printed differences and that neither file was touched. Each case starts from two files
 * made and filled alike, applies its changes to the second, runs compare() and searches the output
 * for the expected lines. Exit code 0 means the same, 1 different, 2 a wrong call or a missing
 * file. The snapshot of both files is taken between the last change and the run, and is compared
 * at the end in every case.
 */
#include "config/ConfigFileCreator.h"
#include "util/ConfigFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

namespace {

// Keeps the two channels apart, because differences are expected on standard output and messages
// for exit code 2 on standard error.
struct Outcome
{
    // Stays -1 if the program did not start, crashed or took longer than 30 seconds, which matches
    // none of the expected codes.
    int exitCode = -1;
    QString output;
    QString errors;
};

Outcome compare(const QStringList &arguments)
{
    QProcess process;
    process.start(qEnvironmentVariable("ZENTHUBD_BIN"), arguments);
    Outcome outcome;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.exitCode = process.exitCode();
    outcome.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}

// Modification time in nanoseconds, or -1 if the file cannot be read.
qint64 modifiedNs(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Names within the fixture's directory; exec() and bytes() take them as they are, while the
// program gets the full paths.
const QString First = QStringLiteral("a.mdb");
const QString Second = QStringLiteral("b.mdb");

}

// zenthub --compare-config: the two machines' files side by side, neither written.
class TestConfigCompare : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reportsWhatDiffers_data();
    void reportsWhatDiffers();
};

void TestConfigCompare::initTestCase()
{
    // Skips the whole run, as a skip in initTestCase() covers the tests after it.
    if (qEnvironmentVariableIsEmpty("ZENTHUBD_BIN"))
        QSKIP("ZENTHUBD_BIN is not set: run through ctest");
}

void TestConfigCompare::reportsWhatDiffers_data()
{
    QTest::addColumn<QStringList>("changes"); // statements on the second file
    QTest::addColumn<QStringList>("arguments"); // {a} and {b} stand for the two files
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines"); // each must be in the output (standard error for 2)

    // The usual call. The placeholders are needed because the directory is not known until the
    // test makes its fixture.
    const QStringList both{QStringLiteral("--compare-config"), QStringLiteral("{a}"), QStringLiteral("{b}")};

    // What each hub writes for itself differs between machines and is no difference.
    QTest::newRow("equal") << QStringList{QStringLiteral(
        "UPDATE StartUp SET Key_Data = '2026-01-01 03:00:00' WHERE Key_Description = 'LastBackUp'"),
        QStringLiteral("UPDATE StartUp SET Key_Data = '900' WHERE Key_Description = 'WindowWidth'")}
                           << both << 0 << QStringList{QStringLiteral("are the same")};
    // The 20 comes from the statement that the test runs on both files before the changes.
    QTest::newRow("changed StartUp key")
        << QStringList{QStringLiteral("UPDATE StartUp SET Key_Data = '30' WHERE Key_Description = 'NoPair2'")} << both
        << 1 << QStringList{QStringLiteral("StartUp key NoPair2: \"20\" in {a}, \"30\" in {b}"),
                            QStringLiteral("1 difference between {a} and {b}")};
    QTest::newRow("key in another letter case is the same key")
        << QStringList{QStringLiteral("UPDATE StartUp SET Key_Description = 'nopair2' WHERE Key_Description = 'NoPair2'")}
        << both << 0 << QStringList{QStringLiteral("are the same")};
    // The UPDATE has no WHERE, as SITE-T is the one row in the table. Two changed columns count as
    // two differences, each with its own line.
    QTest::newRow("changed link row")
        << QStringList{QStringLiteral("UPDATE ZENTServer SET Port = '2701', ShellEnabled = 'Y'")} << both << 1
        << QStringList{QStringLiteral("ZENTServer row SITE-T column Port: \"2700\" in {a}, \"2701\" in {b}"),
                       QStringLiteral("ZENTServer row SITE-T column ShellEnabled: \"N\" in {a}, \"Y\" in {b}"),
                       QStringLiteral("2 differences")};
    // Rows are matched by Description or by ErrorNumber, so one without a partner is reported once
    // as a row and not column by column. The insert and the delete both happen in the second file,
    // which gives one case for each direction.
    QTest::newRow("extra row")
        << QStringList{QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES ('CAD-2', 'Y', '2801')"),
                       QStringLiteral("DELETE FROM ErrorCodes WHERE ErrorNumber = 602")}
        << both << 1
        << QStringList{QStringLiteral("HubOutput row CAD-2: only in {b}"), QStringLiteral("ErrorCodes row 602: only in {a}")};
    QTest::newRow("changed code row")
        << QStringList{QStringLiteral("UPDATE ErrorCodes SET SMTP = 'Y' WHERE ErrorNumber = 600")} << both << 1
        << QStringList{QStringLiteral("ErrorCodes row 600 column SMTP: \"N\" in {a}, \"Y\" in {b}")};
    // Becomes the full path of the first file with .missing at the end, a name that nothing
    // creates.
    QTest::newRow("missing file") << QStringList{}
                                  << QStringList{QStringLiteral("--compare-config"), QStringLiteral("{a}"),
                                                 QStringLiteral("{a}.missing")}
                                  << 2 << QStringList{QStringLiteral("{a}.missing: no such file")};
    QTest::newRow("bad option") << QStringList{} << (both + QStringList{QStringLiteral("--strict")}) << 2
                                << QStringList{QStringLiteral("Unknown option 'strict'")};
    QTest::newRow("with --workdir") << QStringList{}
                                    << (both + QStringList{QStringLiteral("--workdir"), QStringLiteral("/")}) << 2
                                    << QStringList{QStringLiteral("takes two files and no other option")};
    QTest::newRow("one file") << QStringList{} << QStringList{QStringLiteral("--compare-config"), QStringLiteral("{a}")}
                              << 2 << QStringList{QStringLiteral("takes two files")};
}

void TestConfigCompare::reportsWhatDiffers()
{
    QFETCH(QStringList, changes);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);

    ConfigFixture files;
    QString error;
    const QString a = files.path(First);
    const QString b = files.path(Second);
    QVERIFY2(ConfigFileCreator::create(a, &error), qPrintable(error));
    QVERIFY2(ConfigFileCreator::create(b, &error), qPrintable(error));
    const QString servers = QStringLiteral(
        "INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1, NoEvents, EmailPeriod, "
        "ShellPeriod, EmailEnabled, ShellEnabled) VALUES ('SITE-T', 'Y', '198.51.100.20', '2700', 'Y', 2, 10, 600, "
        "300, 'Y', 'N')");
    const QString output = QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES ('CAD-1', 'Y', '2800')");
    const QString noPair2 = QStringLiteral("UPDATE StartUp SET Key_Data = '20' WHERE Key_Description = 'NoPair2'");
    // The same rows go into both files, so any difference found later stems from the case's
    // changes.
    for (const QString &file : {First, Second})
        for (const QString &statement : {servers, output, noPair2})
            QVERIFY2(files.exec(statement, {}, file), qPrintable(files.lastError()));
    // Changes go to the second file alone, so in the expected lines {a} has the old value and {b}
    // the new one.
    for (const QString &statement : std::as_const(changes))
        QVERIFY2(files.exec(statement, {}, Second), qPrintable(files.lastError()));

    const QByteArray bytesA = files.bytes(First);
    const QByteArray bytesB = files.bytes(Second);
    const qint64 modifiedA = modifiedNs(a);
    const qint64 modifiedB = modifiedNs(b);
    const QStringList entries = QDir(files.directory()).entryList(QDir::Files);
    // File times move in small steps; without the pause a write could keep the time of the set-up.
    QTest::qWait(20); // a write now would show in the times

    QStringList filled;
    for (const QString &argument : std::as_const(arguments))
        filled.append(QString(argument).replace(QStringLiteral("{a}"), a).replace(QStringLiteral("{b}"), b));
    const Outcome outcome = compare(filled);
    // For exit code 2 the message is expected on standard error, otherwise the report on standard
    // output.
    const QString shown = exitCode == 2 ? outcome.errors : outcome.output;
    // Shows both channels on failure, since the reason may be in the one that the case does not
    // search.
    QVERIFY2(outcome.exitCode == exitCode,
             qPrintable(QStringLiteral("exit %1\n%2%3").arg(outcome.exitCode).arg(outcome.output, outcome.errors)));
    for (const QString &line : std::as_const(lines)) {
        const QString expected = QString(line).replace(QStringLiteral("{a}"), a).replace(QStringLiteral("{b}"), b);
        QVERIFY2(shown.contains(expected), qPrintable(QStringLiteral("no '%1' in:\n%2").arg(expected, shown)));
    }
    // Equal files give a single line, so a difference printed beside the verdict fails the case.
    if (exitCode == 0)
        QCOMPARE(outcome.output.count(QLatin1Char('\n')), 1);

    // Holds for the failing calls too. The list of names also shows a journal or other file left
    // behind, which the bytes and times of the two files would not.
    QCOMPARE(files.bytes(First), bytesA);
    QCOMPARE(files.bytes(Second), bytesB);
    QCOMPARE(modifiedNs(a), modifiedA);
    QCOMPARE(modifiedNs(b), modifiedB);
    QCOMPARE(QDir(files.directory()).entryList(QDir::Files), entries);
}

// Supplies main() with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestConfigCompare)
#include "TestConfigCompare.moc"
