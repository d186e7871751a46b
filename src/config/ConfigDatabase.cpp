/*
 * Opens the hub's SQLite configuration file, answers look-ups in it and writes StartUp keys back.
 * An open passes through unusableFile(), openChecked() and probe(), and a failure in one of them
 * leaves the connection closed. StartUp keys are queried afresh on each call, while error codes,
 * notifications and process codes can also come through ConfigTable objects, which
 * checkForChanges() marks stale once another connection has written to the file. Database failures
 * in the look-ups are caught here and go to raise() as numbered errors, so the caller sees an
 * empty answer or its default instead of an exception.
 */
#include "config/ConfigDatabase.h"

#include "base/ErrorNumbers.h"
#include "base/ErrorSink.h"
#include "base/FileAccess.h"
#include "base/ProgramName.h"
#include "base/LogSink.h"
#include "base/WholeNumber.h"
#include "config/dblayer/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrl>

#include <cmath>
#include <limits>

namespace {

// The queries keep their written form; the values are bound. Keys match
// without regard to letter case, as in the file's original engine.
const QString startUpQuery =
    QStringLiteral("SELECT * FROM `Startup` WHERE (`Key_Description` = ? COLLATE NOCASE)");

QString textOf(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// Serves a text that is no number as well as a number that does not fit its type, so "abc" and a
// 16-bit 40000 are logged in the same words.
QString numericFieldLine(const QString &key, const QString &defaultText)
{
    return QStringLiteral("GetStartUp parameter bad: This is a numeric field. Field [") + key
           + QStringLiteral("] is not a numeric value. Reverting back to default value of ") + defaultText;
}

// A number, but not one the key takes: the line says which value and which range.
QString rangeFieldLine(const QString &key, const QString &text, qint64 min, qint64 max, const QString &defaultText)
{
    // Key and value go in together; each later arg() fills the lowest marker left, so the calls
    // must stay in the order min, max, default.
    return QStringLiteral("GetStartUp parameter bad: Field [%1] value %2 is out of range (%3 to %4). Reverting back "
                          "to default value of %5")
        .arg(key, text.trimmed())
        .arg(min)
        .arg(max)
        .arg(defaultText);
}

} // namespace

// Opens nothing yet. Notifications is keyed by a column called ErrorNumber, just as ErrorCodes is.
ConfigDatabase::ConfigDatabase(const QString &directory)
    : m_directory(directory)
    , m_connection(QStringLiteral("zenthub-config"))
    , m_errorCodes(QStringLiteral("ErrorCodes"), QStringLiteral("ErrorNumber"))
    , m_notifications(QStringLiteral("Notifications"), QStringLiteral("ErrorNumber"))
    , m_processCodes(QStringLiteral("ProcessCodes"), QStringLiteral("ProcessCode"))
{
}

// Either may be null; raise() or log() then drops what it is given.
void ConfigDatabase::setReporters(ErrorSink *errors, LogSink *log)
{
    m_errors = errors;
    m_log = log;
}

QString ConfigDatabase::filePath() const
{
    return QDir(m_directory).filePath(fileName());
}

QString ConfigDatabase::sqliteUri(const QString &path)
{
    // A URI, so that the file is opened read-write and never created.
    QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    // The full encoding turns a ? or # in the path into %3F or %23, so SQLite does not take part
    // of the file name for the query.
    return uri + QStringLiteral("?mode=rw");
}

ConfigState ConfigDatabase::openConfigDatabase(Access access)
{
    m_openFailure.clear();
    // Rows and data version of an earlier connection say nothing about the file about to be
    // opened.
    clearTables();
    std::optional<QString> failure;
    try {
        if (m_connection.isOpen())
            m_connection.close();
        failure = unusableFile(filePath(), access);
        if (!failure)
            openChecked(access);
    } catch (const DbError &e) {
        failure = e.description();
    }
    if (failure) {
        // probe() may have left a fuller text already. That one is kept for m_openFailure, while
        // the error sink gets the engine's own description.
        if (m_openFailure.isEmpty())
            m_openFailure = *failure;
        // A failed probe leaves the connection open, so it is closed before the error goes out and
        // isOpen() already answers false to whoever handles it.
        closeQuietly();
        raise(ErrorNumber::ConfigOpen, *failure);
        return ConfigState::Closed;
    }
    return isOpen() ? ConfigState::Open : ConfigState::Closed;
}

// A file that is not there, is a Jet file or may not be written is known
// before any open is tried.
std::optional<QString> ConfigDatabase::unusableFile(const QString &path, Access access)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("The configuration file %1 does not exist; %3 --workdir %2 --init-config "
                              "makes a new one")
            .arg(path, info.absolutePath(), programName());
    // Comes before the access tests, so a write-protected Jet file is reported as one to convert.
    // A file that cannot be read gives false here and is left to the tests below.
    if (isJetFile(path))
        return QStringLiteral("%1 is a Jet database file; it must be converted to an SQLite "
                              "configuration file before the hub can use it")
            .arg(path);
    if (access == Access::ReadOnly && (!info.isFile() || !info.isReadable()))
        return QStringLiteral("The configuration file %1 cannot be opened for reading").arg(path);
    if (access == Access::ReadWrite && !info.isFile())
        return QStringLiteral("The configuration file %1 cannot be opened for reading and writing").arg(path);
    if (access == Access::ReadWrite) {
        if (const std::optional<QString> problem = FileAccess::writeProblem(path))
            return QStringLiteral("The configuration file %1 cannot be opened for reading and writing: it %2")
                .arg(path, *problem);
    }
    return std::nullopt;
}

