// Whole hub: its start-up, ticks, re-read and shut-down reach its own rule engine.

#include "base/ErrorNumbers.h"
#include "rules/NoPairKeyCases.h"
#include "rules/RulesFixture.h"

#include "app/Hub.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace {

// A hub started over the rules tests' configuration file; with engineBeside,
// a rule engine of the test's own beside it on the hub's collaborators.
class RulesHub final : public RulesFixtureBase
{
public:
    explicit RulesHub(
        StoreSetup store = {}, const QList<std::pair<QString, QString>> &keys = {}, bool engineBeside = false)
        : RulesFixtureBase(store, keys)
    {
        if (!m_valid)
            return;
        hub = std::make_unique<Hub>(clock, operatorInterface, files.directory());
        m_valid = hub->startUp();
        if (!m_valid)
            return;
        const HubParts &p = hub->parts();
        useParts(
            { p.config, p.logs, p.errors, p.sqlStore, p.storedPackets, p.linkStatus, p.serverLinks, p.outputLinks });
        if (engineBeside)
            wire();
    }
    ~RulesHub()
    {
        unwire();
        hub.reset();
    }

    std::unique_ptr<Hub> hub;
};

// The pass's time: every packet taken in at 0 is past NoPair2 then.
constexpr int PassAt = RulesFixture::NoPair2 + 2;
// Where the clock stands while the pass goes on slice by slice.
constexpr int LaterTicks = PassAt + 13;

QString rec(const char *flags, const char *job)
{
    return RulesFixture::record(QString::fromLatin1(flags), QString::fromLatin1(job));
}

std::function<bool(int, int)> judgedSlots(int n)
{
    return [n](int judged, int) { return judged >= n; };
}

}

class TestRulesInHub : public QObject
{
    Q_OBJECT

private slots:
    void hubFillsItsRulesTick();
    void noPair2FromStartUp_data();
    void noPair2FromStartUp();
    void noPairSlotsFromStartUp_data();
    void noPairSlotsFromStartUp();
    void rowEditedWhileRunning_data();
    void rowEditedWhileRunning();
    void shutDownEndsUnfinishedPass();
    void reReadEndsUnfinishedPass();
};

// The hub's rules tick runs its engine's pass.
void TestRulesInHub::hubFillsItsRulesTick()
{
    RulesHub f;
    QVERIFY(f.isValid());
    HubTicks &ticks = f.hub->parts().timers.ticks();
    QVERIFY(ticks.rules.filled(0));
    RuleEngine &rules = f.hub->parts().rules;
    QVERIFY(rules.acceptRecord(RulesFixture::Fast, rec("TYY", "J1")));
    f.at(RulesFixture::NoPair2 + 1);
    ticks.rules.run(f.hub->parts().errors, ErrorNumber::RulePass);
    QCOMPARE(rules.noPairArray().waiting(), 0);
}

void TestRulesInHub::noPair2FromStartUp_data()
{
    noPair2Cases();
}

// The rule sets' start-up stage of the hub reads the NoPair2 time.
void TestRulesInHub::noPair2FromStartUp()
{
    QFETCH(QString, value);
    QFETCH(int, seconds);

    RulesHub f(StoreSetup { StoreSetup::None, {}, {} }, { { QStringLiteral("NoPair2"), value } });
    QVERIFY(f.isValid());
    QCOMPARE(f.hub->parts().rules.noPair2Seconds(), seconds);
}

void TestRulesInHub::noPairSlotsFromStartUp_data()
{
    noPairSlotsCases();
}

// The hub's start-up sizes its engine's array.
void TestRulesInHub::noPairSlotsFromStartUp()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    QFETCH(QString, line);

    QList<std::pair<QString, QString>> keys;
    if (!value.isEmpty())
        keys.append({ QStringLiteral("NoPairSlots"), value });
    RulesHub f(StoreSetup { StoreSetup::None, {}, {} }, keys);
    QVERIFY(f.isValid());
    QCOMPARE(f.hub->parts().rules.noPairSlots(), expected);
    QCOMPARE(f.hub->parts().rules.noPairArray().size(), expected + 1);
    if (line.isEmpty())
        QVERIFY(f.systemLines().filter(QStringLiteral("NoPairSlots")).isEmpty());
    else
        QVERIFY2(f.systemLines().contains(line), qPrintable(f.systemLines().join(QLatin1Char('\n'))));
}

using Notice = std::function<QString(RulesHub &, int job)>;
Q_DECLARE_METATYPE(Notice)

