#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

class ConfigDatabase;

// zenthub --check-config: the configuration file judged as the hub judges it
// when it loads it, without starting the hub and without writing the file
// (it is opened read-only). Each problem names its table, row and column.
// What only the network can tell (a name that does not resolve, a port another
// program holds, a mail server that does not answer) is a warning: it may be
// different when the hub starts.
class ConfigCheck
{
public:
    struct Problem
    {
        QString table;
        QString row;
        QString column;
        QString text;
        bool warning = false;
        QString line() const;
    };
    // How long the network's answers are waited for.
    static constexpr int NetworkWaitMs = 3000;

    // directory holds zenthubsys.mdb (relative paths of the file are taken from it).
    explicit ConfigCheck(const QString &directory);
    ~ConfigCheck();
    ConfigCheck(const ConfigCheck &) = delete;
    ConfigCheck &operator=(const ConfigCheck &) = delete;

    // Runs every check; the problems found stay in problems().
    void run();
    const QList<Problem> &problems() const { return m_problems; }
    // One line per problem and warning, then the summary line; 0 when there
    // is no problem (warnings or not), 1 otherwise.
    int report(std::FILE *out) const;

private:
    void problem(const QString &table, const QString &row, const QString &column, const QString &text);
    void warning(const QString &table, const QString &row, const QString &column, const QString &text);
    bool open();
    void checkTables();
    void checkStartUp();
    void checkHubReads();
    void checkEmail();
    void checkStatusAddress();
    void checkServerNames();
    void checkPorts();
    void checkMailServer();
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
    // The file as the hub reads it, through the hub's own reads and checks.
    std::unique_ptr<ConfigDatabase> m_config;
    // Active servers' host names (not IP addresses) and the row of each.
    QList<QPair<QString, QString>> m_serverNames;
    // Active outputs' ports and the row of each.
    QList<QPair<int, QString>> m_outputPorts;
    int m_servers = 0;
    int m_outputs = 0;
    bool m_opened = false;
};
