/*
 * Reads a whole query result into memory, lets callers move through it and change cells, and
 * writes changed rows back by their ID. Three lists run in step, one entry per row: the current
 * values, the values as last read or written, and a changed flag. setValueAt() alters only the
 * first and the flag; update() and updateBatch() have writeRow() compare the first two and send
 * the differences, then markWritten() brings them level. The connection is borrowed, so it must
 * outlive the open recordset.
 */
#include "config/dblayer/Recordset.h"

#include "config/dblayer/DbConnection.h"
#include "config/dblayer/DbError.h"
#include "config/dblayer/FieldMetadata.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

const QString &idColumn()
{
    static const QString id = QStringLiteral("ID");
    return id;
}

// Null equals only null, so replacing a null with 0 or clearing a 0 counts as a change.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

struct Result
{
    QSqlRecord record;
    QList<QVariantList> rows;
};

Result runSelect(DbConnection &connection, const QString &sql, const QVariantList &values)
{
    Result result;
    QSqlQuery query(connection.database());
    // Rows are copied out in one pass, so the driver need not keep them for moving back.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw DbError(query.lastError().text(), query.lastError().nativeErrorCode());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw DbError(query.lastError().text(), query.lastError().nativeErrorCode());
    if (!query.isSelect())
        throw DbError(QStringLiteral("The statement returns no rows: %1").arg(sql));
    result.record = query.record();
    const int columns = result.record.count();
    while (query.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(query.value(c));
        result.rows.append(row);
    }
    // next() returns false both at the end and on a failed fetch; without this check a result cut
    // short would pass as complete.
    if (query.lastError().type() != QSqlError::NoError)
        throw DbError(query.lastError().text(), query.lastError().nativeErrorCode());
    return result;
}

} // namespace

void Recordset::open(DbConnection &connection, const QString &sql, LockMode lockMode, const QVariantList &values)
{
    // Closing first and setting m_open last means that an exception anywhere between leaves the
    // recordset closed, with no rows from the earlier query.
    close();
    m_lockMode = lockMode;
    if (!connection.isOpen())
        throw DbError(QStringLiteral("The connection is closed"));
    Result result = runSelect(connection, sql, values);
    const SelectTable select = SelectTable::parse(sql);
    m_fields = FieldMetadata::read(connection, select, result.record);
    m_select = select;
    m_table = select.qualifiedName();
    m_rows = result.rows;
    m_original = result.rows;
    m_changed = QList<bool>(m_rows.size(), false);
    m_connection = &connection;
    m_row = 0;
    m_open = true;
}

void Recordset::close()
{
    m_open = false;
    m_connection = nullptr;
    m_table.clear();
    m_select = SelectTable();
    m_fields.clear();
    m_rows.clear();
    m_original.clear();
    m_changed.clear();
    m_row = 0;
}

bool Recordset::eof() const
{
    // Also true for a closed recordset and for an empty result, where row 0 is already past the
    // end.
    return !m_open || m_row >= m_rows.size();
}

void Recordset::moveFirst()
{
    requireOpen();
    m_row = 0;
}

void Recordset::moveNext()
{
    requireOpen();
    // Stops one past the last row: with 3 rows the position goes 0, 1, 2, 3 and then stays at 3.
    if (m_row < m_rows.size())
        ++m_row;
}

int Recordset::rowCount() const
{
    return m_open ? int(m_rows.size()) : 0;
}

void Recordset::moveTo(int row)
{
    requireOpen();
    // A row equal to the row count is accepted and gives the eof() position.
    if (row < 0 || row > m_rows.size())
        throw DbError(QStringLiteral("There is no row %1 in a result of %2 rows").arg(row).arg(m_rows.size()));
    m_row = row;
}

int Recordset::fieldIndex(const QString &name) const
{
    // When a result has two columns of the same name, the first one is found.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The column of a field of the current row; throws when either is missing.
int Recordset::currentColumn(const QString &name) const
{
    requireOpen();
    const int column = fieldIndex(name);
    if (column < 0)
        throw DbError(QStringLiteral("The result has no column named %1").arg(name));
    if (eof())
        throw DbError(QStringLiteral("There is no current row"));
    return column;
}

QVariant Recordset::value(const QString &name) const
{
    // The column first: it checks that there is a current row to index.
    const int column = currentColumn(name);
    return m_rows.at(m_row).at(column);
}

QVariant Recordset::valueAt(int row, int column) const
{
    requireCell(row, column);
    return m_rows.at(row).at(column);
}

void Recordset::setValue(const QString &name, const QVariant &value)
{
    const int column = currentColumn(name);
    setValueAt(m_row, column, value);
}

void Recordset::setValueAt(int row, int column, const QVariant &value)
{
    requireCell(row, column);
    requireWritable();
    // writeRow() finds the database row by its ID, so an edited ID would point the update at
    // another row.
    if (m_fields.at(column).name.compare(idColumn(), Qt::CaseInsensitive) == 0)
        throw DbError(QStringLiteral("The ID column cannot be changed"));
    m_rows[row][column] = value;
    // The flag is set even when the new value equals the old one; writeRow() sorts that out by
    // comparing.
    m_changed[row] = true;
}

bool Recordset::isChanged(int row) const
{
    return row >= 0 && row < m_changed.size() && m_changed.at(row);
}

bool Recordset::hasChanges() const
{
    return m_changed.contains(true);
}

void Recordset::update()
{
    requireOpen();
    requireWritable();
    if (eof())
        throw DbError(QStringLiteral("There is no current row"));
    if (!m_changed.at(m_row))
        return;
    writeRow(m_row);
    // Reached only when writeRow() did not throw, so a failed row keeps its flag and its old
    // values and can be tried again.
    markWritten(m_row);
}

void Recordset::updateBatch()
{
    requireOpen();
    requireWritable();
    QList<int> rows;
    for (int r = 0; r < m_changed.size(); ++r)
        if (m_changed.at(r))
            rows.append(r);
    if (rows.isEmpty())
        return;
    const bool transaction = m_connection->hasTransactions();
    // Started outside the try block, so a transaction that could not begin is not rolled back.
    if (transaction)
        m_connection->beginTransaction();
    try {
        for (int r : rows)
            writeRow(r);
        // A failed commit lands in the handler below too and is rolled back like a failed row.
        if (transaction)
            m_connection->commit();
    } catch (...) {
        if (transaction)
            m_connection->rollback();
        throw;
    }
    // Marking waits for the commit. Done inside the loop above, it would leave rows marked as
    // written after a rollback had undone them.
    for (int r : rows)
        markWritten(r);
}

void Recordset::requireOpen() const
{
    if (!m_open)
        throw DbError(QStringLiteral("The recordset is closed"));
}

void Recordset::requireWritable() const
{
    if (m_lockMode == LockMode::ReadOnly)
        throw DbError(QStringLiteral("The recordset is read-only"));
}

void Recordset::requireCell(int row, int column) const
{
    requireOpen();
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_fields.size())
        throw DbError(QStringLiteral("There is no cell at row %1, column %2").arg(row).arg(column));
}

