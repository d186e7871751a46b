#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>

class DbConnection;

// One row of a configuration table as it was read into memory. The row is the
// caller's own: a later look-up, or another event raised meanwhile, cannot move it.
class ConfigRow
{
public:
    struct Columns
    {
        QStringList names;
        // A caller asked for a column the table did not have: the table is read
        // again at its next look-up, so a repaired file is seen at once.
        mutable bool missed = false;
    };

    ConfigRow(std::shared_ptr<const Columns> columns, QVariantList values);

    // The value of a column (any letter case); throws DbError when the table has
    // no such column, as a read of the file's own result would.
    QVariant value(const QString &name) const;
    // The same for a caller that goes on without the column: none when the
    // table has no such column (missingText says so).
    std::optional<QVariant> field(const QString &name) const;
    static QString missingText(const QString &name);

private:
    std::shared_ptr<const Columns> m_columns;
    QVariantList m_values;
};

// A configuration table kept in memory, found by one whole-number key column
// (ErrorCodes by ErrorNumber, Notifications by ErrorNumber, ProcessCodes by
// ProcessCode). Read at the first look-up after it was marked stale; a read
// that fails leaves it unread, so every look-up tries again and fails as a
// look-up in the file does.
class ConfigTable
{
public:
    ConfigTable(const QString &table, const QString &keyColumn);

    // The first row (in the table's order) whose key is number; nullopt when none
    // has it. Throws DbError when the table cannot be read.
    std::optional<ConfigRow> find(DbConnection &connection, int number);
    void markStale() { m_read = false; }
    void clear();
    bool isRead() const { return m_read; }

private:
    void read(DbConnection &connection);

    QString m_query;
    QString m_keyColumn;
    bool m_read = false;
    std::shared_ptr<ConfigRow::Columns> m_columns;
    QHash<int, QVariantList> m_rows;
};
