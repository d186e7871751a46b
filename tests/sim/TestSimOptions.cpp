/*
 * Checks how command-line arguments become a SimOptions and how two Simulator objects keep their
 * run ids apart. Arguments go through SimOptions::parse, which returns Run, Help or Error and
 * fills a message with the help or the reason; the slots then read the parsed fields and the
 * derived ports and addresses. Rows of bad arguments must name the right reason, and server counts
 * that do not divide by three must give a warning while the run is still accepted.
 */
#include "sim/SimOptions.h"
#include "sim/Simulator.h"

#include <QTest>

// QTest runs a slot once for each row that the slot of the same name ending in _data adds, so
// refused and serversNotInThrees do nothing without their tables.
class TestSimOptions : public QObject
{
    Q_OBJECT
private slots:
    void refused_data();
    void refused();
    void values();
    void helpShowsTheDefaults();
    void serversNotInThrees_data();
    void serversNotInThrees();
    void runsWithOneSeedHaveIdsOfTheirOwn();
};

// Each row pairs a bad argument list with a piece of text the message must contain, so a list
// refused for some other reason still fails its row.
void TestSimOptions::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("address not on loopback") << QStringList{QStringLiteral("--address"), QStringLiteral("203.0.113.10")}
                                             << QStringLiteral("loopback");
    QTest::newRow("address not an address") << QStringList{QStringLiteral("--address"), QStringLiteral("localhost")}
                                            << QStringLiteral("loopback");
    QTest::newRow("listen address outside the test range")
        << QStringList{QStringLiteral("--listen-address"), QStringLiteral("203.0.113.10")} << QStringLiteral("198.51.100.0/24");
    QTest::newRow("connect address in the next range")
        << QStringList{QStringLiteral("--connect-address"), QStringLiteral("198.51.101.1")} << QStringLiteral("--connect-address");
    QTest::newRow("share above one") << QStringList{QStringLiteral("--loss"), QStringLiteral("1.5")} << QStringLiteral("--loss");
    QTest::newRow("rate zero") << QStringList{QStringLiteral("--rate"), QStringLiteral("0")} << QStringLiteral("--rate");
    // One above the accepted limit; values() parses 51, so the two together pin the edge.
    QTest::newRow("more servers than the hub serves") << QStringList{QStringLiteral("--servers"), QStringLiteral("52")}
                                                      << QStringLiteral("--servers");
    QTest::newRow("port zero") << QStringList{QStringLiteral("--server-port"), QStringLiteral("0")}
                               << QStringLiteral("--server-port");
    // Both values are in range alone and fail together: ten servers from 65530 would end at port
    // 65539.
    QTest::newRow("ports past the end") << QStringList{QStringLiteral("--server-port"), QStringLiteral("65530"),
                                                       QStringLiteral("--servers"), QStringLiteral("10")}
                                        << QStringLiteral("65535");
    // Five servers from 7000 take ports 7000 to 7004, so the first output at 7004 meets the last
    // server. An output port of 7005 would be the first one clear of them.
    QTest::newRow("servers and outputs overlap")
        << QStringList{QStringLiteral("--server-port"), QStringLiteral("7000"), QStringLiteral("--servers"), QStringLiteral("5"),
                       QStringLiteral("--output-port"), QStringLiteral("7004")}
        << QStringLiteral("overlap");
    // One bad entry spoils the whole list, although the 2 before it is a valid number.
    QTest::newRow("NoPair1 list with a word") << QStringList{QStringLiteral("--nopair1"), QStringLiteral("2,x")}
                                              << QStringLiteral("--nopair1");
    QTest::newRow("stray argument") << QStringList{QStringLiteral("now")} << QStringLiteral("unexpected");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--fast")} << QStringLiteral("fast");
}

// Runs one row of refused_data. The program name is put in front because parse takes a full
// argument list, with the name as its first entry.
void TestSimOptions::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    SimOptions options;
    QString message;
    QCOMPARE(SimOptions::parse(QStringList{QStringLiteral("zenthub-sim")} + arguments, &options, &message),
             SimOptions::Outcome::Error);
    // Outcome::Error alone would not show which check refused the arguments, so the text is
    // checked too, and the full message is printed on a mismatch.
    QVERIFY2(message.contains(reason), qPrintable(message));
}

