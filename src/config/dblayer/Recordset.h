#pragma once

#include "config/dblayer/SelectTable.h"

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtGlobal>

#include <optional>
#include <utility>

class DbConnection;

// Lock modes of a recordset.
enum class LockMode { ReadOnly = 1, Pessimistic = 2, Optimistic = 3 };

// Type codes a field reports, after the declared type of its column.
namespace FieldType {
constexpr int SmallInt = 2;    // SMALLINT
constexpr int Integer = 3;     // INTEGER ("adInteger")
constexpr int Double = 5;      // REAL, FLOAT, DOUBLE
constexpr int Boolean = 11;
constexpr int BigInt = 20;
constexpr int Binary = 128;    // BLOB, BYTEA
constexpr int Char = 129;      // CHAR(n)
constexpr int WChar = 130;     // NCHAR(n)
constexpr int Numeric = 131;   // NUMERIC, DECIMAL
constexpr int DateTime = 135;  // DATETIME, TIMESTAMP, DATE
constexpr int VarChar = 200;   // VARCHAR(n)
constexpr int LongVarChar = 201; // TEXT
constexpr int VarWChar = 202;  // NVARCHAR(n); our configuration text columns
constexpr int LongVarWChar = 203; // NTEXT
bool isCharacter(int code);    // 129, 130, 200 to 203
bool isInteger(int code);      // 2, 3, 20
// The range of an integer field type (2, 3, 20); no range for other types.
std::optional<std::pair<qint64, qint64>> wholeRange(int code);
}

struct FieldInfo
{
    QString name;
    int type = 0;
    int definedSize = 0; // characters for text columns; bytes for the rest
};

// The client-side copy of one SELECT result, with a current row. Rows are
// written back by ID (the column named "ID") on update(). Failures throw DbError.
//
// Lock modes: ReadOnly refuses every change. Pessimistic writes the row by ID
// (the row is only edited between setValue() and update(), on the one thread,
// so nothing can come between). Optimistic also requires the changed columns
// to still hold what was read, and refuses the write when another writer got
// there first. A closed recordset reports eof() and rowCount() 0; moving,
// reading and writing it throw.
class Recordset
{
public:
    Recordset() = default;

    // Runs the query and keeps a copy of every row; the cursor is on the first
    // row (eof() when the result is empty). values bind to '?' placeholders.
    // Any previous result is dropped first; on failure the recordset stays
    // closed (its lock mode is the one asked for, as before the open).
    void open(DbConnection &connection, const QString &sql, LockMode lockMode,
              const QVariantList &values = {});
    void close();
    bool isOpen() const { return m_open; }
    int state() const { return m_open ? 1 : 0; }
    LockMode lockMode() const { return m_lockMode; }
    bool isReadOnly() const { return m_lockMode == LockMode::ReadOnly; }

    bool eof() const;
    void moveFirst();
    void moveNext(); // stays at eof once there
    int rowCount() const;
    int position() const { return m_row; }
    void moveTo(int row); // 0 to rowCount(); rowCount() is eof

    QList<FieldInfo> fields() const { return m_fields; }
    int fieldIndex(const QString &name) const; // -1 when absent, case-insensitive
    // The current row's value; throws DbError for an unknown column or no current row.
    QVariant value(const QString &name) const;
    QVariant valueAt(int row, int column) const;
    // Sets a value in the copy and marks the row changed.
    void setValue(const QString &name, const QVariant &value);
    void setValueAt(int row, int column, const QVariant &value);
    bool isChanged(int row) const;
    bool hasChanges() const;
    // Writes the current row back to its table by ID; throws on a read-only
    // recordset, a query that is not one table, or a refused write.
    void update();
    // Writes every changed row back (a grid commit), all or none: on failure
    // nothing is written and the changes stay for another try.
    void updateBatch();
    QString tableName() const { return m_table; }

private:
    void requireOpen() const;
    int currentColumn(const QString &name) const;
    void requireWritable() const;
    void requireCell(int row, int column) const;
    void writeRow(int row);
    void markWritten(int row);

    DbConnection *m_connection = nullptr;
    bool m_open = false;
    LockMode m_lockMode = LockMode::ReadOnly;
    QString m_table;
    SelectTable m_select;
    QList<FieldInfo> m_fields;
    QList<QVariantList> m_rows;
    QList<QVariantList> m_original; // as read, for the optimistic check
    QList<bool> m_changed;
    int m_row = 0;
};
