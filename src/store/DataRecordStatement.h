#pragma once

#include "config/dblayer/Recordset.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

class SqlDialect;

// The packet statement for ZENT000Data as the store reads its columns: the
// four fixed leading values (PacketID, time of storing, SentTime, ProcessCode),
// then one record field per further column. The text depends only on the
// columns, so one prepared statement serves every packet; each packet only
// brings its values. Pure: nothing here touches a database.
class DataRecordStatement final
{
public:
    static constexpr int FixedColumns = 4;

    // INSERT INTO ZENT000Data (<columns>) VALUES (<one placeholder per value>).
    static QString text(const SqlDialect &dialect, const QList<FieldInfo> &columns);

    // The values bound to text(), in order: the four fixed ones, then one per
    // column from the fifth on.
    static QVariantList values(const QList<FieldInfo> &columns, qint32 packetId, const QDateTime &now,
        const QDateTime &sentTime, qint16 processCode, const QString &record);
    // The same with the time of storing as its text.
    static QVariantList values(const QList<FieldInfo> &columns, qint32 packetId, const QString &nowText,
        const QDateTime &sentTime, qint16 processCode, const QString &record);

    // The record cut at "|": an empty record is one empty field, and a "|" at
    // the end closes its field (the empty field after it is stored as NULL).
    static QStringList recordFields(const QString &record);

    // One field as its column takes it: NULL when empty; character columns cut
    // to their size; date columns read as a date and time where the field is one
    // (otherwise passed unchanged, for the engine to judge); anything else as is.
    static QVariant appendValue(const QString &field, const FieldInfo &column);

    // "yyyy-MM-dd HH:mm:ss"; a time never set is the zero date 1899-12-30 00:00:00.
    static QString dateText(const QDateTime &t);
    // A field read as a date and time; invalid when it is none.
    static QDateTime readDateTime(const QString &field);

    // The statement as the " IMD: SQL Error in string " line shows it: the
    // text with its placeholders, then the values as SQL literals.
    static QString shown(const QString &statement, const QVariantList &values);
    // The text with every single quote doubled.
    static QString quoteSQLText(const QString &text);
};
