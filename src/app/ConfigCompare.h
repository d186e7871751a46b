#pragma once

#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <cstdio>

// zenthub --compare-config A B: what the two machines of a pair must share,
// file against file: the StartUp keys, the link rows (ZENTServer, HubOutput)
// and the code rows (ErrorCodes, Notifications, ProcessCodes). Both files are
// opened read-only. Keys the hub writes for itself (the window's layout, the
// time of the last back-up) differ between machines by nature and are left out.
class ConfigCompare
{
public:
    ConfigCompare(QString first, QString second);
    ~ConfigCompare();
    ConfigCompare(const ConfigCompare &) = delete;
    ConfigCompare &operator=(const ConfigCompare &) = delete;

    // Compares the files; false when one cannot be read (see error()).
    bool run();
    QString error() const { return m_error; }
    const QStringList &differences() const { return m_differences; }
    // One line per difference, then the summary line; 0 when equal, 1 when
    // they differ, 2 when a file cannot be read (its line on `err`).
    int report(std::FILE *out, std::FILE *err) const;

private:
    // A table's rows by key (lower case, as the file compares text), each row
    // its columns (lower case) to their texts; rows sharing a key in order.
    struct Rows
    {
        bool present = false;
        QMap<QString, QString> columns; // lower case to the name as written
        QMap<QString, QList<QMap<QString, QString>>> byKey;
        QMap<QString, QString> keyText; // lower case to the key as written
    };
    struct Side
    {
        QString path;
        QString connectionName;
        QSqlDatabase db;
    };

    bool open(Side &side);
    Rows read(Side &side, const QString &table, const QString &keyColumn);
    void compareTable(const QString &table, const QString &keyColumn, const QString &rowWord);
    void compareStartUp();
    void compareRow(const QString &where, const QStringList &columns, const QMap<QString, QString> &first,
                    const QMap<QString, QString> &second);
    QString quoted(const QString &value) const;

    Side m_first;
    Side m_second;
    QString m_error;
    QStringList m_differences;
};
