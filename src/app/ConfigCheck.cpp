/*
 * Checks a hub's configuration file through read-only connections and gathers what it finds into
 * one list of problems and warnings, which report() prints and turns into an exit code. run()
 * opens the file twice, with a plain SQL connection and with the hub's own reader, and then makes
 * the checks in a fixed order. checkStartUp() fills the key list that startUp() searches, so the
 * checks that use it must come later. checkServers() and checkOutputs() likewise collect the host
 * names and ports that the network checks try at the end. A failed check does not stop the ones
 * after it; only a file that cannot be opened does.
 */
#include "app/ConfigCheck.h"

#include "app/WorkdirLock.h"
#include "base/DateText.h"
#include "base/ErrorSink.h"
#include "base/FileAccess.h"
#include "base/LogSink.h"
#include "base/WholeNumber.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "config/dblayer/DbConnection.h"
#include "log/LogClass.h"
#include "notify/EmailSender.h"
#include "notify/EmailSettings.h"
#include "operator/SettingsPages.h"
#include "rules/RuleEngine.h"
#include "status/StatusServer.h"
#include "store/SqlDialect.h"
#include "store/SqlStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include <csignal>
#include <functional>
#include <sys/types.h>

namespace {

const QString StartUpTable = QStringLiteral("StartUp");
const QString ServersTable = QStringLiteral("ZENTServer");
const QString OutputsTable = QStringLiteral("HubOutput");
// Each row beyond these limits is reported, and its values are not checked.
constexpr int MaxServers = 51;
constexpr int MaxOutputs = 21;

// The largest 32-bit and 16-bit signed values, 2147483647 and 32767, used as upper limits for
// whole().
constexpr qint64 Long = std::numeric_limits<qint32>::max();
constexpr qint64 Short = std::numeric_limits<qint16>::max();

// Every StartUp number the hub reads while it starts, read as it reads it: the
// same call, default and range, so the line for a bad value is the hub's own.
struct HubRead
{
    // Also names the row under which the lines captured from this read are reported.
    const char *key;
    std::function<void(ConfigDatabase &)> read;
};

// The function returned keeps only the pointer, so key must outlive it; string literals do. The
// value read is dropped, since only the lines logged on the way matter.
std::function<void(ConfigDatabase &)> seconds(const char *key, int fallback)
{
    return [=](ConfigDatabase &c) { c.getStartUpSeconds(QString::fromLatin1(key), fallback); };
}

std::function<void(ConfigDatabase &)> shortNumber(const char *key, qint16 fallback)
{
    return [=](ConfigDatabase &c) { c.getStartUpShort(QString::fromLatin1(key), fallback); };
}

std::function<void(ConfigDatabase &)> checkedText(const char *key, const char *fallback)
{
    return [=](ConfigDatabase &c) { c.getStartUp(true, QString::fromLatin1(key), QString::fromLatin1(fallback)); };
}

// Built on the first call and then kept. Problems are reported in the order of this list. Where a
// class has its own read function or default, that one is used, so the value is not repeated here.
const QList<HubRead> &hubReads()
{
    static const QList<HubRead> reads = {
        { "BackUpPeriod", [](ConfigDatabase &c) { c.getStartUpLong(QStringLiteral("BackUpPeriod"), 24); } },
        { "PausePeriod", seconds("PausePeriod", SettingsPages::DefaultPeriod) },
        { "EditPeriod", seconds("EditPeriod", SettingsPages::DefaultPeriod) },
        { "NoPairSlots", [](ConfigDatabase &c) { RuleEngine::readNoPairSlots(c); } },
        { "NoPair2", seconds("NoPair2", RuleEngine::DefaultNoPair2) },
        { "ShellPeriodError", seconds("ShellPeriodError", 600) },
        { "ShellPeriodErrorRate", seconds("ShellPeriodErrorRate", 600) },
        { "ShellPeriodNotifyRate", seconds("ShellPeriodNotifyRate", 600) },
        { "ShellRateErrorThreshold", shortNumber("ShellRateErrorThreshold", 3) },
        { "ShellRateNotifyThreshold", shortNumber("ShellRateNotifyThreshold", 3) },
        { "NotifyShellRatePeriod", checkedText("NotifyShellRatePeriod", "600") },
        { "EC_EmailPeriod", shortNumber("EC_EmailPeriod", 600) },
        { "EC_NoEvents", shortNumber("EC_NoEvents", 10) },
        { "EC_ShellPeriod", shortNumber("EC_ShellPeriod", 600) },
        { "SQLRetryPeriod", [](ConfigDatabase &c) { c.getStartUpNumber(QStringLiteral("SQLRetryPeriod"), 60); } },
        { "EmailPort", [](ConfigDatabase &c) { EmailSettings::read(c); } },
    };
    return reads;
}

// The lines and error events the hub's reads give, kept for the report.
class Captured final : public LogSink, public ErrorSink
{
public:
    void logSystem(const QString &message) override { lines.append(message); }
    // Error events go into the same list as the logged lines, so take() gives both in the order
    // they came.
    void createError(const QString &, int number, const QString &detail) override
    {
        lines.append(QStringLiteral("error event %1: %2").arg(number).arg(detail));
    }
    // Leaves the list empty, so the lines of the next read belong to that key alone.
    QStringList take() { return std::exchange(lines, {}); }

