#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <cstdio>

// zenthub --check-config: the configuration file judged as the hub judges it
// when it loads it, without starting the hub and without writing the file
// (it is opened read-only). Each problem names its table, row and column.
class ConfigCheck
{
public:
    struct Problem
    {
        QString table;
        QString row;
        QString column;
        QString text;
        QString line() const;
    };

    // directory holds zenthubsys.mdb (relative paths of the file are taken from it).
    explicit ConfigCheck(const QString &directory);
    ~ConfigCheck();
    ConfigCheck(const ConfigCheck &) = delete;
    ConfigCheck &operator=(const ConfigCheck &) = delete;

    // Runs every check; the problems found stay in problems().
    void run();
    const QList<Problem> &problems() const { return m_problems; }
    // One line per problem, then the summary line; 0 when sound, 1 otherwise.
    int report(std::FILE *out) const;

private:
    void problem(const QString &table, const QString &row, const QString &column, const QString &text);
    bool open();
    void checkTables();
    void checkStartUp();
    void checkServers();
    void checkOutputs();
    void checkStore();
    void checkShell();
    void checkLogDirectory();
    QString startUp(const QString &key, const QString &fallback) const;
    bool hasTable(const QString &table) const;
    bool hasColumns(const QString &table, const QStringList &columns) const;

    QString m_directory;
    QString m_path;
    QString m_connectionName;
    QSqlDatabase m_db;
    QList<Problem> m_problems;
    // Keys as written (case kept) to their values; one per key ignoring case.
    QList<QPair<QString, QString>> m_startUp;
    QList<int> m_outputPorts;
    int m_servers = 0;
    int m_outputs = 0;
    bool m_opened = false;
};
