/*
 * Works out a type code and a size for each column of a query result, so that different database
 * engines are described in the same terms. read() picks the source by driver: declared types for
 * SQLite, the information schema for PostgreSQL, the SQL type numbers for ODBC, and otherwise the
 * Qt type of the field. Each source has its own translator, and they all build their result
 * through make(). Columns that the better source does not know fall back to fromQtField().
 */
#include "config/dblayer/FieldMetadata.h"

#include "config/dblayer/DbConnection.h"
#include "config/dblayer/DbError.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <limits>

bool FieldType::isCharacter(int code)
{
    // The range test relies on every code from VarChar to LongVarWChar being a character type.
    return code == Char || code == WChar || (code >= VarChar && code <= LongVarWChar);
}

bool FieldType::isInteger(int code)
{
    return code == SmallInt || code == Integer || code == BigInt;
}

std::optional<std::pair<qint64, qint64>> FieldType::wholeRange(int code)
{
    // No range means that the type is not a whole number, and RecordsetTableModel::write() then
    // leaves the text unconverted.
    switch (code) {
    case SmallInt:
        return std::pair<qint64, qint64> { std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max() };
    case Integer:
        return std::pair<qint64, qint64> { std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max() };
    case BigInt:
        // Kept inside what a double holds exactly, so the check never rounds.
        return std::pair<qint64, qint64> { -(qint64(1) << 53), qint64(1) << 53 };
    default:
        return std::nullopt;
    }
}

namespace {

// Bytes of a value of a fixed-size type, as a database client reports them.
int byteSize(int type)
{
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Boolean:
        return 2;
    case FieldType::Integer:
        return 4;
    case FieldType::Double:
    case FieldType::BigInt:
    case FieldType::DateTime:
        return 8;
    case FieldType::Numeric:
        return 19;
    default:
        // Character and binary types end up here when no length is known, as does any other type
        // without a fixed size.
        return FieldMetadata::UnlimitedSize;
    }
}

FieldInfo make(const QString &name, int type, int size = 0)
{
    // A size of 0 or less counts as unknown, which also covers the -1 that QtSql reports for a
    // missing length. An Integer without a size gets 4, a LongVarChar without one gets
    // UnlimitedSize.
    return FieldInfo{name, type, size > 0 ? size : byteSize(type)};
}

QString key(const QString &name)
{
    // Column names are folded on both storing and looking up, so a query may spell them in another
    // case than the table does.
    return name.toLower();
}

[[noreturn]] void fail(const QSqlQuery &query)
{
    throw DbError(query.lastError().text());
}

QList<FieldInfo> readSqlite(DbConnection &connection, const SelectTable &table, const QSqlRecord &record)
{
    // Without a schema the key starts with the dot, such as ".Orders", and so stays apart from
    // "main.Orders".
    const QString cacheKey = table.schema + QLatin1Char('.') + table.name;
    auto cached = connection.declaredTypes().constFind(cacheKey);
    if (cached == connection.declaredTypes().cend()) {
        QHash<QString, QString> declared;
        const QSqlDatabase db = connection.database();
        QString pragma = QStringLiteral("PRAGMA ");
        if (!table.schema.isEmpty())
            pragma += db.driver()->escapeIdentifier(table.schema, QSqlDriver::TableName) + QLatin1Char('.');
        pragma += QStringLiteral("table_info(%1)").arg(db.driver()->escapeIdentifier(table.name, QSqlDriver::TableName));
        // The query runs directly on the database handle: going through the connection's execute()
        // would empty the very cache that is being filled.
        QSqlQuery query(db);
        if (!query.exec(pragma))
            fail(query);
        // In a table_info row, value 1 is the column name and value 2 its declared type.
        while (query.next())
            declared.insert(key(query.value(1).toString()), query.value(2).toString());
        // An empty answer is cached too, so a table without column information is not asked for
        // again until the cache is emptied.
        cached = connection.declaredTypes().insert(cacheKey, declared);
    }
    // This refers into the connection's cache, so nothing in the loop below may run a statement
    // through the connection or clear the cache.
    const QHash<QString, QString> &declared = cached.value();
    QList<FieldInfo> fields;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        // Computed columns and aliases are not found under their result name and give an empty
        // type, which leaves the decision to the driver's field.
        const QString type = declared.value(key(field.name()));
        fields.append(type.trimmed().isEmpty() ? FieldMetadata::fromQtField(field)
                                               : FieldMetadata::fromSqliteType(field.name(), type));
    }
    return fields;
}