void ConfigDatabase::openChecked(Access access)
{
    const QString path = filePath();
    if (access == Access::ReadOnly) {
        QString uri = sqliteUri(path);
        // The text can match only at the end, since a ? in the path is encoded. The mode and the
        // flag below must agree: SQLite refuses a URI mode that allows more than the open flags
        // do.
        uri.replace(QStringLiteral("?mode=rw"), QStringLiteral("?mode=ro"));
        m_connection.open(QStringLiteral("QSQLITE"), uri, QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
    } else {
        m_connection.open(QStringLiteral("QSQLITE"), sqliteUri(path), QStringLiteral("QSQLITE_OPEN_URI"));
    }
    probe(path);
}

// SQLite opens a file without reading its content, so a wrong file shows only at the first query.
// The queries go from the general to the particular, and each failure leaves its own text in
// m_openFailure before the DbError travels on to openConfigDatabase().
void ConfigDatabase::probe(const QString &path)
{
    Recordset probe;
    try {
        probe.open(m_connection, QStringLiteral("SELECT COUNT(*) FROM sqlite_master"), LockMode::ReadOnly);
    } catch (const DbError &e) {
        m_openFailure = QStringLiteral("%1 is not an SQLite configuration file: %2").arg(path, e.description());
        throw;
    }
    try {
        probe.open(m_connection, QStringLiteral("SELECT COUNT(*) FROM `StartUp`"), LockMode::ReadOnly);
    } catch (const DbError &e) {
        m_openFailure = QStringLiteral("%1 has no StartUp table: %2").arg(path, e.description());
        throw;
    }
    // Without its key or value column every parameter would read as missing.
    try {
        // LIMIT 0 fetches nothing: the column names are resolved when the statement is prepared,
        // so an empty table passes and a missing column fails.
        probe.open(m_connection, QStringLiteral("SELECT `Key_Description`, `Key_Data` FROM `StartUp` LIMIT 0"),
                   LockMode::ReadOnly);
    } catch (const DbError &e) {
        m_openFailure = QStringLiteral("%1 has a StartUp table without its Key_Description or Key_Data column: %2")
                            .arg(path, e.description());
        throw;
    }
}

void ConfigDatabase::closeQuietly()
{
    try {
        m_connection.close();
    } catch (const DbError &) {
        // the open failure is what is reported
    }
}

ConfigState ConfigDatabase::closeConfigDatabase()
{
    // The lookup rows belong to the connection; nothing may be read from them after it.
    m_startUpQuery.close();
    m_errorCodeRow.close();
    m_notificationRow.close();
    clearTables();
    try {
        if (m_connection.isOpen())
            m_connection.close();
    } catch (const DbError &e) {
        raise(ErrorNumber::ConfigClose, e.description());
    }
    // Asked of the connection itself, so a failed close that leaves it open is answered with Open.
    return isOpen() ? ConfigState::Open : ConfigState::Closed;
}

bool ConfigDatabase::isOpen() const
{
    return m_connection.isOpen();
}

// A missing key gives the default, but a NULL value, a closed file or a failed read gives an empty
// text. With check, "abc", "0" and "-5" each log a line and give the default; "2.5" comes back as
// stored, since nothing is rounded here.
QString ConfigDatabase::getStartUp(bool check, const QString &key, const QString &defaultValue)
{
    if (!isOpen())
        return {};
    try {
        m_startUpQuery.open(m_connection, startUpQuery, LockMode::ReadOnly, {key});
        if (m_startUpQuery.eof())
            return defaultValue;
        const QVariant data = m_startUpQuery.value(QStringLiteral("Key_Data"));
        if (data.isNull())
            return {};
        const QString text = data.toString();
        if (!check)
            return text;
        double number = 0;
        if (!WholeNumber::readNumber(text, &number)) {
            log(numericFieldLine(key, defaultValue));
            return defaultValue;
        }
        if (!(number > 0)) {
            log(QStringLiteral("GetStartUp parameter bad: This is a positive numeric field. Field [") + key
                + QStringLiteral("] is not a positive numeric value (twit). Reverting back to default value of ")
                + defaultValue);
            return defaultValue;
        }
        return text;
    } catch (const DbError &e) {
        raise(ErrorNumber::StartUpRead, e.description());
        return {};
    }
}

// Reads the key as text, then rounds and bounds it; nullopt tells the caller to use its default.
// In a 16-bit read "40000" passes getStartUp() but not the upper bound of 32767, so it is logged
// and dropped. "0.4" is positive and rounds to 0, so a caller that cannot take 0 has to give a min
// of 1.
std::optional<qint64> ConfigDatabase::startUpWhole(const QString &key, qint64 defaultValue, NumberCheck check,
                                                   qint64 min, qint64 max, bool rangeLine)
{
    const QString defaultText = QString::number(defaultValue);
    const QString text = getStartUp(check == NumberCheck::Positive, key, defaultText);
    // An empty text can come from a NULL value, a closed file or a failed read, and a text that is
    // no number gets this far only under None. Neither logs a line here.
    if (text.isEmpty() || !WholeNumber::readNumber(text))
        return std::nullopt;
    if (const std::optional<qint64> value = WholeNumber::read(text, min, max))
        return value;
    if (check == NumberCheck::Positive && rangeLine)
        log(rangeFieldLine(key, text, min, max, defaultText));
    else if (check == NumberCheck::Positive)
        log(numericFieldLine(key, defaultText));
    return std::nullopt;
}

qint32 ConfigDatabase::getStartUpLong(const QString &key, qint32 defaultValue, NumberCheck check)
{
    // The cast loses nothing: the value lies within the limits of the type or is the default.
    return static_cast<qint32>(startUpWhole(key, defaultValue, check, std::numeric_limits<qint32>::min(),
                                            std::numeric_limits<qint32>::max())
                                   .value_or(defaultValue));
}

// With 1 to 100, a stored "250" logs the value and the range and gives the default. The default
// itself is not held to the range.
qint32 ConfigDatabase::getStartUpLong(const QString &key, qint32 defaultValue, qint32 min, qint32 max)
{
    return static_cast<qint32>(
        startUpWhole(key, defaultValue, NumberCheck::Positive, min, max, true).value_or(defaultValue));
}

qint16 ConfigDatabase::getStartUpShort(const QString &key, qint16 defaultValue, NumberCheck check)
{
    return static_cast<qint16>(startUpWhole(key, defaultValue, check, std::numeric_limits<qint16>::min(),
                                            std::numeric_limits<qint16>::max())
                                   .value_or(defaultValue));
}

double ConfigDatabase::getStartUpNumber(const QString &key, double defaultValue, NumberCheck check)
{
    const QString text = getStartUp(check == NumberCheck::Positive, key, QString::number(defaultValue));
    double number = 0;
    // A run of digits too long for a double must not come out as infinity.
    if (text.isEmpty() || !WholeNumber::readNumber(text, &number) || !std::isfinite(number))
        return defaultValue;
    return number;
}

// Stores the value as given; a number is checked only when it is read. An existing row keeps its
// other columns, as only Key_Data is set.
void ConfigDatabase::setStartUp(const QString &key, const QString &value)
{
    if (!isOpen())
        return;
    try {
        m_startUpQuery.open(m_connection, startUpQuery, LockMode::Pessimistic, {key});
        if (!m_startUpQuery.eof()) {
            m_startUpQuery.setValue(QStringLiteral("Key_Data"), value);
            m_startUpQuery.update();
            m_startUpQuery.close();
            return;
        }
        // The look-up is finished before the INSERT runs on the same connection.
        m_startUpQuery.close();
        // The look-up query spells the table Startup; SQLite ignores case in table names, so both
        // mean the same one.
        m_connection.execute(QStringLiteral("INSERT INTO `StartUp` (`Key_Description`, `Key_Data`) VALUES (?, ?)"),
                             {key, value});
    } catch (const DbError &e) {
        m_startUpQuery.close();
        raise(ErrorNumber::StartUpWrite, e.description());
    }
}

// The two fixed texts tell a missing key from a row without a description; an empty answer means
// that the file is closed or the read failed.
QString ConfigDatabase::getStartUpToolTip(const QString &key)
{
    if (!isOpen())
        return {};
    try {
        m_startUpQuery.open(m_connection, startUpQuery, LockMode::ReadOnly, {key});
        if (m_startUpQuery.eof())
            return QStringLiteral("No entry in StartUp table");
        const QString description = textOf(m_startUpQuery.value(QStringLiteral("Description")));
        if (description.isEmpty())
            return QStringLiteral("No tool tip text");
        return description;
    } catch (const DbError &e) {
        raise(ErrorNumber::StartUpToolTip, e.description());
        return {};
    }
}

QString ConfigDatabase::getProcessCodeDescription(int code)
{
    if (!isOpen())
        return {};
    try {
        const std::optional<ConfigRow> row = findIn(m_processCodes, code, ErrorNumber::ProcessCodeLookUp);
        // "BAD" is given only when the table was read and lacks the code. If it could not be read,
        // findIn() has raised the error and the answer stays empty.
        if (!row)
            return m_processCodes.isRead() ? QStringLiteral("BAD") : QString();
        return textOf(row->value(QStringLiteral("Description")));
    } catch (const DbError &e) {
        raise(ErrorNumber::ProcessCodeLookUp, e.description());
        return {};
    }
}

std::optional<ConfigRow> ConfigDatabase::errorCode(int number)
{
    return findIn(m_errorCodes, number, ErrorNumber::ErrorCodeLookUp);
}

std::optional<ConfigRow> ConfigDatabase::notification(int number)
{
    return findIn(m_notifications, number, ErrorNumber::NotificationLookUp);
}

std::optional<ConfigRow> ConfigDatabase::findIn(ConfigTable &table, int number, int errorNumber)
{
    if (!isOpen())
        return std::nullopt;
    try {
        // Taken before the table is read: a change made between the two steps then shows as a new
        // version later. Taken afterwards, it would be missed. If no version can be had, the next
        // look-up tries again.
        if (!m_dataVersion)
            m_dataVersion = dataVersion();
        return table.find(m_connection, number);
    } catch (const DbError &e) {
        raise(errorNumber, e.description());
        return std::nullopt;
    }
}

// Leaves m_dataVersion alone, unlike clearTables(), as the connection stays the same.
void ConfigDatabase::reloadTables()
{
    m_errorCodes.markStale();
    m_notifications.markStale();
    m_processCodes.markStale();
}

void ConfigDatabase::clearTables()
{
    m_errorCodes.clear();
    m_notifications.clear();
    m_processCodes.clear();
    // Data versions can be compared only within one connection, so the next look-up has to take a
    // new one.
    m_dataVersion.reset();
}

// Does nothing until a first look-up has taken a version, as there is nothing to compare with.
// With 5 kept, another 5 returns at once and a 6 marks the tables stale.
void ConfigDatabase::checkForChanges()
{
    if (!isOpen() || !m_dataVersion)
        return;
    const std::optional<qint64> version = dataVersion();
    if (version && *version == *m_dataVersion)
        return;
    // An unreadable version is stored as none, so these checks pause until the next look-up takes
    // a fresh one.
    m_dataVersion = version;
    reloadTables();
}

// Counts the changes other connections made to the file; nullopt when it cannot
// be read, which counts as a change.
std::optional<qint64> ConfigDatabase::dataVersion()
{
    // SQLite leaves this number unchanged for commits made on this same connection, so writes by
    // setStartUp() do not mark the tables stale.
    QSqlQuery query(m_connection.database());
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next())
        return std::nullopt;
    bool ok = false;
    const qint64 version = query.value(0).toLongLong(&ok);
    return ok ? std::optional<qint64>(version) : std::nullopt;
}

