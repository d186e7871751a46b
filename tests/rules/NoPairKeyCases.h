/*
 * Fills QtTest data tables with start-up key values and the results expected from them, for any
 * test source that includes it. The functions must be called from a _data slot, because addColumn
 * and newRow act on the table of the test being prepared.
 */
#pragma once

// The NoPair2 and NoPairSlots keys as the rule sets' start-up stage reads
// them: the engine's own cases and the hub's start-up run the same table.

#include <QString>
#include <QtTest>

inline void noPair2Cases()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("seconds");

    QTest::newRow("whole seconds") << "7" << 7;
    // 2.5 lies midway between 2 and 3 and goes to the even 2; rounding halves up would give 3.
    QTest::newRow("halves to the even neighbour") << "2.5" << 2;
    QTest::newRow("not a number: the default") << "soon" << 20;
    QTest::newRow("not positive: the default") << "-3" << 20;
}

inline void noPairSlotsCases()
{
    QTest::addColumn<QString>("value"); // empty: no row
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("line"); // in the System log

    const QString outside = QStringLiteral("GetStartUp parameter bad: This is a numeric field. Field [NoPairSlots] is "
                                           "not a numeric value. Reverting back to default value of 1000");
    // Builds the expected line around the value as it was entered.
    const auto range = [](const char *value) {
        return QStringLiteral("GetStartUp parameter bad: Field [NoPairSlots] value %1 is out of range (100 to 100000). "
                              "Reverting back to default value of 1000")
            .arg(QLatin1String(value));
    };
    QTest::newRow("no row: the default") << "" << 1000 << "";
    QTest::newRow("the smallest") << "100" << 100 << "";
    QTest::newRow("the largest") << "100000" << 100000 << "";
    QTest::newRow("halves to the even neighbour") << "2500.5" << 2500 << "";
    // 99 and 100001 are the nearest whole numbers outside the limits. They are not clamped but
    // replaced by 1000.
    QTest::newRow("below the range") << "99" << 1000 << range("99");
    QTest::newRow("above the range") << "100001" << 1000 << range("100001");
    QTest::newRow("far above the range") << "200000" << 1000 << range("200000");
    // -5000 is also below 100, yet the line about the sign is expected, so that check comes before
    // the range.
    QTest::newRow("not positive") << "-5000" << 1000
                                  << "GetStartUp parameter bad: This is a positive numeric field. Field [NoPairSlots] "
                                     "is not a positive numeric value (twit). Reverting back to default value of 1000";
    QTest::newRow("not a number") << "many" << 1000 << outside;
}