struct PgColumn
{
    QString dataType;
    int length = 0;
};

QHash<QString, PgColumn> pgColumns(DbConnection &connection, const SelectTable &table, bool ignoreCase)
{
    QHash<QString, PgColumn> columns;
    // Unquoted names fold to lower case in PostgreSQL.
    const QString name = table.quoted ? table.name : table.name.toLower();
    QString sql = QStringLiteral("SELECT column_name, data_type, character_maximum_length "
                                 "FROM information_schema.columns WHERE ");
    // Only fixed pieces of SQL are joined here; the table and schema names are bound as values.
    // Their order below must match the placeholders, with the table first.
    sql += ignoreCase ? QStringLiteral("lower(table_name) = lower(?)") : QStringLiteral("table_name = ?");
    sql += table.schema.isEmpty() ? QStringLiteral(" AND table_schema = current_schema()")
                                  : QStringLiteral(" AND table_schema = ?");
    sql += QStringLiteral(" ORDER BY ordinal_position");
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(query);
    query.addBindValue(name);
    if (!table.schema.isEmpty())
        query.addBindValue(table.schema);
    if (!query.exec())
        fail(query);
    while (query.next()) {
        const QString column = key(query.value(0).toString());
        // When case is ignored, tables such as Orders and ORDERS can both match, so a column name
        // can come up twice; the first row wins. A null length reads as 0, which make() takes as
        // unknown.
        if (!columns.contains(column))
            columns.insert(column, PgColumn{query.value(1).toString(), query.value(2).toInt()});
    }
    return columns;
}

QList<FieldInfo> readPostgres(DbConnection &connection, const SelectTable &table, const QSqlRecord &record)
{
    QHash<QString, PgColumn> columns = pgColumns(connection, table, false);
    // The exact name has priority; ignoring case is only a second attempt when it finds no
    // columns. Unlike the SQLite types, these answers are not cached, so each call queries the
    // server once or twice.
    if (columns.isEmpty())
        columns = pgColumns(connection, table, true);
    QList<FieldInfo> fields;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        const auto found = columns.constFind(key(field.name()));
        fields.append(found == columns.cend()
                          ? FieldMetadata::fromQtField(field)
                          : FieldMetadata::fromPostgresType(field.name(), found->dataType, found->length));
    }
    return fields;
}

} // namespace

QList<FieldInfo> FieldMetadata::read(DbConnection &connection, const SelectTable &table, const QSqlRecord &record)
{
    // The SQLite and PostgreSQL readers need a table to ask about. Without a valid one, both
    // drivers use the Qt types in the loop below.
    const QString driver = connection.driverName();
    if (driver == QLatin1String("QSQLITE") && table.isValid())
        return readSqlite(connection, table, record);
    if (driver == QLatin1String("QPSQL") && table.isValid())
        return readPostgres(connection, table, record);
    QList<FieldInfo> fields;
    for (int i = 0; i < record.count(); ++i)
        fields.append(driver == QLatin1String("QODBC") ? fromOdbcField(record.field(i)) : fromQtField(record.field(i)));
    return fields;
}

