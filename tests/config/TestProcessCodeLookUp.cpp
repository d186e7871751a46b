/*
 * Checks that a process code typed as text is split into two codes whose descriptions are shown,
 * or gives the illegal texts when it cannot be used.
 */
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "config/ProcessCodeLookUp.h"

#include <QTemporaryDir>
#include <QTest>

class TestProcessCodeLookUp : public QObject
{
    Q_OBJECT

private slots:
    void lookUp_data();
    void lookUp();
};

void TestProcessCodeLookUp::lookUp_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("noPair1Code"); // -1: the illegal text
    QTest::addColumn<int>("noPair2Code");

    // 17 is 1 + 16, and each part is looked up by itself.
    QTest::newRow("17: NoPair1 code 1, NoPair2 code 16") << QStringLiteral("17") << 1 << 16;
    QTest::newRow("not numeric") << QStringLiteral("x") << -1 << -1;
    // The largest signed 16-bit number is 32767, so 40000 is numeric but out of range.
    QTest::newRow("too large for 16 bits") << QStringLiteral("40000") << -1 << -1;
}

void TestProcessCodeLookUp::lookUp()
{
    QFETCH(QString, code);
    QFETCH(int, noPair1Code);
    QFETCH(int, noPair2Code);

    QTemporaryDir dir;
    QString error;
    QVERIFY2(ConfigFileCreator::create(dir.path(), &error), qPrintable(error));
    ConfigDatabase config(dir.path());
    QCOMPARE(config.openConfigDatabase(), ConfigState::Open);

    ProcessCodeLookUp lookUp(config);
    lookUp.setProcessCode(code);
    lookUp.lookUp();

    // The expected text comes from the same configuration, so the test does not depend on its
    // wording.
    const QString noPair1 =
        noPair1Code < 0 ? ProcessCodeLookUp::illegalNoPair1() : config.getProcessCodeDescription(noPair1Code);
    const QString noPair2 =
        noPair2Code < 0 ? ProcessCodeLookUp::illegalNoPair2() : config.getProcessCodeDescription(noPair2Code);
    // Without these checks, a failed lookup on both sides would compare equal and pass.
    QVERIFY(!noPair1.isEmpty() && noPair1 != QStringLiteral("BAD"));
    QVERIFY(!noPair2.isEmpty() && noPair2 != QStringLiteral("BAD"));
    QCOMPARE(lookUp.noPair1Text(), noPair1);
    QCOMPARE(lookUp.noPair2Text(), noPair2);
    config.closeConfigDatabase();
}

QTEST_GUILESS_MAIN(TestProcessCodeLookUp)
#include "TestProcessCodeLookUp.moc"
