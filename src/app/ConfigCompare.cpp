/*
 * Compares two SQLite configuration files table by table and words every difference as a line of
 * text. run() opens both files read-only, then passes a fixed list of tables to compareTable(),
 * which loads the two sides with read(), matches their rows by a key column and hands matched rows
 * to compareRow(). Differences collect in m_differences and an opening failure in m_error;
 * report() turns these into output and an exit code, so run() has to come first. Table, column and
 * key names are matched through folded(), while values are compared exactly.
 */
#include "app/ConfigCompare.h"

#include "config/ConfigDatabase.h"
#include "config/GridLayouts.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <atomic>

namespace {

const QString StartUpTable = QStringLiteral("StartUp");
// Kept in lower case because it is compared with folded column names.
const QString IdColumn = QStringLiteral("id");

// Written by each hub for itself, not settings the pair shares.
QSet<QString> ownKeys()
{
    // Lower case is required here: compareTable() looks up folded keys in this set, so an entry
    // with a capital would never match.
    QSet<QString> keys{QStringLiteral("lastbackup"), QStringLiteral("windowheight"), QStringLiteral("windowwidth")};
    using Grid = GridLayouts::Grid;
    for (const Grid grid : {Grid::StartUp, Grid::Outputs, Grid::Servers, Grid::Pairing, Grid::ServerStatus,
                            Grid::OutputStatus})
        keys.insert(GridLayouts::key(grid).toLower());
    return keys;
}

// The file's own comparison of text (NOCASE) folds ASCII letters only.
QString folded(const QString &text)
{
    // QString::toLower() would also fold letters outside ASCII and match keys that NOCASE keeps
    // apart: "Key_Data" becomes "key_data", but "É" stays different from "é".
    QString result = text;
    for (QChar &c : result)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return result;
}

}

ConfigCompare::ConfigCompare(QString first, QString second)
{
    // Qt keeps connection names in one registry for the whole process, so each object takes its
    // own number; atomic, so that objects made on different threads cannot share one.
    static std::atomic<int> counter{0};
    const int number = counter++;
    m_first.path = std::move(first);
    m_second.path = std::move(second);
    m_first.connectionName = QStringLiteral("config-compare-a-%1").arg(number);
    m_second.connectionName = QStringLiteral("config-compare-b-%1").arg(number);
}

ConfigCompare::~ConfigCompare()
{
    for (Side *side : {&m_first, &m_second}) {
        // A side whose open() stopped before addDatabase() has no connection to remove.
        if (!side->db.isValid())
            continue;
        side->db.close();
        // The handle must be let go before removeDatabase(), or Qt warns that the connection is
        // still in use.
        side->db = QSqlDatabase();
        QSqlDatabase::removeDatabase(side->connectionName);
    }
}

bool ConfigCompare::open(Side &side)
{
    const auto fail = [this, &side](const QString &text) {
        m_error = side.path + QStringLiteral(": ") + text;
        return false;
    };
    const QFileInfo info(side.path);
    if (!info.exists())
        return fail(QStringLiteral("no such file"));
    if (!info.isFile())
        return fail(QStringLiteral("not a file"));
    // Tested before SQLite sees the file, so that a Jet file gets this message rather than a
    // general one about not being a database.
    if (ConfigDatabase::isJetFile(side.path))
        return fail(QStringLiteral("is a Jet database; the hub reads SQLite files only"));
    side.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), side.connectionName);
    // Read-only: comparing never changes either file, not even its journal.
    side.db.setDatabaseName(QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)
                            + QStringLiteral("?mode=ro"));
    side.db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
    if (!side.db.open())
        return fail(QStringLiteral("cannot be opened: ") + side.db.lastError().text());
    // SQLite does not read the file's content when it opens it, so a file of another kind is
    // noticed at this first query.
    QSqlQuery probe(side.db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        return fail(QStringLiteral("is not an SQLite database: ") + probe.lastError().text());
    return true;
}

