/*
 * Checks the include direction between the folders of a source tree. One function, refusal(),
 * holds the rules and answers with a reason or an empty string. A table test tries it on folder
 * pairs, and a second test reads the .h and .cpp files under src/, reduces each quoted include to
 * a pair of folders and asks the same function. The tree scan depends on an environment variable
 * and is skipped without it.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// The #include lines of src/ run one way: app -> operator -> subsystems ->
// base. The operator side (editing flow and view models) sits over the
// subsystems it shows; status, which serves the link status tables, may read
// it. The console, a view over the hub, may include anything.
class TestIncludeDirection : public QObject
{
    Q_OBJECT

private slots:
    void ruleRefusesArrowsAgainstTheDirection_data();
    void ruleRefusesArrowsAgainstTheDirection();
    void sourceTreeFollowsTheDirection();
};

namespace {

// Folders that share the subsystem rules below. A folder missing from this list meets none of
// those rules, so a new subsystem has to be added here to be held to them.
const QStringList Subsystems = { QStringLiteral("config"), QStringLiteral("links"), QStringLiteral("rules"),
    QStringLiteral("notify"), QStringLiteral("store"), QStringLiteral("log"), QStringLiteral("status") };

// Why folder `from` may not include a header of folder `to`; empty when it may.
QString refusal(const QString &from, const QString &to)
{
    // Must come first: the base rule below refuses every target, so base including base would
    // otherwise be refused too.
    if (from == to)
        return {};
    if (from == QStringLiteral("base"))
        return QStringLiteral("base includes only base");
    if (Subsystems.contains(from) && to == QStringLiteral("app"))
        return QStringLiteral("a subsystem includes app/");
    if (Subsystems.contains(from) && to == QStringLiteral("console"))
        return QStringLiteral("a subsystem includes console/");
    // Status is the one subsystem let through to operator; the operator rule further down refuses
    // the way back, which keeps the two from including each other.
    if (Subsystems.contains(from) && from != QStringLiteral("status") && to == QStringLiteral("operator"))
        return QStringLiteral("a subsystem includes operator/");
    if (from == QStringLiteral("operator") && (to == QStringLiteral("app") || to == QStringLiteral("console")))
        return QStringLiteral("operator includes ") + to + QStringLiteral("/");
    if (from == QStringLiteral("operator") && to == QStringLiteral("status"))
        return QStringLiteral("operator includes status/");
    // This rule and the next bind in one direction only: links may include config and config may
    // include log, but not the reverse.
    if (from == QStringLiteral("config") && to == QStringLiteral("links"))
        return QStringLiteral("config includes links/");
    if (from == QStringLiteral("log") && to == QStringLiteral("config"))
        return QStringLiteral("log includes config/");
    // Whatever no rule names is allowed, which covers app and console as the including folder.
    return {};
}

}

// Qt Test pairs this function with the test of the same name by its _data suffix and runs that
// test once for each row.
void TestIncludeDirection::ruleRefusesArrowsAgainstTheDirection_data()
{
    // Column names and types must match the QFETCH lines in the test.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("base -> base") << QStringLiteral("base") << QStringLiteral("base") << true;
    QTest::newRow("base -> config") << QStringLiteral("base") << QStringLiteral("config") << false;
    QTest::newRow("base -> app") << QStringLiteral("base") << QStringLiteral("app") << false;
    QTest::newRow("store -> app") << QStringLiteral("store") << QStringLiteral("app") << false;
    QTest::newRow("rules -> app") << QStringLiteral("rules") << QStringLiteral("app") << false;
    QTest::newRow("notify -> console") << QStringLiteral("notify") << QStringLiteral("console") << false;
    QTest::newRow("config -> links") << QStringLiteral("config") << QStringLiteral("links") << false;
    QTest::newRow("log -> config") << QStringLiteral("log") << QStringLiteral("config") << false;
    // The reverse of the config and links row above, showing that the rule does not block both
    // ways.
    QTest::newRow("links -> config") << QStringLiteral("links") << QStringLiteral("config") << true;
    QTest::newRow("config -> log") << QStringLiteral("config") << QStringLiteral("log") << true;
    QTest::newRow("store -> base") << QStringLiteral("store") << QStringLiteral("base") << true;
    QTest::newRow("app -> links") << QStringLiteral("app") << QStringLiteral("links") << true;
    QTest::newRow("console -> app") << QStringLiteral("console") << QStringLiteral("app") << true;
    QTest::newRow("links -> operator") << QStringLiteral("links") << QStringLiteral("operator") << false;
    QTest::newRow("rules -> operator") << QStringLiteral("rules") << QStringLiteral("operator") << false;
    QTest::newRow("store -> operator") << QStringLiteral("store") << QStringLiteral("operator") << false;
    QTest::newRow("config -> operator") << QStringLiteral("config") << QStringLiteral("operator") << false;
    QTest::newRow("operator -> app") << QStringLiteral("operator") << QStringLiteral("app") << false;
    QTest::newRow("operator -> console") << QStringLiteral("operator") << QStringLiteral("console") << false;
    QTest::newRow("operator -> status") << QStringLiteral("operator") << QStringLiteral("status") << false;
    QTest::newRow("operator -> rules") << QStringLiteral("operator") << QStringLiteral("rules") << true;
    QTest::newRow("operator -> config") << QStringLiteral("operator") << QStringLiteral("config") << true;
    QTest::newRow("status -> operator") << QStringLiteral("status") << QStringLiteral("operator") << true;
    QTest::newRow("app -> operator") << QStringLiteral("app") << QStringLiteral("operator") << true;
}

void TestIncludeDirection::ruleRefusesArrowsAgainstTheDirection()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, allowed);
    // Only whether a reason exists is compared, so the wording of the reasons can change freely.
    QCOMPARE(refusal(from, to).isEmpty(), allowed);
}

void TestIncludeDirection::sourceTreeFollowsTheDirection()
{
    const QString top = qEnvironmentVariable("ZENTHUB_SOURCE_DIR");
    // Run by hand without the variable, the test is reported as skipped, not as passed or failed.
    if (top.isEmpty())
        QSKIP("ZENTHUB_SOURCE_DIR is not set (ctest sets it)");
    const QDir src(top + QStringLiteral("/src"));
    QVERIFY2(src.exists(), qPrintable(src.path()));

    // Matches quoted includes only, so angle-bracket headers are left out, and the line must begin
    // with the # apart from blanks. The backslash before the last quote keeps the bracket and
    // quote from ending the raw string early; the expression reads it as a plain quote.
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*"([^"]+)\")"));
    QStringList wrong;
    int files = 0;
    QDirIterator it(
        src.path(), { QStringLiteral("*.h"), QStringLiteral("*.cpp") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = src.relativeFilePath(path);
        // The first path part is the folder: config/sub/A.h gives config. A file directly under
        // src/ gives its own name, which no rule mentions, so its includes pass.
        const QString from = relative.section(QLatin1Char('/'), 0, 0);
        QFile file(path);
        // An unreadable file fails the test, since skipping it could hide a forbidden include.
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(path));
        ++files;
        int lineNumber = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            // Counted before the match, so the first line is number 1 as in an editor.
            ++lineNumber;
            const QRegularExpressionMatch match = include.match(line);
            if (!match.hasMatch())
                continue;
            const QString header = match.captured(1);
            // A header named without a folder lies next to the file.
            const QString to = header.contains(QLatin1Char('/')) ? header.section(QLatin1Char('/'), 0, 0) : from;
            const QString why = refusal(from, to);
            if (!why.isEmpty())
                wrong.append(QStringLiteral("%1:%2: %3 (%4)").arg(relative).arg(lineNumber).arg(header, why));
        }
    }
    // Without this check an empty src/ would pass, as no files means no violations.
    QVERIFY2(files > 0, "no sources found under src/");
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("\n") + wrong.join(QLatin1Char('\n'))));
}

// The class is declared in this .cpp file, so the moc output has to be included here for its
// meta-object code to be compiled.
QTEST_GUILESS_MAIN(TestIncludeDirection)
#include "TestIncludeDirection.moc"
