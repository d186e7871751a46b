#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

class DbConnection;

// Makes a new configuration file (zenthub --init-config): the eight tables,
// the StartUp keys with their defaults and tool tips, and our own rows for
// ErrorCodes, Notifications, ProcessCodes and the two description tables.
// The file is built under a temporary name and renamed when complete, so a
// failure leaves nothing behind; an existing file is never touched.
class ConfigFileCreator
{
public:
    // path: the file to create, or a directory to create zenthubsys.mdb in.
    // False, with the reason in *error, when it exists or cannot be made.
    static bool create(const QString &path, QString *error);

    struct Column
    {
        QString name;
        QString type; // declared SQL type
    };
    struct Table
    {
        QString name;
        QList<Column> columns; // ID INTEGER PRIMARY KEY follows them
    };
    // The tables of the file, in the order they are created.
    static QList<Table> tables();

private:
    static void build(DbConnection &connection);
    static void createTable(DbConnection &connection, const Table &table);
    static void insert(DbConnection &connection, const QString &table, const QStringList &columns,
                       const QList<QVariantList> &rows);

    static QList<QVariantList> startUpRows();
    static QList<QVariantList> errorCodeRows();
    static QList<QVariantList> notificationRows();
    static QList<QVariantList> processCodeRows();
    static QVariantList serverHelpRow();
    static QVariantList outputHelpRow();
};
