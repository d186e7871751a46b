/*
 * Reads a configuration table whole and answers look-ups by number from a hash in memory. find()
 * calls read() when the table is unread or stale, or when an earlier row was asked for a column it
 * lacked. Rows share one column list with the table, and that list carries the missed flag back
 * from a row to the next find(). Failures in reading leave as DbError.
 */
#include "config/ConfigTables.h"

#include "config/dblayer/DbConnection.h"
#include "config/dblayer/DbError.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <limits>
#include <utility>

namespace {

QString failureText(const QSqlQuery &query)
{
    const QString text = query.lastError().text();
    return text.isEmpty() ? QStringLiteral("The statement failed") : text;
}

// The key as "WHERE key = ?" with a whole number bound matches it: a value
// stored as a whole number, or a text that is exactly that number.
std::optional<int> keyOf(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        // Out of range means no key instead of a cut-off number: 4294967297 narrowed to 32 bits
        // would pass for 1.
        if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(n);
    }
    case QMetaType::Double: {
        const double d = value.toDouble();
        // The range is tested first because converting a double that does not fit an int is
        // undefined. 5.0 gives key 5, 5.5 gives none.
        if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max() || d != double(int(d)))
            return std::nullopt;
        return int(d);
    }
    case QMetaType::QString: {
        const QString text = value.toString();
        bool ok = false;
        const int n = text.toInt(&ok);
        // Writing the number back must give the same text: "7" is key 7, while "007" and "+7"
        // parse but are no keys.
        if (!ok || QString::number(n) != text)
            return std::nullopt;
        return n;
    }
    default:
        return std::nullopt;
    }
}

}

ConfigRow::ConfigRow(std::shared_ptr<const Columns> columns, QVariantList values)
    : m_columns(std::move(columns))
    , m_values(std::move(values))
{
}

std::optional<QVariant> ConfigRow::field(const QString &name) const
{
    const QStringList &names = m_columns->names;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return m_values.at(i);
    // The flag can be set from a const row because it is mutable. A row from before a re-read
    // holds the old list, so a miss on it does not trigger another read.
    m_columns->missed = true;
    return std::nullopt;
}

QString ConfigRow::missingText(const QString &name)
{
    return QStringLiteral("The result has no column named %1").arg(name);
}

QVariant ConfigRow::value(const QString &name) const
{
    // A miss is already flagged by field() before the throw, so this path also causes a re-read.
    if (std::optional<QVariant> found = field(name))
        return *std::move(found);
    throw DbError(missingText(name));
}

ConfigTable::ConfigTable(const QString &table, const QString &keyColumn)
    // Rows without a key are never found; the key column must exist, as the
    // look-up in the file requires.
    : m_query(QStringLiteral("SELECT * FROM `%1` WHERE (`%2` IS NOT NULL)").arg(table, keyColumn))
    , m_keyColumn(keyColumn)
{
}

void ConfigTable::clear()
{
    m_read = false;
    m_columns.reset();
    m_rows.clear();
}

std::optional<ConfigRow> ConfigTable::find(DbConnection &connection, int number)
{
    // m_read has to be tested first: m_columns is null until a read has succeeded.
    if (!m_read || m_columns->missed)
        read(connection);
    const auto found = m_rows.constFind(number);
    if (found == m_rows.constEnd())
        return std::nullopt;
    return ConfigRow(m_columns, *found);
}

void ConfigTable::read(DbConnection &connection)
{
    // Dropping the old contents before anything can throw keeps a failed read from leaving stale
    // rows behind.
    clear();
    if (!connection.isOpen())
        throw DbError(QStringLiteral("The connection is closed"));
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    if (!query.prepare(m_query) || !query.exec())
        throw DbError(failureText(query));
    const QSqlRecord record = query.record();
    auto columns = std::make_shared<ConfigRow::Columns>();
    for (int c = 0; c < record.count(); ++c)
        columns->names.append(record.fieldName(c));
    const int key = record.indexOf(m_keyColumn);
    QHash<int, QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        row.reserve(record.count());
        for (int c = 0; c < record.count(); ++c)
            row.append(query.value(c));
        const std::optional<int> number = key >= 0 ? keyOf(row.at(key)) : std::nullopt;
        // The first row of a number is the one the file's own look-up finds.
        if (number && !rows.contains(*number))
            rows.insert(*number, row);
    }
    // next() returns false both at the end and on an error; without this test a partly read table
    // would pass for complete.
    if (query.lastError().type() != QSqlError::NoError)
        throw DbError(failureText(query));
    // The members are filled only after the whole result was read, with m_read last.
    m_columns = std::move(columns);
    m_rows = std::move(rows);
    m_read = true;
}