    QStringList lines;
};

// The pid in the working directory's lock file when that hub still runs.
std::optional<qint64> runningHub(const QString &directory)
{
    QFile file(QDir(directory).filePath(WorkdirLock::fileName()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = QString::fromLatin1(file.readAll()).trimmed().toLongLong(&ok);
    // Signal 0 sends nothing and only asks whether the process can be signalled. Zero and negative
    // numbers are turned away first, because kill() takes them for process groups.
    if (!ok || pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return std::nullopt;
    return pid;
}

// A database NULL becomes an empty text, so the checks treat it like an empty field.
QString text(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// A whole number in [low, high] as the hub reads one (halves to even); empty when it is not one.
std::optional<qint64> whole(const QString &value, qint64 low, qint64 high)
{
    double number = 0;
    if (!WholeNumber::readNumber(value, &number))
        return std::nullopt;
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. For a port, 65534.5 is taken as
    // 65534, while 0.5 becomes 0 and 65535.5 becomes 65536, both out of range. The limits are
    // compared as doubles before the conversion, because converting a double that does not fit
    // into a qint64 is undefined.
    const double rounded = std::nearbyint(number);
    if (rounded < double(low) || rounded > double(high))
        return std::nullopt;
    return qint64(rounded);
}

// Only the first letter after blanks counts, in either case, so "yes" and " n" pass. An empty text
// is a problem; an empty result means there is none.
QString flagProblem(const QString &value)
{
    const QString first = value.trimmed().left(1).toUpper();
    if (first == QLatin1String("Y") || first == QLatin1String("N"))
        return {};
    return QStringLiteral("is \"%1\"; Y or N expected").arg(value);
}

// Labels of letters, digits and inner hyphens, joined by single dots. "a-b.example" matches; "-a",
// "a..b" and "a_b" do not.
bool isHostName(const QString &value)
{
    static const QRegularExpression name(
        QStringLiteral(R"(^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$)"));
    return name.match(value).hasMatch();
}

}

// Row and column are left out when empty. A full line reads like "warning: ZENTServer row 3
// (North) column Address: ...", with the text of the finding at the end.
QString ConfigCheck::Problem::line() const
{
    QString where = table;
    if (!row.isEmpty())
        where += QStringLiteral(" row ") + row;
    if (!column.isEmpty())
        where += QStringLiteral(" column ") + column;
    return (warning ? QStringLiteral("warning: ") : QString()) + where + QStringLiteral(": ") + text;
}

ConfigCheck::ConfigCheck(const QString &directory)
    : m_directory(QDir(directory).absolutePath())
    , m_path(QDir(m_directory).filePath(ConfigDatabase::fileName()))
{
    static std::atomic<int> counter { 0 };
    // Qt keeps database connections by name for the whole process, and adding one under a used
    // name replaces it. The counter gives each object its own name, and being atomic it does so
    // across threads too.
    m_connectionName = QStringLiteral("config-check-%1").arg(counter++);
}

ConfigCheck::~ConfigCheck()
{
    if (m_config)
        m_config->closeConfigDatabase();
    if (m_db.isValid()) {
        m_db.close();
        // removeDatabase() expects that no handle to the connection is left, so the member gives
        // up its own first. Leaving that to the member's destructor would be too late, since it
        // runs after this body.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

// Counts against the exit code, unlike a warning. Row and column may be empty when the finding
// concerns a whole table or the file.
void ConfigCheck::problem(const QString &table, const QString &row, const QString &column, const QString &text)
{
    m_problems.append({ table, row, column, text, false });
}

// For findings that depend on the network or the machine at this moment, or for settings that are
// valid but risky; report() still returns 0 when there are only these.
void ConfigCheck::warning(const QString &table, const QString &row, const QString &column, const QString &text)
{
    m_problems.append({ table, row, column, text, true });
}

// False ends the run. True does not mean that all went well: the file may have been reported as
// unusable for writing, and m_config stays null when the hub's reader could not open it. The
// checks that need m_config return at once in that case.
bool ConfigCheck::open()
{
    const QFileInfo info(m_path);
    if (!info.exists()) {
        problem(ConfigDatabase::fileName(), {}, {}, QStringLiteral("no such file in ") + m_directory);
        return false;
    }
    if (ConfigDatabase::isJetFile(m_path)) {
        problem(
            ConfigDatabase::fileName(), {}, {}, QStringLiteral("is a Jet database; the hub reads SQLite files only"));
        return false;
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    // Read-only: the check never changes the file, not even its journal.
    QString uri = QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded);
    // The path is percent-encoded because a "?", "#" or "%" in a directory name would otherwise be
    // read as part of the URI. The mode parameter counts only with QSQLITE_OPEN_URI set below.
    m_db.setDatabaseName(uri + QStringLiteral("?mode=ro"));
    m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
    if (!m_db.open()) {
        problem(ConfigDatabase::fileName(), {}, {}, QStringLiteral("cannot be opened: ") + m_db.lastError().text());
        return false;
    }
    // SQLite does not read the file's content when it opens it, so a file of another kind shows
    // only at the first query.
    QSqlQuery probe(m_db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        problem(ConfigDatabase::fileName(), {}, {},
            QStringLiteral("is not an SQLite database: ") + probe.lastError().text());
        return false;
    }
    // The hub opens it for writing too (it stores the window's size, the SQL
    // and e-mail frames' settings).
    if (const std::optional<QString> failure
        = ConfigDatabase::unusableFile(m_path, ConfigDatabase::Access::ReadWrite))
        problem(ConfigDatabase::fileName(), {}, {}, *failure);
    // The hub's own reader, for the reads it makes when it starts; a file it
    // cannot open that way (no StartUp table) is reported by the table checks.
    auto config = std::make_unique<ConfigDatabase>(m_directory);
    // Handed to the member only when open, so a non-null m_config can be read without asking
    // again.
    if (config->openConfigDatabase(ConfigDatabase::Access::ReadOnly) == ConfigState::Open)
        m_config = std::move(config);
    return true;
}

void ConfigCheck::run()
{
    m_problems.clear();
    m_opened = open();
    if (!m_opened)
        return;
    // Missing tables and columns are reported here. The later checks return silently when theirs
    // are missing, so that one cause is not told twice.
    checkTables();
    checkStartUp();
    checkHubReads();
    checkEmail();
    checkStatusAddress();
    checkServers();
    checkOutputs();
    checkStore();
    checkShell();
    checkLogDirectory();
    checkServerNames();
    checkPorts();
    checkMailServer();
}

// SQLite ignores case in table names, but a plain comparison of the name column would not, hence
// NOCASE. A query that fails counts as a missing table.
bool ConfigCheck::hasTable(const QString &table) const
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
    q.addBindValue(table);
    return q.exec() && q.next();
}

// A table that does not exist has an empty record, so the answer is false for it as well.
// indexOf() ignores case.
bool ConfigCheck::hasColumns(const QString &table, const QStringList &columns) const
{
    const QSqlRecord record = m_db.record(table);
    for (const QString &column : columns)
        if (record.indexOf(column) < 0)
            return false;
    return true;
}

void ConfigCheck::checkTables()
{
    for (const ConfigFileCreator::Table &table : ConfigFileCreator::tables()) {
        if (!hasTable(table.name)) {
            problem(table.name, {}, {}, QStringLiteral("table missing"));
            // A missing table gives one line, not one more for each of its columns.
            continue;
        }
        const QSqlRecord record = m_db.record(table.name);
        for (const ConfigFileCreator::Column &column : table.columns) {
            bool found = false;
            for (int i = 0; i < record.count() && !found; ++i)
                found = record.fieldName(i).compare(column.name, Qt::CaseInsensitive) == 0;
            if (!found)
                problem(table.name, {}, column.name, QStringLiteral("column missing"));
        }
    }
}

// The fallback is only for a key that is not there; a key with empty data returns the empty text.
// Before checkStartUp() has filled the list, every key gives its fallback.
QString ConfigCheck::startUp(const QString &key, const QString &fallback) const
{
    for (const auto &[name, value] : m_startUp)
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    return fallback;
}

void ConfigCheck::checkStartUp()
{
    // Returning here leaves the key list empty, so the later checks work with the default values.
    if (!hasColumns(StartUpTable, { QStringLiteral("Key_Description"), QStringLiteral("Key_Data") }))
        return;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT Key_Description, Key_Data FROM StartUp"))) {
        problem(StartUpTable, {}, {}, QStringLiteral("cannot be read: ") + q.lastError().text());
        return;
    }
    QSet<QString> seen;
    while (q.next()) {
        const QString key = text(q.value(0));
        const QString folded = key.toLower();
        // Keys compare without regard to case: a second spelling of one key is ambiguous.
        if (seen.contains(folded)) {
            problem(StartUpTable, key, QStringLiteral("Key_Description"),
                QStringLiteral("the key is there twice (letters compare without regard to case)"));
            continue;
        }
        // Of two spellings of one key, the row read first supplies the value for all later checks.
        seen.insert(folded);
        m_startUp.append({ key, text(q.value(1)) });
    }
    const auto has = [&](const char *key) { return seen.contains(QString::fromLatin1(key).toLower()); };
    const QString data = QStringLiteral("Key_Data");
    if (has("EmailPort")) {
        const QString port = startUp(QStringLiteral("EmailPort"), QString());
        // Splits the work with checkHubReads(): 70000 and 0.3 are positive numbers that give no
        // valid port and are reported here, while "abc" and -5 are left to the hub's read. That
        // way a value does not get two lines.
        double number = 0;
        // Not a positive number at all is the hub's own line, below.
        if (WholeNumber::readNumber(port, &number) && number > 0 && !whole(port, 1, 65535))
            problem(StartUpTable, QStringLiteral("EmailPort"), data,
                QStringLiteral("\"%1\" is not a port number (1 to 65535)").arg(port));
    }
    // "true" passes for EnableEmail but is a problem for SQLEnabled, which must match exactly. A
    // missing key counts as False and passes.
    for (const char *key : { "SQLEnabled", "EnableEmail" }) {
        const QString value = startUp(QString::fromLatin1(key), QStringLiteral("False")).trimmed();
        const bool exact = value == QLatin1String("True") || value == QLatin1String("False");
        const bool anyCase = value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0
            || value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0;
        if (!anyCase)
            problem(StartUpTable, QString::fromLatin1(key), data,
                QStringLiteral("\"%1\" is neither True nor False").arg(value));
        else if (!exact && qstrcmp(key, "SQLEnabled") == 0)
            problem(StartUpTable, QString::fromLatin1(key), data,
                QStringLiteral("\"%1\": only True, written exactly so, switches storage on").arg(value));
    }
    // Empty is allowed here and means that no address was chosen.
    const QString bind = startUp(QStringLiteral("OutputBindAddress"), QString()).trimmed();
    if (!bind.isEmpty() && QHostAddress(bind).isNull())
        problem(StartUpTable, QStringLiteral("OutputBindAddress"), data,
            QStringLiteral("\"%1\" is not an IP address").arg(bind));
    // Here the default applies only when the key is missing. A key with empty data is reported,
    // because an empty text gives a null address.
    const QString statusAddress = startUp(QStringLiteral("StatusAddress"), QStringLiteral("127.0.0.1")).trimmed();
    if (QHostAddress(statusAddress).isNull())
        problem(StartUpTable, QStringLiteral("StatusAddress"), data,
            QStringLiteral("\"%1\" is not an IP address").arg(statusAddress));
    // 0 is accepted, unlike for the other ports; the later checks then leave the status endpoint
    // out.
    const QString statusPort = startUp(QStringLiteral("StatusPort"), QStringLiteral("8470"));
    if (!StatusServer::portOf(statusPort))
        problem(StartUpTable, QStringLiteral("StatusPort"), data,
            QStringLiteral("\"%1\" is not a port number (0 to 65535)").arg(statusPort));
    const QString backUpTime = startUp(QStringLiteral("BackUpTime"), QStringLiteral("3:01:00 AM"));
    if (!DateText::parseTime(backUpTime.trimmed()).isValid())
        problem(StartUpTable, QStringLiteral("BackUpTime"), data,
            QStringLiteral("\"%1\" is not a time of day such as 3:01:00 AM").arg(backUpTime));
    const QString driver = startUp(QStringLiteral("SQLDriver"), QStringLiteral("SQLServer"));
    if (!SqlDialect::engineFromKey(driver))
        problem(StartUpTable, QStringLiteral("SQLDriver"), data,
            QStringLiteral("\"%1\" is not one of SQLServer, PostgreSQL or SQLite").arg(driver));
}

// The StartUp numbers through the hub's own reads: each line one of them logs
// when the hub starts is a problem of its key.
void ConfigCheck::checkHubReads()
{
    if (!m_config)
        return;
    Captured captured;
    m_config->setReporters(&captured, &captured);
    for (const HubRead &read : hubReads()) {
        read.read(*m_config);
        for (const QString &line : captured.take())
            problem(StartUpTable, QString::fromLatin1(read.key), QStringLiteral("Key_Data"), line);
    }
    // captured exists only during this call, so the reader must not go on pointing at it.
    m_config->setReporters(nullptr, nullptr);
}

void ConfigCheck::checkEmail()
{
    if (!m_config)
        return;
    // The reporters have been taken off by now, so reading the settings again does not repeat
    // lines that checkHubReads() has reported.
    const EmailSettings settings = EmailSettings::read(*m_config);
    if (const std::optional<QString> line = EmailSender::senderAddressProblem(settings.enabled, settings.senderAddress))
        problem(StartUpTable, QStringLiteral("EmailFrom"), QStringLiteral("Key_Data"), *line);
}

void ConfigCheck::checkStatusAddress()
{
    const std::optional<quint16> port
        = StatusServer::portOf(startUp(QStringLiteral("StatusPort"), QStringLiteral("8470")));
    const QHostAddress address(startUp(QStringLiteral("StatusAddress"), QStringLiteral("127.0.0.1")).trimmed());
    // Values that cannot be read were reported by checkStartUp() and are passed over here. Port 0
    // and loopback addresses give no warning.
    if (!port || *port == 0 || address.isNull() || address.isLoopback())
        return;
    warning(StartUpTable, QStringLiteral("StatusAddress"), QStringLiteral("Key_Data"),
        QStringLiteral("%1 is not a loopback address: the status endpoint has no authentication and answers "
                       "anyone who can reach it")
            .arg(address.toString()));
}

// Names are looked up at once, each for at most NetworkWaitMs.
void ConfigCheck::checkServerNames()
{
    if (m_serverNames.isEmpty())
        return;
    // The lookups are tied to this loop object, and their callbacks write to the locals here. Any
    // lookup still open is aborted below before the function returns.
    QEventLoop loop;
    QMap<int, QHostInfo> answers;
    QList<int> ids;
    for (qsizetype i = 0; i < m_serverNames.size(); ++i) {
        // Answers are kept by index and not by name, because two rows may have the same name and
        // each needs its own answer.
        const int id = QHostInfo::lookupHost(m_serverNames[i].first, &loop, [&, i](const QHostInfo &info) {
            answers.insert(int(i), info);
            if (answers.size() == m_serverNames.size())
                loop.quit();
        });
        ids.append(id);
    }
    QTimer::singleShot(NetworkWaitMs, &loop, &QEventLoop::quit);
    // A quit() called before exec() has no effect, so the loop is entered only while answers are
    // outstanding. Otherwise it would wait for the timer for nothing.
    if (answers.size() < m_serverNames.size())
        loop.exec();
    for (qsizetype i = 0; i < m_serverNames.size(); ++i) {
        const auto &[name, where] = m_serverNames[i];
        if (!answers.contains(int(i))) {
            QHostInfo::abortHostLookup(ids[i]);
            warning(ServersTable, where, QStringLiteral("Address"),
                QStringLiteral("\"%1\" did not resolve within %2 s").arg(name).arg(NetworkWaitMs / 1000));
            continue;
        }
        const QHostInfo &info = answers[int(i)];
        // A warning and not a problem, because the result depends on the name service at this
        // moment and not on the file alone.
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            warning(ServersTable, where, QStringLiteral("Address"),
                QStringLiteral("\"%1\" does not resolve: %2").arg(name, info.errorString()));
    }
}

// A port another program listens on: the hub could not listen there now.
void ConfigCheck::checkPorts()
{
    const std::optional<quint16> statusPort
        = StatusServer::portOf(startUp(QStringLiteral("StatusPort"), QStringLiteral("8470")));
    const QHostAddress statusAddress(startUp(QStringLiteral("StatusAddress"), QStringLiteral("127.0.0.1")).trimmed());
    const QString bindText = startUp(QStringLiteral("OutputBindAddress"), QString()).trimmed();
    // No address: the hub takes one of the host's, so any holder counts.
    const QHostAddress bind = bindText.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(bindText);
    // An address that is not valid was reported before and cannot be tried, so its group of ports
    // is left out.
    const bool outputs = !m_outputPorts.isEmpty() && !bind.isNull();
    const bool status = statusPort && *statusPort != 0 && !statusAddress.isNull();
    if (!outputs && !status)
        return;
    // The running hub holds these ports itself, and each of them would be reported as held by
    // another program.
    if (const std::optional<qint64> pid = runningHub(m_directory)) {
        warning(ConfigDatabase::fileName(), {}, {},
            QStringLiteral("the hub (pid %1) runs in this directory: the ports it listens on were not tried").arg(*pid));
        return;
    }
    // Listens for a moment and gives the port back when server goes out of scope. Only "address in
    // use" counts; a refusal for another reason, such as missing rights, does not show that
    // someone holds the port.
    const auto held = [](const QHostAddress &address, quint16 port) {
        QTcpServer server;
        return !server.listen(address, port) && server.serverError() == QAbstractSocket::AddressInUseError;
    };
    if (outputs) {
        for (const auto &[port, where] : std::as_const(m_outputPorts))
            if (held(bind, quint16(port)))
                warning(OutputsTable, where, QStringLiteral("Port"),
                    QStringLiteral("port %1 at address %2 is held by another program").arg(port).arg(bind.toString()));
    }
    if (status && held(statusAddress, *statusPort))
        warning(StartUpTable, QStringLiteral("StatusPort"), QStringLiteral("Key_Data"),
            QStringLiteral("port %1 at address %2 is held by another program")
                .arg(*statusPort)
                .arg(statusAddress.toString()));
}

// With e-mail on, the mail server must greet within NetworkWaitMs.
void ConfigCheck::checkMailServer()
{
    if (!m_config)
        return;
    const EmailSettings settings = EmailSettings::read(*m_config);
    // A port out of range has been reported already, so there is nothing to connect to.
    const std::optional<qint64> port = whole(settings.port, 1, 65535);
    if (!settings.enabled || !port)
        return;
    QTcpSocket socket;
    QElapsedTimer waited;
    // Started before the connection, so connecting and waiting for the greeting share one time
    // limit.
    waited.start();
    socket.connectToHost(settings.mailServer.trimmed(), quint16(*port));
    QString failure;
    QByteArray greeting;
    if (!socket.waitForConnected(NetworkWaitMs)) {
        failure = socket.error() == QAbstractSocket::SocketTimeoutError
            ? QStringLiteral("no connection within %1 s").arg(NetworkWaitMs / 1000)
            : socket.errorString();
    } else {
        // The time may run out between the loop's test and the wait. qMax turns a remainder of 0
        // or less into 1 ms, because a negative timeout such as -1 would wait without end.
        while (!greeting.contains('\n') && waited.elapsed() < NetworkWaitMs
            && socket.waitForReadyRead(int(qMax<qint64>(1, NetworkWaitMs - waited.elapsed()))))
            greeting += socket.readAll();
        // Only the first line counts. Without a newline indexOf() gives -1, and left() of a byte
        // array then gives nothing, so half a line counts as no greeting.
        greeting = greeting.left(greeting.indexOf('\n')).trimmed();
        // 220 is the SMTP reply of a server that is ready. The first line of a greeting of several
        // lines, "220-", passes as well.
        if (greeting.isEmpty())
            failure = QStringLiteral("no greeting within %1 s").arg(NetworkWaitMs / 1000);
        else if (!greeting.startsWith("220"))
            failure = QStringLiteral("it greets with \"%1\"").arg(QString::fromLatin1(greeting.left(200)));
        // Ends the session in the way SMTP expects. The short wait lets the command go out, since
        // abort() throws away what has not been written.
        socket.write("QUIT\r\n");
        socket.waitForBytesWritten(200);
    }
    socket.abort();
    if (!failure.isEmpty())
        warning(StartUpTable, QStringLiteral("MailServer"), QStringLiteral("Key_Data"),
            QStringLiteral("the mail server %1 port %2 does not answer: %3")
                .arg(settings.mailServer.trimmed())
                .arg(*port)
                .arg(failure));
}

void ConfigCheck::checkServers()
{
    // The query selects in this order, so the numbers given to q.value() and columns[] below are
    // positions in this list. A column put in the middle shifts all of them.
    const QStringList columns = { QStringLiteral("Description"), QStringLiteral("Active"), QStringLiteral("Address"),
        QStringLiteral("Port"), QStringLiteral("Store"), QStringLiteral("NoPair1"), QStringLiteral("EmailEnabled"),
        QStringLiteral("NoEvents"), QStringLiteral("EmailPeriod"), QStringLiteral("ShellEnabled"),
        QStringLiteral("ShellPeriod") };
    if (!hasTable(ServersTable) || !hasColumns(ServersTable, columns))
        return;
    QSqlQuery q(m_db);
    // Row numbers in the messages follow this order by name, and so does the choice of the rows
    // that fall beyond the limit.
    if (!q.exec(QStringLiteral("SELECT %1 FROM ZENTServer ORDER BY Description COLLATE NOCASE")
                    .arg(columns.join(QStringLiteral(", "))))) {
        problem(ServersTable, {}, {}, QStringLiteral("cannot be read: ") + q.lastError().text());
        return;
    }
    QMap<QString, QString> endpoints; // address:port of an active link -> its row
    int row = 0;
    while (q.next()) {
        ++row;
        const QString name = text(q.value(0));
        const QString where = QStringLiteral("%1 (%2)").arg(row).arg(name);
        if (row > MaxServers) {
            problem(ServersTable, where, {}, QStringLiteral("rows after the 51st are not served"));
            continue;
        }
        if (name.trimmed().isEmpty())
            problem(ServersTable, where, QStringLiteral("Description"), QStringLiteral("empty"));
        // The Y/N columns Active, Store, EmailEnabled and ShellEnabled.
        for (int c : { 1, 4, 6, 9 }) {
            const QString flag = flagProblem(text(q.value(c)));
            if (!flag.isEmpty())
                problem(ServersTable, where, columns[c], flag);
        }
        // Only N switches a link off here, so a row with an empty or wrong flag still goes through
        // the checks for active links. For outputs it is the other way round: only Y makes one
        // active.
        const bool active = text(q.value(1)).trimmed().left(1).toUpper() != QLatin1String("N");
        const QString address = text(q.value(2)).trimmed();
        if (address.isEmpty())
            problem(ServersTable, where, QStringLiteral("Address"), QStringLiteral("empty"));
        else if (QHostAddress(address).isNull() && !isHostName(address))
            problem(ServersTable, where, QStringLiteral("Address"),
                QStringLiteral("\"%1\" is neither an IP address nor a host name").arg(address));
        const QString portText = text(q.value(3));
        const std::optional<qint64> port = whole(portText, 1, 65535);
        if (!port)
            problem(ServersTable, where, QStringLiteral("Port"),
                QStringLiteral("\"%1\" is not a port number (1 to 65535)").arg(portText));
        // Negative numbers are let through here, and for the three columns below as well.
        if (!whole(text(q.value(5)), std::numeric_limits<qint32>::min(), Long))
            problem(ServersTable, where, QStringLiteral("NoPair1"),
                QStringLiteral("\"%1\" is not a whole number of seconds").arg(text(q.value(5))));
        // NoEvents, EmailPeriod and ShellPeriod, which have to fit into 16 bits.
        for (int c : { 7, 8, 10 }) {
            if (!whole(text(q.value(c)), std::numeric_limits<qint16>::min(), Short))
                problem(ServersTable, where, columns[c],
                    QStringLiteral("\"%1\" is not a whole number up to 32767").arg(text(q.value(c))));
        }
        // Only names that are well formed are looked up later; IP addresses need no lookup.
        if (active && !address.isEmpty() && QHostAddress(address).isNull() && isHostName(address))
            m_serverNames.append({ address, where });
        if (active && port && !address.isEmpty()) {
            // Lower case, because host names ignore case: "North" and "north" with port 5000 are
            // one endpoint. The first row keeps the entry, so a third use names the first row too.
            const QString endpoint = address.toLower() + QLatin1Char(':') + QString::number(*port);
            if (endpoints.contains(endpoint))
                problem(ServersTable, where, QStringLiteral("Port"),
                    QStringLiteral("%1 port %2 is used by row %3 too")
                        .arg(address)
                        .arg(*port)
                        .arg(endpoints[endpoint]));
            else
                endpoints.insert(endpoint, where);
        }
    }
    // row also counts the rows beyond the limit, and the summary is to give only those served.
    m_servers = qMin(row, MaxServers);
}

void ConfigCheck::checkOutputs()
{
    const QStringList columns = { QStringLiteral("Description"), QStringLiteral("Active"), QStringLiteral("Port") };
    if (!hasTable(OutputsTable) || !hasColumns(OutputsTable, columns))
        return;
    QSqlQuery q(m_db);
    if (!q.exec(
            QStringLiteral("SELECT Description, Active, Port FROM HubOutput ORDER BY Description COLLATE NOCASE"))) {
        problem(OutputsTable, {}, {}, QStringLiteral("cannot be read: ") + q.lastError().text());
        return;
    }
    // A StatusPort that is not valid becomes 0 here, which switches off the comparison below;
    // checkStartUp() has reported it.
    const quint16 statusPort
        = StatusServer::portOf(startUp(QStringLiteral("StatusPort"), QStringLiteral("8470"))).value_or(0);
    QMap<qint64, QString> ports;
    int row = 0;
    while (q.next()) {
        ++row;
        const QString name = text(q.value(0));
        const QString where = QStringLiteral("%1 (%2)").arg(row).arg(name);
        if (row > MaxOutputs) {
            problem(OutputsTable, where, {}, QStringLiteral("rows after the 21st are not served"));
            continue;
        }
        if (name.trimmed().isEmpty())
            problem(OutputsTable, where, QStringLiteral("Description"), QStringLiteral("empty"));
        const QString flag = flagProblem(text(q.value(1)));
        if (!flag.isEmpty())
            problem(OutputsTable, where, QStringLiteral("Active"), flag);
        const bool active = text(q.value(1)).trimmed().left(1).toUpper() == QLatin1String("Y");
        const QString portText = text(q.value(2));
        const std::optional<qint64> port = whole(portText, 1, 65535);
        if (!port) {
            problem(OutputsTable, where, QStringLiteral("Port"),
                QStringLiteral("\"%1\" is not a port number (1 to 65535)").arg(portText));
            continue;
        }
        // The port of an inactive output must be valid, but it may be the same as another one,
        // since it is not in use.
        if (!active)
            continue;
        // Added before the test for duplicates, so checkPorts() tries the port for each active row
        // that names it.
        m_outputPorts.append({ int(*port), where });
        if (ports.contains(*port))
            problem(OutputsTable, where, QStringLiteral("Port"),
                QStringLiteral("port %1 is used by row %2 too").arg(*port).arg(ports[*port]));
        else
            ports.insert(*port, where);
        if (statusPort != 0 && qint64(statusPort) == *port)
            problem(OutputsTable, where, QStringLiteral("Port"),
                QStringLiteral("port %1 is the status endpoint's StatusPort").arg(*port));
    }
    m_outputs = qMin(row, MaxOutputs);
}

void ConfigCheck::checkStore()
{
    // The same exact comparison as in checkStartUp(): "true" leaves storage off, so there is no
    // store to check.
    if (startUp(QStringLiteral("SQLEnabled"), QStringLiteral("False")).trimmed() != QLatin1String("True"))
        return;
    const std::optional<SqlEngine> engine
        = SqlDialect::engineFromKey(startUp(QStringLiteral("SQLDriver"), QStringLiteral("SQLServer")));
    if (!engine)
        return; // told above
    const QString location = startUp(QStringLiteral("SQLServerLoc"), QString()).trimmed();
    if (location.isEmpty()) {
        problem(StartUpTable, QStringLiteral("SQLServerLoc"), QStringLiteral("Key_Data"),
            QStringLiteral("empty while SQLEnabled is True: the store is never reached"));
        return;
    }
    // The file is looked at before a connection is tried, because SQLite by default creates a
    // missing file when it opens one.
    if (*engine == SqlEngine::Sqlite) {
        if (const std::optional<QString> failure = SqlStore::sqliteFileProblem(location)) {
            problem(StartUpTable, QStringLiteral("SQLServerLoc"), QStringLiteral("Key_Data"),
                QStringLiteral("the SQLite store %1: %2").arg(location, *failure));
            return;
        }
    }
    const SqlDialect dialect(*engine);
    const SqlConnectParams params
        = dialect.connectParams(location, startUp(QStringLiteral("SQLCatalog"), QStringLiteral("ZENTHub")));
    // Whatever the connection throws becomes a problem of SQLServerLoc, so an unreachable store
    // does not end the run and the checks after it are still made.
    try {
        DbConnection store(QStringLiteral("config-check-store"));
        store.open(params.driver, params.databaseName, params.connectOptions, params.hostName, params.port);
        QStringList tables = store.database().tables();
        // Engines differ in the case they report names in; PostgreSQL, for one, folds unquoted
        // names to lower case. Both sides are therefore compared in lower case.
        for (QString &t : tables)
            t = t.toLower();
        for (const char *table : { "ZENT000Data", "ZENTNotifications" })
            if (!tables.contains(QString::fromLatin1(table).toLower()))
                problem(StartUpTable, QStringLiteral("SQLServerLoc"), QStringLiteral("Key_Data"),
                    QStringLiteral("the store %1 has no table %2").arg(location, QString::fromLatin1(table)));
        store.close();
    } catch (const std::exception &failure) {
        problem(StartUpTable, QStringLiteral("SQLServerLoc"), QStringLiteral("Key_Data"),
            QStringLiteral("cannot connect to the store %1: %2").arg(location, QString::fromUtf8(failure.what())));
    }
}

void ConfigCheck::checkShell()
{
    const QString command = startUp(QStringLiteral("NotifyShellCmd"), QString());
    if (command.trimmed().isEmpty())
        return;
    // Splits as QProcess does, so a program path with blanks stays whole when it is in quotes.
    // Only the program is checked, not its arguments.
    const QStringList parts = QProcess::splitCommand(command);
    const QString program = parts.isEmpty() ? QString() : parts.first();
    QString found;
    // With a slash it is a path, and a relative one starts from the checked directory, not from
    // where this process runs. Without a slash it is searched for in PATH.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(QDir(m_directory).absoluteFilePath(program));
        if (info.isFile() && info.isExecutable())
            found = info.filePath();
    } else if (!program.isEmpty()) {
        found = QStandardPaths::findExecutable(program);
    }
    if (found.isEmpty())
        problem(StartUpTable, QStringLiteral("NotifyShellCmd"), QStringLiteral("Key_Data"),
            QStringLiteral("the program \"%1\" does not exist or is not executable").arg(program));
}

void ConfigCheck::checkLogDirectory()
{
    const QString logsDir = LogClass::normalisedDir(startUp(QStringLiteral("LogsDIR"), QStringLiteral(".\\")));
    // An empty setting stands for the checked directory itself, and an absolute path is used as it
    // is.
    const QString base = QDir(m_directory).absoluteFilePath(logsDir.isEmpty() ? QStringLiteral(".") : logsDir);
    const QString logs = QDir::cleanPath(QDir(base).filePath(QStringLiteral("LOGS")));
    // The hub makes the directories that are missing, so the nearest one that
    // exists must be a directory it may write in.
    QString nearest = logs;
    // Goes up until something exists. With only /srv/hub present, /srv/hub/a/LOGS leads to
    // /srv/hub. The second condition ends the loop where a path is its own parent, as at the root.
    while (!QFileInfo::exists(nearest) && QFileInfo(nearest).path() != nearest)
        nearest = QFileInfo(nearest).path();
    const QFileInfo info(nearest);
    // A plain file in the way stops the climb just as a directory does, but nothing can be made
    // below it.
    if (!info.isDir())
        problem(StartUpTable, QStringLiteral("LogsDIR"), QStringLiteral("Key_Data"),
            QStringLiteral("the log directory %1 cannot be made (%2 is not a directory)").arg(logs, nearest));
    else if (const std::optional<QString> failure = FileAccess::writeProblem(nearest))
        problem(StartUpTable, QStringLiteral("LogsDIR"), QStringLiteral("Key_Data"),
            QStringLiteral("the log directory %1: %2 %3").arg(logs, nearest, *failure));
}

// Prints the findings in the order they were found, then one summary line. The result is 0 without
// problems, even when there are warnings, and 1 otherwise.
int ConfigCheck::report(std::FILE *out) const
{
    for (const Problem &p : m_problems)
        std::fprintf(out, "%s\n", p.line().toLocal8Bit().constData());
    const auto warnings = std::count_if(m_problems.begin(), m_problems.end(), [](const Problem &p) { return p.warning; });
    const auto problems = m_problems.size() - warnings;
    // Adds the plural "s" for every number but one: "1 problem", "2 problems".
    const auto counted = [](qsizetype n, const char *what) {
        return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(what)).arg(n == 1 ? QString() : QStringLiteral("s"));
    };
    // "sound" refers to problems only, so the line can still end in ", 1 warning".
    QString summary = problems == 0
        ? QStringLiteral("%1: sound (%2 server links, %3 outputs)").arg(m_path).arg(m_servers).arg(m_outputs)
        : QStringLiteral("%1: %2").arg(m_path, counted(problems, "problem"));
    if (warnings > 0)
        summary += QStringLiteral(", ") + counted(warnings, "warning");
    std::fprintf(out, "%s\n", summary.toLocal8Bit().constData());
    return problems == 0 ? 0 : 1;
}