FieldInfo FieldMetadata::fromSqliteType(const QString &name, const QString &declaredType)
{
    // Splits a declared type into a name and an optional length: "varchar ( 50 )" gives varchar
    // and 50, "DECIMAL(10,2)" gives DECIMAL and 10. The name is matched lazily so that blanks
    // before the parenthesis stay out of it.
    static const QRegularExpression form(QStringLiteral(R"(^\s*([A-Za-z][A-Za-z0-9_ ]*?)\s*(?:\(\s*(\d+)\s*(?:,\s*\d+\s*)?\))?\s*$)"));
    const QRegularExpressionMatch match = form.match(declaredType);
    // simplified() reduces inner runs of blanks to one, so "double   precision" still meets its
    // entry in the table. A text that does not fit the pattern is used whole, without a size.
    const QString base = match.hasMatch() ? match.captured(1).simplified().toUpper() : declaredType.trimmed().toUpper();
    const int size = match.hasMatch() ? match.captured(2).toInt() : 0;
    using namespace FieldType;
    // Spellings found here win over the affinity rules below, which would make SMALLINT and BIGINT
    // plain Integer because both contain INT.
    static const QHash<QString, int> exact = {
        {QStringLiteral("INTEGER"), Integer},     {QStringLiteral("INT"), Integer},
        {QStringLiteral("MEDIUMINT"), Integer},   {QStringLiteral("INT4"), Integer},
        {QStringLiteral("LONG"), Integer},        {QStringLiteral("SMALLINT"), SmallInt},
        {QStringLiteral("INT2"), SmallInt},       {QStringLiteral("TINYINT"), SmallInt},
        {QStringLiteral("SHORT"), SmallInt},      {QStringLiteral("BIGINT"), BigInt},
        {QStringLiteral("INT8"), BigInt},         {QStringLiteral("UNSIGNED BIG INT"), BigInt},
        {QStringLiteral("VARCHAR"), VarWChar},
        {QStringLiteral("NVARCHAR"), VarWChar},   {QStringLiteral("CHARACTER VARYING"), VarWChar},
        {QStringLiteral("VARYING CHARACTER"), VarWChar}, {QStringLiteral("CHAR"), Char},
        {QStringLiteral("CHARACTER"), Char},      {QStringLiteral("NCHAR"), WChar},
        {QStringLiteral("NATIVE CHARACTER"), WChar}, {QStringLiteral("TEXT"), LongVarChar},
        {QStringLiteral("CLOB"), LongVarChar},    {QStringLiteral("MEMO"), LongVarChar},
        {QStringLiteral("LONGTEXT"), LongVarChar}, {QStringLiteral("NTEXT"), LongVarWChar},
        {QStringLiteral("DATETIME"), DateTime},   {QStringLiteral("DATE"), DateTime},
        {QStringLiteral("TIMESTAMP"), DateTime},  {QStringLiteral("TIME"), DateTime},
        {QStringLiteral("REAL"), Double},         {QStringLiteral("DOUBLE"), Double},
        {QStringLiteral("DOUBLE PRECISION"), Double}, {QStringLiteral("FLOAT"), Double},
        {QStringLiteral("NUMERIC"), Numeric},     {QStringLiteral("DECIMAL"), Numeric},
        {QStringLiteral("MONEY"), Numeric},       {QStringLiteral("BOOLEAN"), Boolean},
        {QStringLiteral("BOOL"), Boolean},        {QStringLiteral("BIT"), Boolean},
        {QStringLiteral("YESNO"), Boolean},       {QStringLiteral("BLOB"), Binary},
        {QStringLiteral("BINARY"), Binary},       {QStringLiteral("VARBINARY"), Binary},
        {QStringLiteral("LONGBINARY"), Binary},
    };
    // 0 means that the spelling is not in the table.
    int type = exact.value(base, 0);
    // The order of the tests matters: a name that contains both INT and CHAR is an Integer.
    // VARCHAR2(20) becomes VarWChar of size 20, VARCHAR2 alone becomes LongVarChar, and a name
    // that matches nothing, such as STRING, becomes Numeric.
    if (type == 0) {
        // SQLite's own affinity rules for any other spelling.
        if (base.contains(QLatin1String("INT")))
            type = Integer;
        else if (base.contains(QLatin1String("CHAR")) || base.contains(QLatin1String("CLOB"))
                 || base.contains(QLatin1String("TEXT")))
            type = size > 0 ? VarWChar : LongVarChar;
        else if (base.contains(QLatin1String("BLOB")))
            type = Binary;
        else if (base.contains(QLatin1String("REAL")) || base.contains(QLatin1String("FLOA"))
                 || base.contains(QLatin1String("DOUB")))
            type = Double;
        else
            type = Numeric;
    }
    // Must come before the general character case, where a missing size would turn into
    // UnlimitedSize.
    if (type == VarWChar && size <= 0)
        return make(name, type, 255);
    if ((type == Char || type == WChar) && size <= 0)
        return make(name, type, 1);
    // Here a declared size is kept, so VARBINARY(16) has size 16, while a plain TEXT or BLOB is
    // unlimited.
    if (isCharacter(type) || type == Binary)
        return make(name, type, size);
    // The other types drop the declared number: INT(11) still has size 4 and DECIMAL(10,2) has 19.
    return make(name, type);
}

