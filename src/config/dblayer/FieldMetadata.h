#pragma once

#include "config/dblayer/Recordset.h"
#include "config/dblayer/SelectTable.h"

#include <QList>
#include <QSqlField>
#include <QSqlRecord>
#include <QString>

class DbConnection;

// Name, type code and defined size of the fields of a result. QVariant types
// say neither VARCHAR nor its size, so they come from the declared types of
// the table's columns where the engine tells them: PRAGMA table_info for
// SQLite, information_schema for PostgreSQL, the ODBC SQL type of each column.
class FieldMetadata
{
public:
    // The size reported for text and binary columns without a limit.
    static constexpr int UnlimitedSize = 1073741823;

    static QList<FieldInfo> read(DbConnection &connection, const SelectTable &table, const QSqlRecord &record);

    static FieldInfo fromSqliteType(const QString &name, const QString &declaredType);
    static FieldInfo fromPostgresType(const QString &name, const QString &dataType, int characterMaximumLength);
    static FieldInfo fromOdbcField(const QSqlField &field);
    // The fallback for a result that is not read from one table.
    static FieldInfo fromQtField(const QSqlField &field);
};