// Loads a whole table, its rows grouped by folded key. A table that is absent and one that cannot
// be selected from both come back with present false.
ConfigCompare::Rows ConfigCompare::read(Side &side, const QString &table, const QString &keyColumn)
{
    Rows rows;
    QSqlQuery exists(side.db);
    exists.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
    exists.addBindValue(table);
    if (!exists.exec() || !exists.next())
        return rows;
    QSqlQuery query(side.db);
    if (!query.exec(QStringLiteral("SELECT * FROM `%1`").arg(table)))
        return rows;
    rows.present = true;
    const QSqlRecord record = query.record();
    // Maps folded name to the name as written. The id column is left out, so rows that differ in
    // their id alone count as equal.
    for (int i = 0; i < record.count(); ++i)
        if (folded(record.fieldName(i)) != IdColumn)
            rows.columns.insert(folded(record.fieldName(i)), record.fieldName(i));
    const QString key = folded(keyColumn);
    while (query.next()) {
        QMap<QString, QString> row;
        for (int i = 0; i < record.count(); ++i) {
            const QVariant value = query.value(i);
            // NULL becomes a null QString, which Qt holds equal to an empty one: NULL in one file
            // and '' in the other is no difference.
            row.insert(folded(record.fieldName(i)), value.isNull() ? QString() : value.toString());
        }
        // Spaces around a key do not count: " Main" and "main " fall under the same key. Rows
        // without a key value gather under the empty key.
        const QString keyText = row.value(key).trimmed();
        // A list, because nothing here requires keys to be unique; rows with the same key stay in
        // the order the query gave them.
        rows.byKey[folded(keyText)].append(row);
        rows.keyText.insert(folded(keyText), keyText);
    }
    return rows;
}

QString ConfigCompare::quoted(const QString &value) const
{
    // The quotes keep an empty value or outer spaces visible in the report.
    return QLatin1Char('"') + value + QLatin1Char('"');
}

void ConfigCompare::compareRow(const QString &where, const QStringList &columns, const QMap<QString, QString> &first,
                               const QMap<QString, QString> &second)
{
    for (const QString &column : columns) {
        const QString a = first.value(folded(column));
        const QString b = second.value(folded(column));
        if (a == b)
            continue;
        // A StartUp key has one value: its row needs no column named.
        const QString at = columns.size() == 1 && where.startsWith(StartUpTable + QLatin1Char(' '))
                               ? where
                               : QStringLiteral("%1 column %2").arg(where, column);
        // One arg() call with five values fills the places in a single pass; chained calls would
        // replace a "%1" that occurs inside a value.
        m_differences.append(
            QStringLiteral("%1: %2 in %3, %4 in %5").arg(at, quoted(a), m_first.path, quoted(b), m_second.path));
    }
}