// Queries the file directly, past m_errorCodes, and leaves the result open in m_errorCodeRow.
// After a failure that row is closed, so an earlier result cannot be taken for this one.
void ConfigDatabase::findErrorCode(int number)
{
    if (!isOpen())
        return;
    try {
        m_errorCodeRow.open(m_connection, QStringLiteral("SELECT * FROM `ErrorCodes` WHERE (`ErrorNumber` = ?)"),
                            LockMode::ReadOnly, {number});
    } catch (const DbError &e) {
        m_errorCodeRow.close();
        raise(ErrorNumber::ErrorCodeLookUp, e.description());
    }
}

void ConfigDatabase::findNotification(int number)
{
    if (!isOpen())
        return;
    try {
        m_notificationRow.open(m_connection,
                               QStringLiteral("SELECT * FROM `Notifications` WHERE (`ErrorNumber` = ?)"),
                               LockMode::ReadOnly, {number});
    } catch (const DbError &e) {
        m_notificationRow.close();
        raise(ErrorNumber::NotificationLookUp, e.description());
    }
}

bool ConfigDatabase::isJetFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The name follows four leading bytes and is 15 characters long, 19 in all. A shorter file
    // fails the size test and is not taken for Jet.
    const QByteArray head = file.read(4 + 15);
    return head.size() == 19 && head.mid(4) == QByteArrayLiteral("Standard Jet DB");
}

void ConfigDatabase::raise(int number, const QString &detail)
{
    if (m_errors)
        m_errors->createError(QString(), number, detail);
}

void ConfigDatabase::log(const QString &message)
{
    if (m_log)
        m_log->logSystem(message);
}