// Builds one UPDATE from the cells that differ from m_original and runs it against the row's ID.
// It throws when the row cannot be identified or no row was matched, and leaves the flags to its
// callers.
void Recordset::writeRow(int row)
{
    if (!m_select.isValid())
        throw DbError(QStringLiteral("The result is not read from one table and cannot be written back"));
    const int id = fieldIndex(idColumn());
    if (id < 0)
        throw DbError(QStringLiteral("The result of %1 has no ID column and cannot be written back").arg(m_table));
    const QVariant idValue = m_original.at(row).at(id);
    if (idValue.isNull())
        throw DbError(QStringLiteral("The row has no ID and cannot be written back"));
    if (!m_connection || !m_connection->isOpen())
        throw DbError(QStringLiteral("The connection is closed"));

    const QSqlDriver *driver = m_connection->database().driver();
    const auto quoted = [driver](const QString &name, QSqlDriver::IdentifierType type) {
        return driver->escapeIdentifier(name, type);
    };
    QStringList sets;
    QVariantList values;
    // In Optimistic mode the old value of each column being set joins the WHERE clause. A change
    // made elsewhere to one of these columns stops the write; a change to another column does not.
    QStringList checks;
    QVariantList checkValues;
    for (int c = 0; c < m_fields.size(); ++c) {
        const QVariant &now = m_rows.at(row).at(c);
        const QVariant &before = m_original.at(row).at(c);
        if (c == id || sameValue(now, before))
            continue;
        const QString column = quoted(m_fields.at(c).name, QSqlDriver::FieldName);
        sets.append(column + QStringLiteral(" = ?"));
        values.append(now);
        if (m_lockMode != LockMode::Optimistic)
            continue;
        // In SQL a comparison with NULL by "=" is never true, so an old null needs its own test,
        // which binds no value.
        if (before.isNull()) {
            checks.append(column + QStringLiteral(" IS NULL"));
        } else {
            checks.append(column + QStringLiteral(" = ?"));
            checkValues.append(before);
        }
    }
    // Happens when a cell was set and then set back: no statement is run, and the caller still
    // clears the flag.
    if (sets.isEmpty())
        return;

    // Schema and table are quoted apart, since quoting them as one could make the dot part of a
    // name.
    QString table = quoted(m_select.name, QSqlDriver::TableName);
    if (!m_select.schema.isEmpty())
        table = quoted(m_select.schema, QSqlDriver::TableName) + QLatin1Char('.') + table;
    QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                      .arg(table, sets.join(QStringLiteral(", ")), quoted(idColumn(), QSqlDriver::FieldName));
    for (const QString &check : checks)
        sql += QStringLiteral(" AND ") + check;
    // The bound values must follow the order of the placeholders. If A goes from 1 to 2 and B from
    // null to 5 in row 7, Optimistic mode gives SET A = ?, B = ? WHERE ID = ? AND A = ? AND B IS
    // NULL, with the values 2, 5, 7, 1.
    values.append(idValue);
    values.append(checkValues);
    // Matching no row is not an error to the database, so the count is the only sign that the ID
    // is gone or an old value no longer fits.
    if (m_connection->executeCount(sql, values) == 0) {
        throw DbError(m_lockMode == LockMode::Optimistic
                          ? QStringLiteral("The row with ID %1 of %2 was changed or removed since it was read; "
                                           "nothing was written")
                                .arg(idValue.toString(), m_table)
                          : QStringLiteral("The row with ID %1 of %2 no longer exists; nothing was written")
                                .arg(idValue.toString(), m_table));
    }
}

void Recordset::markWritten(int row)
{
    // The written values become the base for the next comparison and for the next Optimistic
    // check.
    m_original[row] = m_rows.at(row);
    m_changed[row] = false;
}
