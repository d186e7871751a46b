/*
 * Turns a packet record into the values for a prepared insert. text() and values() walk the same
 * column list from the fifth column on, so both need the same list, with at least four columns, or
 * placeholders and values no longer match. On the way each field is cut, read as a date, passed on
 * or made NULL by its column's type. shown() renders statement and values as readable text.
 */
#include "store/DataRecordStatement.h"

#include "base/DateText.h"
#include "store/SqlDialect.h"

#include <QLocale>

namespace {

QVariant nullText()
{
    // A null that still has the type QString; literal() recognises it by isNull().
    return QVariant(QMetaType::fromType<QString>());
}

// The first size characters; a character outside the basic plane is never split.
QString cut(const QString &field, int size)
{
    if (size <= 0 || field.size() <= size)
        return field;
    qsizetype n = size;
    // With size 3, "ab" followed by a surrogate pair would end on the pair's first half, so only
    // "ab" is kept. A size of 0 or less means no limit.
    if (field.at(n - 1).isHighSurrogate())
        --n;
    return field.left(n);
}

QString literal(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
        return value.toString();
    default:
        return QLatin1Char('\'') + DataRecordStatement::quoteSQLText(value.toString()) + QLatin1Char('\'');
    }
}

}

QString DataRecordStatement::text(const SqlDialect &dialect, const QList<FieldInfo> &columns)
{
    QStringList names;
    for (const FieldInfo &column : columns)
        names.append(column.name);
    QStringList placeholders
        = { QStringLiteral("?"), dialect.datePlaceholder(), dialect.datePlaceholder(), QStringLiteral("?") };
    // With a DateTime sixth column, SQL Server gets ?, CONVERT, CONVERT, ?, ?, CONVERT.
    for (qsizetype i = FixedColumns; i < columns.size(); ++i)
        placeholders.append(
            columns.at(i).type == FieldType::DateTime ? dialect.datePlaceholder() : QStringLiteral("?"));
    return dialect.dataInsert(dialect.columnList(names), placeholders);
}

QVariantList DataRecordStatement::values(const QList<FieldInfo> &columns, qint32 packetId, const QDateTime &now,
    const QDateTime &sentTime, qint16 processCode, const QString &record)
{
    return values(columns, packetId, dateText(now), sentTime, processCode, record);
}

QVariantList DataRecordStatement::values(const QList<FieldInfo> &columns, qint32 packetId, const QString &nowText,
    const QDateTime &sentTime, qint16 processCode, const QString &record)
{
    QVariantList list = { QVariant(packetId), nowText, dateText(sentTime), QVariant(int(processCode)) };
    // For three record columns, "a||c|" splits into four fields and is stored as "a", NULL, "c";
    // with five columns the last two are NULL.
    const QStringList fields = recordFields(record);
    for (qsizetype i = FixedColumns; i < columns.size(); ++i) {
        const qsizetype field = i - FixedColumns;
        // Fields beyond the last column are dropped; columns beyond the last field get NULL.
        list.append(field < fields.size() ? appendValue(fields.at(field), columns.at(i)) : nullText());
    }
    return list;
}

QStringList DataRecordStatement::recordFields(const QString &record)
{
    return record.split(QLatin1Char('|'));
}

QVariant DataRecordStatement::appendValue(const QString &field, const FieldInfo &column)
{
    if (field.isEmpty())
        return nullText();
    if (FieldType::isCharacter(column.type))
        return cut(field, column.definedSize);
    if (column.type == FieldType::DateTime) {
        const QDateTime t = readDateTime(field);
        // The check matters: dateText() would turn an unreadable field into the zero date and hide
        // what was sent.
        return t.isValid() ? dateText(t) : field;
    }
    return field;
}

QString DataRecordStatement::dateText(const QDateTime &t)
{
    if (!t.isValid())
        return QStringLiteral("1899-12-30 00:00:00");
    return DateText::dateTime(t);
}

QDateTime DataRecordStatement::readDateTime(const QString &field)
{
    QDateTime t = DateText::parseDateTime(field);
    if (t.isValid())
        return t;
    const QString trimmed = field.trimmed();
    // Each format has to match the whole trimmed text, in the C locale whatever the machine's
    // settings. The last one is day first: "5/3/2024 9:07" is 5 March. Parts a format lacks become
    // zero, so a date alone is midnight.
    for (const auto *format : { "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd", "d/M/yyyy H:mm" }) {
        t = QLocale::c().toDateTime(trimmed, QString::fromLatin1(format));
        if (t.isValid())
            return t;
    }
    // A time alone is that time on the zero date.
    const QTime time = DateText::parseTime(trimmed);
    if (time.isValid())
        return QDateTime(QDate(1899, 12, 30), time);
    return {};
}

QString DataRecordStatement::shown(const QString &statement, const QVariantList &values)
{
    QStringList literals;
    // Integers stay bare and other values are quoted, so 7 and "it's" show as [7, 'it''s'].
    for (const QVariant &value : values)
        literals.append(literal(value));
    return statement + QStringLiteral("  [") + literals.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString DataRecordStatement::quoteSQLText(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return quoted;
}