void TestSimOptions::values()
{
    SimOptions options;
    QString message;
    // Takes the highest counts, 51 servers and 21 clients, with port ranges 20000 to 20050 and
    // 20100 to 20120, which stay apart. The list "2, 5" has a space after the comma, which must be
    // accepted.
    const QStringList arguments{QStringLiteral("zenthub-sim"), QStringLiteral("--servers"),  QStringLiteral("51"),
                                QStringLiteral("--clients"),   QStringLiteral("21"),     QStringLiteral("--server-port"),
                                QStringLiteral("20000"),       QStringLiteral("--output-port"), QStringLiteral("20100"),
                                QStringLiteral("--nopair1"),   QStringLiteral("2, 5"),   QStringLiteral("--address"),
                                QStringLiteral("::1"),         QStringLiteral("--json"), QStringLiteral("out.json"),
                                QStringLiteral("--drop-r"),    QStringLiteral("1"),      QStringLiteral("--rate"),
                                QStringLiteral("2.5")};
    QCOMPARE(SimOptions::parse(arguments, &options, &message), SimOptions::Outcome::Run);
    QCOMPARE(options.servers, 51);
    // Ports count up from the first with a zero-based index: the 51st server has index 50 and so
    // port 20000 + 50.
    QCOMPARE(options.serverPortOf(50), quint16(20050));
    // The 21st output has index 20, which gives 20100 + 20.
    QCOMPARE(options.outputPortOf(20), quint16(20120));
    QCOMPARE(options.noPair1, (QList<int>{2, 5}));
    QCOMPARE(options.address, QHostAddress(QHostAddress::LocalHostIPv6));
    QCOMPARE(options.jsonFile, QStringLiteral("out.json"));
    // A share of exactly 1 is still valid; refused_data has 1.5 refused for another share.
    QCOMPARE(options.dropR, 1.0);
    QCOMPARE(options.rate, 2.5);

    // Two machines in test namespaces: servers on one address, clients to the pair's.
    QCOMPARE(options.listenOn(), options.address);
    // With no listen address given, listenOn() fell back to the plain address above. Here the two
    // sides are given separately and must come back separately.
    QCOMPARE(SimOptions::parse({QStringLiteral("zenthub-sim"), QStringLiteral("--listen-address"),
                                QStringLiteral("198.51.100.20"), QStringLiteral("--connect-address"),
                                QStringLiteral("198.51.100.100"), QStringLiteral("--failover")},
                               &options, &message),
             SimOptions::Outcome::Run);
    QCOMPARE(options.listenOn(), QHostAddress(QStringLiteral("198.51.100.20")));
    QCOMPARE(options.connectTo(), QHostAddress(QStringLiteral("198.51.100.100")));
    QVERIFY(options.failover);

    // Help is an outcome of its own, neither Run nor Error, and its text arrives through the same
    // message argument as an error's reason.
    QCOMPARE(SimOptions::parse({QStringLiteral("zenthub-sim"), QStringLiteral("--help")}, &options, &message),
             SimOptions::Outcome::Help);
    QVERIFY(message.contains(QStringLiteral("--nopair1")));
}

// The expected strings hold the default values themselves, so changing a default means changing
// this list as well.
void TestSimOptions::helpShowsTheDefaults()
{
    SimOptions options;
    QString message;
    QCOMPARE(SimOptions::parse({QStringLiteral("zenthub-sim"), QStringLiteral("--help")}, &options, &message),
             SimOptions::Outcome::Help);
    // Help text is wrapped into lines and padded columns. simplified() turns each run of white
    // space into one space, so the phrases below match wherever a line happens to break.
    const QString help = message.simplified();
    for (const char *shown : {"first server; the others follow. Default: 17001.", "dispatch clients (0-21). Default: 2.",
                              "Calls per second. Default: 1.", "R record is lost. Default: 0.2.",
                              "(the last repeats). Default: 2.", "random choices. Default: from the clock.",
                              "(default: until every forward is due)"})
        QVERIFY2(help.contains(QLatin1String(shown)), shown);
}

// These rows are accepted by parse; what differs is the text of serversWarning(), which is empty
// where the count suits the run.
void TestSimOptions::serversNotInThrees_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("warning"); // empty: none
    // Without options the default server count applies, and it must not draw a warning.
    QTest::newRow("three") << QStringList{} << QString();
    QTest::newRow("six") << QStringList{QStringLiteral("--servers"), QStringLiteral("6")} << QString();
    // Zero servers leave no server idle, so there is nothing to warn about.
    QTest::newRow("none") << QStringList{QStringLiteral("--servers"), QStringLiteral("0")} << QString();
    // Four servers make one group of three with one left over, server 4. The warning counts
    // servers from 1, unlike the index of serverPortOf.
    QTest::newRow("four") << QStringList{QStringLiteral("--servers"), QStringLiteral("4")}
                          << QStringLiteral("--servers 4 is not a multiple of three: calls take their T, C and R "
                                            "servers three at a time, so server 4 gets only heartbeats");
    // 50 is 16 groups of three, servers 1 to 48, and two left over, which checks the plural
    // wording.
    QTest::newRow("fifty-one less one") << QStringList{QStringLiteral("--servers"), QStringLiteral("50")}
                                        << QStringLiteral("so servers 49 and 50 get only heartbeats");
    // Below three there is not even one full group, so the warning speaks of sharing and not of
    // idle servers.
    QTest::newRow("two") << QStringList{QStringLiteral("--servers"), QStringLiteral("2")}
                         << QStringLiteral("the T, C and R records of a call share two servers");
    // C records alone go round every server.
    QTest::newRow("four, C only") << QStringList{QStringLiteral("--servers"), QStringLiteral("4"),
                                                 QStringLiteral("--c-only")}
                                  << QString();
}

void TestSimOptions::serversNotInThrees()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, warning);
    SimOptions options;
    QString message;
    QCOMPARE(SimOptions::parse(QStringList{QStringLiteral("zenthub-sim")} + arguments, &options, &message),
             SimOptions::Outcome::Run);
    // An expected empty text needs an exact comparison: contains() with an empty string is true
    // for whatever text comes back, and would hide an unwanted warning.
    if (warning.isEmpty())
        QCOMPARE(options.serversWarning(), QString());
    else
        QVERIFY2(options.serversWarning().contains(warning), qPrintable(options.serversWarning()));
}

// Job references carry the run id: runs side by side must not pair each other's records.
void TestSimOptions::runsWithOneSeedHaveIdsOfTheirOwn()
{
    // Both simulators get the same options and seed and exist at the same time, so a run id
    // derived from the seed alone would fail here.
    SimOptions options;
    options.seed = 42;
    const Simulator first(options);
    const Simulator second(options);
    QVERIFY(first.runId() != second.runId());
    // Job references join the run id and the call number with a hyphen, as in Jr0042-001234. A
    // hyphen inside the run id would blur where it ends.
    QVERIFY(!first.runId().contains(QLatin1Char('-')));
}

QTEST_GUILESS_MAIN(TestSimOptions)
#include "TestSimOptions.moc"
