/*
 * Builds a site's configuration file, makes a replay's working directory from it and reads the
 * result back, both through the hub's configuration code and through the replay's own reader. The
 * first test follows each value from the site's file into the copy: addresses, ports and
 * outward-reaching settings are changed, timers and names are not, and the site's file keeps its
 * bytes. The second shows that a directory already made is left alone and that a bad source leaves
 * no configuration file behind.
 */
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "config/dblayer/Recordset.h"
#include "sim/ReplayWorkdir.h"
#include "util/ConfigFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

// The working directory of a replay, read through the hub's own
// configuration code: the site's file with its links on loopback and
// nothing that reaches outside, the rest as the site has it.
class TestReplayWorkdir : public QObject
{
    Q_OBJECT
private slots:
    void copiesTheSiteOntoLoopback();
    void leavesWhatExistsAlone();
};

void TestReplayWorkdir::copiesTheSiteOntoLoopback()
{
    ConfigFixture site;
    QString error;
    QVERIFY2(ConfigFileCreator::create(site.path(), &error), qPrintable(error));
    const QString columns = QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1, "
                                           "NoEvents, EmailPeriod, ShellPeriod, EmailEnabled, ShellEnabled) VALUES ");
    // The rows go in out of name order, and Alpha is not active, so the ports expected later can
    // come neither from the order of insertion nor from counting active links only.
    QVERIFY2(site.exec(columns + QStringLiteral("('beta', 'Y', '192.0.2.4', '2701', 'Y', 3, 10, 600, 300, 'Y', 'Y'),"
                                                "('Alpha', 'N', 'site-host', '2700', 'Y', 2, 10, 600, 300, 'Y', 'Y'),"
                                                "('gamma', 'Y', '192.0.2.5', '2702', 'N', 5, 10, 600, 300, 'Y', 'Y')")),
             qPrintable(site.lastError()));
    // In plain byte order CAD-2 would come before cad-1. Without regard to case cad-1 is first, so
    // it is the one that gets port 30101.
    QVERIFY(site.exec(QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES ('CAD-2', 'Y', '2801'), "
                                     "('cad-1', 'Y', '2800')")));
    // The first six are expected to be changed in the copy; NoPair2 and HubID are there to show
    // that other settings are carried over.
    const QList<QPair<QString, QString>> keys{
        {QStringLiteral("OutputBindAddress"), QStringLiteral("0.0.0.0")},
        {QStringLiteral("SQLEnabled"), QStringLiteral("True")},
        {QStringLiteral("EnableEmail"), QStringLiteral("True")},
        {QStringLiteral("NotifyShellCmd"), QStringLiteral("/usr/bin/logger -t zenthub")},
        {QStringLiteral("StatusPort"), QStringLiteral("8470")},
        {QStringLiteral("LogsDIR"), QStringLiteral("/var/lib/zenthub")},
        {QStringLiteral("NoPair2"), QStringLiteral("15")},
        {QStringLiteral("HubID"), QStringLiteral("HUB-NORTH")},
    };
    for (const auto &[key, value] : keys) {
        // Removes a row the new file may already have under any spelling, so that each key starts
        // with exactly one row.
        QVERIFY(site.exec(QStringLiteral("DELETE FROM StartUp WHERE Key_Description = ? COLLATE NOCASE"), {key}));
        QVERIFY(site.addStartUp(key, value));
    }
    // A key written twice in different case: the hub may read either row.
    QVERIFY(site.addStartUp(QStringLiteral("outputbindaddress"), QStringLiteral("203.0.113.1")));
    // Taken after the last change to the site's file, for the check that making the directory only
    // reads from it.
    const QByteArray before = site.bytes();

    const QString work = site.path(QStringLiteral("replay"));
    QString report;
    QCOMPARE(ReplayWorkdir::make(work, site.path(), 30001, 30101, &report), ReplayWorkdir::Made::Done);
    // Alpha is inactive and was inserted second, yet it is first by name and so gets the base
    // port.
    QVERIFY2(report.contains(QStringLiteral("ZENTServer Alpha -> 127.0.0.1:30001")), qPrintable(report));
    QCOMPARE(site.bytes(), before);

    ConfigDatabase config(work);
    QCOMPARE(config.openConfigDatabase(), ConfigState::Open);
    const auto key = [&config](const char *name) {
        // A key without a row would show up as "(absent)", which none of the checks below expects.
        return config.getStartUp(false, QString::fromLatin1(name), QStringLiteral("(absent)"));
    };
    QCOMPARE(key("OutputBindAddress"), QStringLiteral("127.0.0.1"));
    // Counts the rows in the copy itself, as reading the key would show only one of the two. Both
    // spellings must now hold the loopback address, whichever the hub picks.
    QCOMPARE(site.scalar(QStringLiteral("SELECT count(*) FROM StartUp WHERE Key_Description = 'OutputBindAddress' "
                                        "COLLATE NOCASE AND Key_Data = '127.0.0.1'"),
                         {}, QDir(work).filePath(QStringLiteral("zenthubsys.mdb")))
                 .toInt(),
             2);
    QCOMPARE(key("SQLEnabled"), QStringLiteral("False"));
    QCOMPARE(key("EnableEmail"), QStringLiteral("False"));
    QCOMPARE(key("NotifyShellCmd"), QString());
    QCOMPARE(key("StatusPort"), QStringLiteral("0"));
    // The replay's logs go to the working directory, as an absolute path, and not to the site's
    // log directory.
    QCOMPARE(key("LogsDIR"), QFileInfo(work).absoluteFilePath());
    QCOMPARE(key("NoPair2"), QStringLiteral("15"));
    QCOMPARE(key("HubID"), QStringLiteral("HUB-NORTH"));

    // Ports in the hub's order of its links, Description without regard to case.
    struct Row
    {
        const char *name, *active, *port;
        int noPair1;
        const char *store;
    };
    // Ports count up from 30001 in name order, for inactive links too, while Active, NoPair1 and
    // Store are as they were inserted.
    const Row servers[]{{"Alpha", "N", "30001", 2, "Y"}, {"beta", "Y", "30002", 3, "Y"}, {"gamma", "Y", "30003", 5, "N"}};
    Recordset rows;
    rows.open(config.connection(), QStringLiteral("SELECT * FROM ZENTServer ORDER BY Description"), LockMode::ReadOnly);
    for (const Row &expected : servers) {
        // The end is checked before each row is read, so a missing row fails here; the check after
        // the loop catches one too many.
        QVERIFY(!rows.eof());
        QCOMPARE(rows.value(QStringLiteral("Description")).toString(), QString::fromLatin1(expected.name));
        QCOMPARE(rows.value(QStringLiteral("Active")).toString(), QString::fromLatin1(expected.active));
        QCOMPARE(rows.value(QStringLiteral("Address")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(rows.value(QStringLiteral("Port")).toString(), QString::fromLatin1(expected.port));
        QCOMPARE(rows.value(QStringLiteral("NoPair1")).toInt(), expected.noPair1);
        QCOMPARE(rows.value(QStringLiteral("Store")).toString(), QString::fromLatin1(expected.store));
        rows.moveNext();
    }
    QVERIFY(rows.eof());

    ReplaySite read;
    QVERIFY2(ReplayWorkdir::read(work, &read, &error), qPrintable(error));
    QCOMPARE(read.servers.size(), 3);
    // The name is looked up without regard to case: the site has it as beta.
    QCOMPARE(read.server(QStringLiteral("BETA"))->port, 30002);
    QCOMPARE(read.server(QStringLiteral("beta"))->noPair1, 3);
    QCOMPARE(read.server(QStringLiteral("gamma"))->address, QStringLiteral("127.0.0.1"));
    QCOMPARE(read.output(QStringLiteral("cad-1"))->port, 30101);
    QCOMPARE(read.output(QStringLiteral("CAD-2"))->port, 30102);
    QCOMPARE(read.output(QStringLiteral("CAD-2"))->address, QStringLiteral("127.0.0.1"));
    // An output that is not in the file gives a result that tests as false, not an error.
    QVERIFY(!read.output(QStringLiteral("CAD-3")));
    QCOMPARE(read.noPair2, 15);
}

void TestReplayWorkdir::leavesWhatExistsAlone()
{
    ConfigFixture site;
    QString error;
    QVERIFY2(ConfigFileCreator::create(site.path(), &error), qPrintable(error));
    const QString work = site.path(QStringLiteral("replay"));
    QString report;
    QCOMPARE(ReplayWorkdir::make(work, site.path(), 30001, 30101, &report), ReplayWorkdir::Made::Done);
    const QString made = QDir(work).filePath(QStringLiteral("zenthubsys.mdb"));
    const QByteArray first = site.bytes(made);
    // Other ports are passed this time, so a file written anew would differ from the first and the
    // comparison of bytes would show it.
    QCOMPARE(ReplayWorkdir::make(work, site.path(), 40001, 40101, &report), ReplayWorkdir::Made::Exists);
    QVERIFY2(report.contains(QStringLiteral("left as it is")), qPrintable(report));
    QCOMPARE(site.bytes(made), first);

    // Nothing is made from a file that is not there or not a configuration file.
    const QString other = site.path(QStringLiteral("other"));
    // Both failing calls aim at the same new directory, so the last check covers the two together:
    // neither may leave a configuration file there.
    QCOMPARE(ReplayWorkdir::make(other, site.path(QStringLiteral("none.mdb")), 30001, 30101, &report),
             ReplayWorkdir::Made::Failed);
    QVERIFY(site.writeBytes("not a database", site.path(QStringLiteral("text.mdb"))));
    QCOMPARE(ReplayWorkdir::make(other, site.path(QStringLiteral("text.mdb")), 30001, 30101, &report),
             ReplayWorkdir::Made::Failed);
    QVERIFY(!QFileInfo::exists(QDir(other).filePath(QStringLiteral("zenthubsys.mdb"))));
}

QTEST_GUILESS_MAIN(TestReplayWorkdir)
#include "TestReplayWorkdir.moc"