void ConfigCompare::compareTable(const QString &table, const QString &keyColumn, const QString &rowWord)
{
    const Rows a = read(m_first, table, keyColumn);
    const Rows b = read(m_second, table, keyColumn);
    // A missing table is one difference, not one for each of its rows. Missing from both files, it
    // is none.
    if (a.present != b.present) {
        m_differences.append(QStringLiteral("table %1: only in %2").arg(table, a.present ? m_first.path : m_second.path));
        return;
    }
    if (!a.present)
        return;
    // Columns both files have are compared; one that only one file has is named once.
    QStringList shared;
    // Shared columns are reported in the first file's spelling.
    for (auto it = a.columns.cbegin(); it != a.columns.cend(); ++it) {
        if (b.columns.contains(it.key()))
            shared.append(it.value());
        else
            m_differences.append(QStringLiteral("table %1 column %2: only in %3").arg(table, it.value(), m_first.path));
    }
    for (auto it = b.columns.cbegin(); it != b.columns.cend(); ++it)
        if (!a.columns.contains(it.key()))
            m_differences.append(QStringLiteral("table %1 column %2: only in %3").arg(table, it.value(), m_second.path));
    // Rows are already matched by this column, so a key that differs only in ASCII case or outer
    // spaces is not reported.
    shared.removeIf([&keyColumn](const QString &column) { return folded(column) == folded(keyColumn); });
    if (table == StartUpTable)
        shared.removeIf([](const QString &column) { return folded(column) != QStringLiteral("key_data"); });

    const QSet<QString> skipped = table == StartUpTable ? ownKeys() : QSet<QString>();
    // Keys of the first file, then those found only in the second, so that each key is visited
    // once.
    QStringList keys = a.byKey.keys();
    for (const QString &key : b.byKey.keys())
        if (!a.byKey.contains(key))
            keys.append(key);
    for (const QString &key : std::as_const(keys)) {
        if (skipped.contains(key))
            continue;
        const QList<QMap<QString, QString>> first = a.byKey.value(key);
        const QList<QMap<QString, QString>> second = b.byKey.value(key);
        const QString where = QStringLiteral("%1 %2 %3").arg(table, rowWord, a.keyText.value(key, b.keyText.value(key)));
        // Rows sharing a key are paired by position. With three in the first file and two in the
        // second, two pairs are compared and the third row is reported as only in the first.
        const qsizetype both = std::min(first.size(), second.size());
        for (qsizetype i = 0; i < both; ++i)
            compareRow(where, shared, first.at(i), second.at(i));
        for (qsizetype i = both; i < first.size(); ++i)
            m_differences.append(QStringLiteral("%1: only in %2").arg(where, m_first.path));
        for (qsizetype i = both; i < second.size(); ++i)
            m_differences.append(QStringLiteral("%1: only in %2").arg(where, m_second.path));
    }
}

bool ConfigCompare::run()
{
    m_differences.clear();
    m_error.clear();
    // The second file is not tried when the first fails, so m_error speaks of one file.
    if (!open(m_first) || !open(m_second))
        return false;
    // The order of these calls is the order of the report. The table name must be StartUpTable
    // itself, since the special handling of that table tests for this exact text.
    compareTable(StartUpTable, QStringLiteral("Key_Description"), QStringLiteral("key"));
    compareTable(QStringLiteral("ZENTServer"), QStringLiteral("Description"), QStringLiteral("row"));
    compareTable(QStringLiteral("HubOutput"), QStringLiteral("Description"), QStringLiteral("row"));
    compareTable(QStringLiteral("ErrorCodes"), QStringLiteral("ErrorNumber"), QStringLiteral("row"));
    compareTable(QStringLiteral("Notifications"), QStringLiteral("ErrorNumber"), QStringLiteral("row"));
    compareTable(QStringLiteral("ProcessCodes"), QStringLiteral("ProcessCode"), QStringLiteral("row"));
    return true;
}

// Returns 2 when a file could not be opened, 1 when there are differences and 0 when there are
// none. An error goes to err and leaves out empty.
int ConfigCompare::report(std::FILE *out, std::FILE *err) const
{
    if (!m_error.isEmpty()) {
        std::fprintf(err, "zenthub: cannot compare: %s\n", m_error.toLocal8Bit().constData());
        return 2;
    }
    for (const QString &line : m_differences)
        std::fprintf(out, "%s\n", line.toLocal8Bit().constData());
    if (m_differences.isEmpty()) {
        std::fprintf(out, "%s and %s are the same\n", m_first.path.toLocal8Bit().constData(),
                     m_second.path.toLocal8Bit().constData());
        return 0;
    }
    // The cast matches %lld whatever the width of qsizetype on the platform.
    std::fprintf(out, "%lld difference%s between %s and %s\n", static_cast<long long>(m_differences.size()),
                 m_differences.size() == 1 ? "" : "s", m_first.path.toLocal8Bit().constData(),
                 m_second.path.toLocal8Bit().constData());
    return 1;
}
