#pragma once

#include "base/StartUpParameters.h"
#include "config/ConfigTables.h"
#include "config/dblayer/DbConnection.h"
#include "config/dblayer/Recordset.h"

#include <QString>

#include <optional>

class ErrorSink;
class LogSink;

// Whether the configuration file is open.
enum class ConfigState { Closed, Open };

// The one connection to the configuration file and its lookups: StartUp
// parameters with defaults and the positive-number check, tool tips, and the
// rows of ErrorCodes, Notifications and ProcessCodes. Every operation does
// nothing (or returns empty) while the connection is not open.
class ConfigDatabase : public StartUpParameters
{
public:
    static QString fileName() { return QStringLiteral("zenthubsys.mdb"); }

    // directory: where zenthubsys.mdb lives (the working directory).
    explicit ConfigDatabase(const QString &directory = QStringLiteral("."));
    // Set after the log channels and error events are built: both read their
    // own settings from this file, so they cannot exist before it.
    void setReporters(ErrorSink *errors, LogSink *log);

    QString filePath() const;
    // ReadOnly: for a look at the file that must not change it, not even its
    // journal (--check-config).
    enum class Access { ReadWrite, ReadOnly };
    // Open, or Closed after a failure. Opening never creates the file and never
    // changes it: a missing file, a Jet file, a file that is not SQLite or one
    // without a StartUp table fails with error event 306.
    ConfigState openConfigDatabase(Access access = Access::ReadWrite);
    ConfigState closeConfigDatabase(); // state afterwards
    bool isOpen() const;
    // Why the last open failed, for the operator (a Jet file, not SQLite, no StartUp table).
    QString openFailure() const { return m_openFailure; }

    QString getStartUp(bool check, const QString &key, const QString &defaultValue) override;
    void setStartUp(const QString &key, const QString &value) override;
    // The typed StartUp numbers (documented with StartUpParameters): read with
    // the GetStartUp check, rounded halves to even, range-checked.
    qint32 getStartUpLong(const QString &key, qint32 defaultValue, NumberCheck check = NumberCheck::Positive) override;
    // The same with the positive-number check, for a number that must lie in
    // min .. max: one outside gives the default and a line with the value and the range.
    qint32 getStartUpLong(const QString &key, qint32 defaultValue, qint32 min, qint32 max);
    qint16 getStartUpShort(const QString &key, qint16 defaultValue, NumberCheck check = NumberCheck::Positive) override;
    double getStartUpNumber(const QString &key, double defaultValue, NumberCheck check = NumberCheck::Positive) override;
    QString getStartUpToolTip(const QString &key);
    // From memory; empty when closed or failed (315), "BAD" when no row has the code.
    QString getProcessCodeDescription(int code);

    // The rows looked up per event, from memory: the row found, or nullopt when
    // none has the number, the file is closed, or the table cannot be read (300,
    // 308 raised, and raised again at each look-up while that lasts).
    std::optional<ConfigRow> errorCode(int number);
    std::optional<ConfigRow> notification(int number);
    // The tables in memory are read again at their next look-up: the hub has
    // committed or reopened them.
    void reloadTables();
    // Once per system tick: another program that changed the file since the
    // tables were read (SQLite's data_version) has them read again.
    void checkForChanges();

    // The file's own lookups, not from memory: they leave their row (or eof when
    // none matched) until the next one; after a failed lookup or a close the row
    // is closed, so reading it throws.
    void findErrorCode(int number);
    void findNotification(int number);
    const Recordset &errorCodeRow() const { return m_errorCodeRow; }
    const Recordset &notificationRow() const { return m_notificationRow; }

    DbConnection &connection() { return m_connection; }

    // True when the file starts with the signature of a Jet database.
    static bool isJetFile(const QString &path);
    // The SQLite URI that opens an existing file read-write and never creates it
    // (with the connect option QSQLITE_OPEN_URI).
    static QString sqliteUri(const QString &path);

    // Why the file cannot be the configuration file; none when an open may be tried.
    static std::optional<QString> unusableFile(const QString &path, Access access);

private:
    void openChecked(Access access);
    void probe(const QString &path);
    void closeQuietly();
    void raise(int number, const QString &detail);
    void log(const QString &message);
    std::optional<ConfigRow> findIn(ConfigTable &table, int number, int errorNumber);
    std::optional<qint64> dataVersion();
    void clearTables();
    std::optional<qint64> startUpWhole(const QString &key, qint64 defaultValue, NumberCheck check, qint64 min,
                                       qint64 max, bool rangeLine = false);

    QString m_directory;
    DbConnection m_connection;
    Recordset m_startUpQuery;
    Recordset m_errorCodeRow;
    Recordset m_notificationRow;
    ConfigTable m_errorCodes;
    ConfigTable m_notifications;
    ConfigTable m_processCodes;
    // data_version when the tables were last read or checked; none after an open.
    std::optional<qint64> m_dataVersion;
    ErrorSink *m_errors = nullptr;
    LogSink *m_log = nullptr;
    QString m_openFailure;
};