void TestRulesInHub::rowEditedWhileRunning_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<Notice>("notice"); // raises one notice and gives the text it went out with
    QTest::addColumn<QString>("edited");

    QTest::newRow("Notifications") << QStringLiteral(
        "UPDATE Notifications SET NotifyMessage = 'Edited by hand' WHERE ErrorNumber = 9")
                                   << Notice([](RulesHub &f, int job) {
                                          f.accept(RulesFixture::Fast, QStringLiteral("TYY"),
                                              QStringLiteral("J") + QString::number(job));
                                          f.clock.set(f.clock.now().addSecs(RulesFixture::NoPair2 + 1));
                                          f.pass();
                                          return f.policy.email.isEmpty() ? QString() : f.policy.email.last().body;
                                      })
                                   << QStringLiteral("Notification:           Edited by hand");
    QTest::newRow("ErrorCodes") << QStringLiteral(
        "UPDATE ErrorCodes SET Description = 'Edited by hand' WHERE ErrorNumber = 206")
                                << Notice([](RulesHub &f, int job) {
                                       f.hub->parts().errors.createError(
                                           QStringLiteral("Site ") + QString::number(job), 206, QString());
                                       return f.hub->parts().errors.messageBody();
                                   })
                                << QStringLiteral("Edited by hand");
}

// Another program edits a row while the hub runs: the next notice after a
// system tick goes out with the new text.
void TestRulesInHub::rowEditedWhileRunning()
{
    QFETCH(QString, edit);
    QFETCH(Notice, notice);
    QFETCH(QString, edited);
    RulesHub f({}, {}, true);
    QVERIFY(f.isValid());
    f.at(0);
    const QString before = notice(f, 1);
    QVERIFY(!before.isEmpty());
    QVERIFY(!before.contains(edited));

    QVERIFY(f.files.exec(edit));
    f.hub->parts().timers.systemTick();
    const QString after = notice(f, 2);
    QVERIFY2(after.contains(edited), qPrintable(after));
}

// The shut-down ends the pass in order while the store is still open: every
// packet the pass frees is stored, with its notification.
void TestRulesInHub::shutDownEndsUnfinishedPass()
{
    RulesHub f;
    QVERIFY(f.isValid());
    RuleEngine &rules = f.hub->parts().rules;
    rules.setSliceBudget(judgedSlots(1));
    f.at(0);
    QList<qint32> ids;
    for (const char *flags : { "TYY", "CYY", "RYY" }) {
        ids.append(f.hub->parts().storedPackets.packetCounter());
        QVERIFY(rules.acceptRecord(RulesFixture::Fast, rec(flags, "J1")));
    }
    const qint32 loneT = f.hub->parts().storedPackets.packetCounter();
    QVERIFY(rules.acceptRecord(RulesFixture::Fast, rec("TYY", "J2")));
    const qint32 loneC = f.hub->parts().storedPackets.packetCounter();
    QVERIFY(rules.acceptRecord(RulesFixture::Fast, rec("CYY", "J3")));
    f.at(5);
    QVERIFY(rules.acceptRecord(RulesFixture::Fast, rec("TYY", "J4")));

    f.at(PassAt);
    rules.rulesTick();
    QVERIFY(rules.passUnfinished());
    QCOMPARE(f.storedPackets().size(), 3);

    f.at(LaterTicks);
    QVERIFY(f.hub->requestClose());
    QCOMPARE(f.hub->state(), Hub::State::Ended);
    QVERIFY(!rules.passUnfinished());
    const QList<QStringList> stored = f.storedPackets();
    QStringList codes;
    for (const QStringList &row : stored)
        codes.append(row.at(0) + QLatin1Char(':') + row.at(1));
    QCOMPARE(codes,
        (QStringList { QString::number(ids.at(0)) + QStringLiteral(":65"),
            QString::number(ids.at(1)) + QStringLiteral(":0"), QString::number(ids.at(2)) + QStringLiteral(":0"),
            QString::number(loneT) + QStringLiteral(":17"), QString::number(loneC) + QStringLiteral(":84") }));
    const QList<QStringList> notes = f.storedNotifications();
    QCOMPARE(notes.size(), 2);
    QCOMPARE(notes.at(0).at(0), QString::number(loneT));
    QCOMPARE(notes.at(1).at(0), QString::number(loneC));
}

// The re-read ends an unfinished pass first: what it changes comes between
// two passes.
void TestRulesInHub::reReadEndsUnfinishedPass()
{
    RulesHub f(StoreSetup { StoreSetup::None, {}, {} });
    QVERIFY(f.isValid());
    RuleEngine &rules = f.hub->parts().rules;
    rules.setSliceBudget(judgedSlots(1));
    f.at(0);
    for (const char *job : { "J1", "J2", "J3" })
        QVERIFY(rules.acceptRecord(RulesFixture::Fast, rec("TYN", job)));
    f.at(PassAt);
    rules.rulesTick();
    QVERIFY(rules.passUnfinished());
    QCOMPARE(rules.noPairArray().waiting(), 2);
    f.hub->parts().parameterReRead.reReadStartUp();
    QVERIFY(!rules.passUnfinished());
    QCOMPARE(rules.noPairArray().waiting(), 0);
}

QTEST_GUILESS_MAIN(TestRulesInHub)
#include "TestRulesInHub.moc"