FieldInfo FieldMetadata::fromPostgresType(const QString &name, const QString &dataType, int characterMaximumLength)
{
    using namespace FieldType;
    // These are the long names of the information schema, such as "timestamp without time zone",
    // which is why the time types are matched by their beginning.
    const QString t = dataType.toLower();
    // A column declared without a length arrives with 0 and is reported as unlimited.
    if (t == QLatin1String("character varying"))
        return make(name, VarChar, characterMaximumLength);
    if (t == QLatin1String("character"))
        return make(name, Char, characterMaximumLength > 0 ? characterMaximumLength : 1);
    if (t == QLatin1String("text") || t == QLatin1String("json") || t == QLatin1String("jsonb")
        || t == QLatin1String("xml"))
        return make(name, LongVarChar);
    if (t.startsWith(QLatin1String("timestamp")) || t == QLatin1String("date") || t.startsWith(QLatin1String("time")))
        return make(name, DateTime);
    if (t == QLatin1String("smallint"))
        return make(name, SmallInt);
    if (t == QLatin1String("integer"))
        return make(name, Integer);
    if (t == QLatin1String("bigint"))
        return make(name, BigInt);
    if (t == QLatin1String("numeric") || t == QLatin1String("money"))
        return make(name, Numeric);
    if (t == QLatin1String("real") || t == QLatin1String("double precision"))
        return make(name, Double);
    if (t == QLatin1String("boolean"))
        return make(name, Boolean);
    if (t == QLatin1String("bytea"))
        return make(name, Binary);
    // The text form of a uuid has 32 hexadecimal digits and 4 hyphens.
    if (t == QLatin1String("uuid"))
        return make(name, VarChar, 36);
    // Other types, arrays and user-defined ones among them, are treated as text, unlimited unless
    // the server gives a length.
    return make(name, VarChar, characterMaximumLength);
}

FieldInfo FieldMetadata::fromOdbcField(const QSqlField &field)
{
    using namespace FieldType;
    // typeID() is the ODBC SQL type of the column; length() its column size.
    const int length = field.length();
    // Lengths are passed on only for character and binary types; the rest take their fixed size
    // from byteSize(), whatever column size the driver reports.
    switch (field.typeID()) {
    case 1: // SQL_CHAR
        return make(field.name(), Char, length);
    case -8: // SQL_WCHAR
        return make(field.name(), WChar, length);
    case 12: // SQL_VARCHAR
        return make(field.name(), VarChar, length);
    case -9: // SQL_WVARCHAR
        return make(field.name(), VarWChar, length);
    case -1: // SQL_LONGVARCHAR
        return make(field.name(), LongVarChar, length);
    case -10: // SQL_WLONGVARCHAR
        return make(field.name(), LongVarWChar, length);
    case 4: // SQL_INTEGER
        return make(field.name(), Integer);
    case 5: // SQL_SMALLINT
    case -6: // SQL_TINYINT
        return make(field.name(), SmallInt);
    case -5: // SQL_BIGINT
        return make(field.name(), BigInt);
    case 2: // SQL_NUMERIC
    case 3: // SQL_DECIMAL
        return make(field.name(), Numeric);
    case 6: // SQL_FLOAT
    case 7: // SQL_REAL
    case 8: // SQL_DOUBLE
        return make(field.name(), Double);
    case 9:  // SQL_DATETIME
    case 91: // SQL_TYPE_DATE
    case 92: // SQL_TYPE_TIME
    case 93: // SQL_TYPE_TIMESTAMP
    case -155: // SQL_SS_TIMESTAMPOFFSET
        return make(field.name(), DateTime);
    case -2: // SQL_BINARY
    case -3: // SQL_VARBINARY
    case -4: // SQL_LONGVARBINARY
        return make(field.name(), Binary, length);
    case -7: // SQL_BIT
        return make(field.name(), Boolean);
    case -11: // SQL_GUID
        return make(field.name(), VarChar, 36);
    default:
        // A type number not listed here is judged by the Qt type that the driver chose for its
        // values.
        return fromQtField(field);
    }
}

FieldInfo FieldMetadata::fromQtField(const QSqlField &field)
{
    using namespace FieldType;
    const int length = field.length();
    // Unsigned types share the code of the signed type of the same width, and single-byte types
    // are widened to SmallInt.
    switch (field.metaType().id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        return make(field.name(), SmallInt);
    case QMetaType::Int:
    case QMetaType::UInt:
        return make(field.name(), Integer);
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return make(field.name(), BigInt);
    case QMetaType::Double:
    case QMetaType::Float:
        return make(field.name(), Double);
    case QMetaType::Bool:
        return make(field.name(), Boolean);
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return make(field.name(), DateTime);
    case QMetaType::QByteArray:
        return make(field.name(), Binary, length);
    default:
        // Strings arrive here along with every type not listed above. A length the driver does not
        // know makes the size unlimited.
        return make(field.name(), VarWChar, length);
    }
}
