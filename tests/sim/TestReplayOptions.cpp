/*
 * Checks how a command line is sorted into a replay, the making of a working directory, a request
 * for help, an error, or a line that is not a replay's at all. Each test splits a line into
 * arguments, parses them and looks at the outcome first, then at the options or the message that
 * go with it. The refused lines are a table that pairs each line with a text its message must
 * contain.
 */
#include "sim/ReplayOptions.h"

#include <QTest>

namespace {

QStringList command(const char *text)
{
    // The program name comes first, as in a real argument list. The text is split at every space
    // without regard to quotes, so no value in these tests can hold one.
    return QStringList{QStringLiteral("zenthub-sim")} + QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}

// The replay's two command lines, and every other left to the simulator.
class TestReplayOptions : public QObject
{
    Q_OBJECT
private slots:
    void replayOfSeveralFiles();
    void makeWorkdir();
    void notAReplay();
    void refused_data();
    void refused();
};

void TestReplayOptions::replayOfSeveralFiles()
{
    ReplayOptions options;
    QString message;
    // The option is given once with a space and once with an equals sign; both files are kept, in
    // the order given. The times show that a one-digit hour and optional seconds are accepted.
    QCOMPARE(ReplayOptions::parse(command("--replay now.log --replay=backup.log --workdir w --from 8:00 --to 12:30:15 "
                                          "--hub /opt/new/zenthubd --json out.json --quiet"),
                                  &options, &message),
             ReplayOptions::Outcome::Run);
    QCOMPARE(options.mode, ReplayOptions::Mode::Replay);
    QCOMPARE(options.logFiles, (QStringList{QStringLiteral("now.log"), QStringLiteral("backup.log")}));
    QCOMPARE(options.workdir, QStringLiteral("w"));
    QCOMPARE(options.from, QTime(8, 0));
    QCOMPARE(options.to, QTime(12, 30, 15));
    QCOMPARE(options.hub, QStringLiteral("/opt/new/zenthubd"));
    QCOMPARE(options.jsonFile, QStringLiteral("out.json"));
    QVERIFY(options.quiet);
    // Uses the options filled by the parse above, so the times being invalid afterwards shows that
    // nothing is carried over.
    QCOMPARE(ReplayOptions::parse(command("--replay now.log --workdir w"), &options, &message), ReplayOptions::Outcome::Run);
    QVERIFY(!options.from.isValid() && !options.to.isValid());
}

void TestReplayOptions::makeWorkdir()
{
    ReplayOptions options;
    QString message;
    QCOMPARE(ReplayOptions::parse(command("--make-workdir d --config site.mdb --server-port 30001 --output-port 30101"),
                                  &options, &message),
             ReplayOptions::Outcome::Run);
    QCOMPARE(options.mode, ReplayOptions::Mode::MakeWorkdir);
    QCOMPARE(options.makeWorkdir, QStringLiteral("d"));
    QCOMPARE(options.configFile, QStringLiteral("site.mdb"));
    QCOMPARE(options.serverPort, 30001);
    QCOMPARE(options.outputPort, 30101);
}

void TestReplayOptions::notAReplay()
{
    ReplayOptions options;
    QString message;
    QCOMPARE(ReplayOptions::parse(command("--servers 3 --duration 60"), &options, &message),
             ReplayOptions::Outcome::NotReplay);
    // Help is answered even though the line lacks --workdir, which would otherwise be refused.
    QCOMPARE(ReplayOptions::parse(command("--replay x --help"), &options, &message), ReplayOptions::Outcome::Help);
    QVERIFY(message.contains(QStringLiteral("--make-workdir")));
}

void TestReplayOptions::refused_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("says");
    QTest::newRow("no working directory") << "--replay now.log" << "--workdir";
    QTest::newRow("no configuration file") << "--make-workdir d" << "--config";
    QTest::newRow("both at once") << "--replay now.log --workdir w --make-workdir d --config c" << "one of them";
    QTest::newRow("not a time of day") << "--replay now.log --workdir w --from noon" << "--from";
    // Has the form of a time, but the hours of a day end at 23.
    QTest::newRow("a time past the day") << "--replay now.log --workdir w --to 24:10" << "--to";
    // Port numbers end at 65535.
    QTest::newRow("not a port") << "--make-workdir d --config c --server-port 70000" << "--server-port";
    // An option of the other mode is refused and not silently ignored, here and in the next row.
    QTest::newRow("a replay option for the directory") << "--make-workdir d --config c --from 8:00" << "--from";
    QTest::newRow("a directory option for the replay") << "--replay now.log --workdir w --output-port 3" << "--output-port";
    QTest::newRow("a simulator option") << "--replay now.log --workdir w --servers 3" << "servers";
    QTest::newRow("a stray argument") << "--replay now.log --workdir w extra" << "extra";
}

void TestReplayOptions::refused()
{
    QFETCH(QString, line);
    QFETCH(QString, says);
    ReplayOptions options;
    QString message;
    QCOMPARE(ReplayOptions::parse(command(line.toLatin1().constData()), &options, &message), ReplayOptions::Outcome::Error);
    // Only a part of the message is compared, so its wording may change as long as it still names
    // the cause.
    QVERIFY2(message.contains(says), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestReplayOptions)
#include "TestReplayOptions.moc"
