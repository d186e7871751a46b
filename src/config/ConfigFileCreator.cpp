/*
 * Builds a new configuration database with its tables, default settings, code lists and help
 * texts, and puts it in place only when it is complete. Control starts in create, which checks the
 * target path, makes a temporary file beside it, has build fill that file through a database
 * connection, and then renames it to its final name. The table layout comes from tables, and build
 * uses it twice: first to create the tables, then to name the columns of the two help rows. The
 * row functions return plain value lists whose order must match the column lists build passes to
 * insert. A database error undoes the transaction, removes the temporary file and comes back to
 * the caller as false with a message.
 */
#include "config/ConfigFileCreator.h"

#include "base/ErrorNumbers.h"
#include "base/NotificationNumbers.h"
#include "base/ProcessCodes.h"
#include "config/ConfigDatabase.h"
#include "config/dblayer/DbConnection.h"
#include "config/dblayer/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// Gives the SQL type of a text column, for example text(50) gives VARCHAR(50). SQLite does not
// enforce the length, so it records the intended limit and does not cut longer values. The VARCHAR
// prefix matters: createTable looks for it when it decides which columns ignore letter case.
QString text(int size)
{
    return QStringLiteral("VARCHAR(%1)").arg(size);
}

// Five characters hold the word False as well as a single Y or N.
const QString flag = QStringLiteral("VARCHAR(5)");
const QString help = QStringLiteral("VARCHAR(255)");

// Wraps a table or column name in backquotes, which SQLite accepts around identifiers. A backquote
// inside the name is not escaped, so this is meant for the fixed names in this code and not for
// text from outside.
QString quoted(const QString &name)
{
    return QLatin1Char('`') + name + QLatin1Char('`');
}

// The description table of a table: the same column names, each holding help text.
ConfigFileCreator::Table helpTableOf(const ConfigFileCreator::Table &table, const QString &name)
{
    // The original column types are dropped along with any NOT NULL: NoPair1 is INTEGER in the
    // server table but VARCHAR(255) here. Column order is kept, because the help rows are matched
    // to it by position.
    ConfigFileCreator::Table result{name, {}};
    for (const ConfigFileCreator::Column &column : table.columns)
        result.columns.append({column.name, help});
    return result;
}

// Removes a half-built database and the rollback journal SQLite may have left beside it under the
// same name plus -journal. Results are ignored because the caller is already reporting a failure,
// and a missing journal is normal.
void removeQuietly(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

} // namespace

// The single description of the file's layout, built afresh at each call. The ID column is not
// listed because createTable adds it to each table. Adding, removing or moving a column of
// ZENTServer or HubOutput also changes its description table, so serverHelpRow or outputHelpRow
// must change in step.
QList<ConfigFileCreator::Table> ConfigFileCreator::tables()
{
    // Kept in a local so that the description table below can be derived from it. Port is text of
    // five characters, enough for the highest port, 65535.
    const Table servers{QStringLiteral("ZENTServer"),
                        {{QStringLiteral("Description"), text(50) + QStringLiteral(" NOT NULL")},
                         {QStringLiteral("Active"), flag},
                         {QStringLiteral("Address"), text(100)},
                         {QStringLiteral("Port"), text(5)},
                         {QStringLiteral("Store"), flag},
                         {QStringLiteral("NoPair1"), QStringLiteral("INTEGER")},
                         {QStringLiteral("NoEvents"), QStringLiteral("SMALLINT")},
                         {QStringLiteral("EmailPeriod"), QStringLiteral("SMALLINT")},
                         {QStringLiteral("ShellPeriod"), QStringLiteral("SMALLINT")},
                         {QStringLiteral("EmailEnabled"), flag},
                         {QStringLiteral("ShellEnabled"), flag}}};
    const Table outputs{QStringLiteral("HubOutput"),
                        {{QStringLiteral("Description"), text(50) + QStringLiteral(" NOT NULL")},
                         {QStringLiteral("Active"), flag},
                         {QStringLiteral("Port"), text(5)}}};
    return {
        {QStringLiteral("StartUp"),
         {{QStringLiteral("Key_Description"), text(50)},
          {QStringLiteral("Key_Data"), text(255)},
          {QStringLiteral("Description"), text(255)}}},
        servers,
        helpTableOf(servers, QStringLiteral("ZENTServerDesc")),
        outputs,
        helpTableOf(outputs, QStringLiteral("HubOutputDesc")),
        {QStringLiteral("ErrorCodes"),
         {{QStringLiteral("ErrorNumber"), QStringLiteral("SMALLINT")},
          {QStringLiteral("Function"), text(50)},
          {QStringLiteral("Description"), text(255)},
          {QStringLiteral("SMTP"), flag},
          {QStringLiteral("Shell"), flag},
          {QStringLiteral("ShellText"), text(255)}}},
        {QStringLiteral("Notifications"),
         {{QStringLiteral("ErrorNumber"), QStringLiteral("SMALLINT")},
          {QStringLiteral("NotifyMessage"), text(255)},
          {QStringLiteral("Description"), text(255)},
          {QStringLiteral("ShellText"), text(255)}}},
        {QStringLiteral("ProcessCodes"),
         {{QStringLiteral("ProcessCode"), QStringLiteral("SMALLINT")},
          {QStringLiteral("Description"), text(255)}}},
    };
}

// Returns true when the new file is in place; otherwise false, with the reason in error if the
// caller passed a pointer. A database failure is reported this way too, while an exception of
// another type passes through to the caller.
bool ConfigFileCreator::create(const QString &path, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // A directory may be given instead of a file: for a directory conf the target becomes
    // conf/zenthubsys.mdb. Any other path is taken as the file name itself.
    QString target = path;
    if (QFileInfo(path).isDir())
        target = QDir(path).filePath(ConfigDatabase::fileName());
    const QFileInfo info(target);
    // exists() follows symbolic links and is false for a link whose target is missing, so links
    // are tested separately. Otherwise a dangling link would count as a free name.
    if (info.exists() || info.isSymLink())
        return fail(QStringLiteral("%1 already exists; a configuration file is never overwritten").arg(target));
    if (!info.absoluteDir().exists())
        return fail(QStringLiteral("The directory %1 does not exist").arg(info.absolutePath()));

    // The temporary file lies in the target's own directory, so the later rename stays within one
    // file system, and a directory that cannot be written to shows up before any database work.
    // For zenthubsys.mdb the name is .zenthubsys.mdb. followed by six characters that Qt picks in
    // place of the X's.
    QTemporaryFile temporary(QDir(info.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    if (!temporary.open())
        return fail(QStringLiteral("Cannot create a file in %1: %2").arg(info.absolutePath(), temporary.errorString()));
    const QString building = temporary.fileName();
    temporary.close();

    try {
        DbConnection connection(QStringLiteral("zenthub-config-creator"));
        // The URI opens an existing file and never creates one, so the temporary file has to be
        // there first. It is still empty at this point, which SQLite accepts as a database without
        // tables.
        connection.open(QStringLiteral("QSQLITE"), ConfigDatabase::sqliteUri(building),
                        QStringLiteral("QSQLITE_OPEN_URI"));
        build(connection);
        // Closed before the permissions and the name change, so the file is finished with when it
        // appears under its final name.
        connection.close();
    } catch (const DbError &e) {
        // The connection was declared inside the try block, so it has already been destroyed when
        // this handler runs and the files are removed after it.
        removeQuietly(building);
        return fail(QStringLiteral("Cannot build the configuration file %1: %2").arg(target, e.description()));
    }
    // A temporary file starts out accessible to its owner alone. This widens it to 0644 in Unix
    // terms: the owner reads and writes, group and others read. It is done before the rename so
    // that the final name does not first appear with the narrow permissions.
    QFile::setPermissions(building, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // rename never replaces an existing file, so a file made meanwhile stays as it is.
    if (!QFile::rename(building, target)) {
        // Reached also when another process created the target after the check above. That file is
        // kept and the newly built one is discarded.
        removeQuietly(building);
        return fail(QStringLiteral("Cannot move the new configuration file to %1 (it may exist already)").arg(target));
    }
    // Clears text left from an earlier attempt, so a caller that reuses the string finds it empty
    // after success.
    if (error)
        error->clear();
    return true;
}

// Creates and fills everything in one transaction, so a failure at any row leaves no partial
// content, and SQLite need not commit row by row. Tables come first because the inserts need them.
// ZENTServer and HubOutput get no rows here: a new file has no server links or outputs until
// someone adds them.
void ConfigFileCreator::build(DbConnection &connection)
{
    // Stands outside the try block: if the transaction cannot be started, there is nothing to roll
    // back.
    connection.beginTransaction();
    try {
        for (const Table &table : tables())
            createTable(connection, table);
        // Values are bound by position, so this column list must keep the order in which
        // startUpRows builds its rows: key, value, tip. The same holds for the three inserts that
        // follow and their row functions.
        insert(connection, QStringLiteral("StartUp"),
               {QStringLiteral("Key_Description"), QStringLiteral("Key_Data"), QStringLiteral("Description")},
               startUpRows());
        insert(connection, QStringLiteral("ErrorCodes"),
               {QStringLiteral("ErrorNumber"), QStringLiteral("Function"), QStringLiteral("Description"),
                QStringLiteral("SMTP"), QStringLiteral("Shell"), QStringLiteral("ShellText")},
               errorCodeRows());
        insert(connection, QStringLiteral("Notifications"),
               {QStringLiteral("ErrorNumber"), QStringLiteral("NotifyMessage"), QStringLiteral("Description"),
                QStringLiteral("ShellText")},
               notificationRows());
        insert(connection, QStringLiteral("ProcessCodes"), {QStringLiteral("ProcessCode"), QStringLiteral("Description")},
               processCodeRows());
        // A second pass over the layout gives the two description tables their single row each.
        // Taking the column names from the definition keeps them in the same order as the table.
        for (const Table &table : tables()) {
            QStringList names;
            for (const Column &column : table.columns)
                names.append(column.name);
            // The match is by name. If a description table is renamed in tables() but not here, it
            // is still created but stays without its help row, and no error is raised.
            if (table.name == QLatin1String("ZENTServerDesc"))
                insert(connection, table.name, names, {serverHelpRow()});
            if (table.name == QLatin1String("HubOutputDesc"))
                insert(connection, table.name, names, {outputHelpRow()});
        }
        connection.commit();
    } catch (...) {
        connection.rollback();
        // Passed on after the rollback so that create can delete the temporary file and report the
        // reason.
        throw;
    }
}

// Turns a layout entry into a CREATE TABLE statement. The Active column of HubOutput becomes
// `Active` VARCHAR(5) COLLATE NOCASE, while an INTEGER or SMALLINT column gets no collation. NOT
// NULL is part of the type text, so the collation follows it, which SQLite allows.
void ConfigFileCreator::createTable(DbConnection &connection, const Table &table)
{
    QStringList columns;
    for (const Column &column : table.columns) {
        QString definition = quoted(column.name) + QLatin1Char(' ') + column.type;
        // Text compares and sorts without regard to letter case, as in the original file.
        if (column.type.startsWith(QLatin1String("VARCHAR")))
            definition += QStringLiteral(" COLLATE NOCASE");
        columns.append(definition);
    }
    // ID last, so that a table and its description table have their columns at the same places.
    columns.append(QStringLiteral("`ID` INTEGER PRIMARY KEY"));
    // An INTEGER PRIMARY KEY is SQLite's own row number and is filled in automatically, which is
    // why the inserts leave ID out.
    connection.execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(table.name), columns.join(QStringLiteral(", "))));
}

// Inserts the rows in list order with one parameterised statement. Each row must hold as many
// values as there are columns, in the same order, and columns must not be empty. Bound values need
// no escaping, so help texts may contain apostrophes.
void ConfigFileCreator::insert(DbConnection &connection, const QString &table, const QStringList &columns,
                               const QList<QVariantList> &rows)
{
    QStringList names;
    for (const QString &column : columns)
        names.append(quoted(column));
    // One question mark per column: for ProcessCodes this gives INSERT INTO `ProcessCodes`
    // (`ProcessCode`, `Description`) VALUES (?, ?).
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(quoted(table), names.join(QStringLiteral(", ")),
                                 QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    for (const QVariantList &row : rows)
        connection.execute(sql, row);
}

QList<QVariantList> ConfigFileCreator::startUpRows()
{
    // LastBackUp, HubID and EmailFrom stay absent: their readers' own defaults apply.
    const auto row = [](const char *key, const QString &value, const char *tip) {
        // The tips are decoded as UTF-8 and may hold any character; the keys are read as Latin-1
        // and should stay plain ASCII.
        return QVariantList{QString::fromLatin1(key), value, QString::fromUtf8(tip)};
    };
    const QString empty = QString(QLatin1String(""));
    // The word Empty itself is stored, as a marker for the standard widths. The six grid rows at
    // the end of the list share it.
    const QString widths = QStringLiteral("Empty");
    return {
        row("WindowWidth", QStringLiteral("10332"), "Width of the main window in twips (1/1440 inch); stored at shut-down."),
        row("WindowHeight", QStringLiteral("8304"), "Height of the main window in twips (1/1440 inch); stored at shut-down."),
        row("LogName", QStringLiteral("default_ZENTHUB.mdb"), "File name of the hub log file, kept in the LOGS folder under LogsDIR."),
        row("LogsDIR", QStringLiteral(".\\"),
            "Folder that holds the LOGS folder of the log file; .\\ is the working directory. A \\ is read as /."),
        row("BackUpPeriod", QStringLiteral("24"), "Hours between back-ups of the hub log file; a positive number."),
        row("BackUpTime", QStringLiteral("3:01:00 AM"), "Time of day of the daily back-up of the hub log file, such as 3:01:00 AM."),
        row("PausePeriod", QStringLiteral("30"), "Seconds a paused log list waits before it resumes by itself."),
        row("EditPeriod", QStringLiteral("30"),
            "Seconds the servers or outputs grid may stay in edit mode without a cell change; then the edit is committed by itself."),
        row("NoPair2", QStringLiteral("20"),
            "Seconds a packet waits for the partners of its job; then the hub judges the job, raises notifications for missing "
            "partners, stores its packets and removes them."),
        row("NoPairSlots", QStringLiteral("1000"),
            "Packets that may wait for their partners at once (100 to 100000). The array takes about slots / (NoPair2 + 1) "
            "records a second; a record beyond it is refused. Read at start-up: a change takes effect at the next start."),
        row("ShellPeriodError", QStringLiteral("600"),
            "Seconds after a shell command run for an error event before an error event may run it again."),
        row("ShellPeriodErrorRate", QStringLiteral("600"), "Window in seconds over which error events of one number are counted for the shell command."),
        row("ShellPeriodNotifyRate", QStringLiteral("600"),
            "Window in seconds over which the notifications of one server link are counted for the shell command."),
        row("ShellRateErrorThreshold", QStringLiteral("3"),
            "An error event runs the shell command only when more than this many events of its number fell within the window; "
            "10 or more never runs it."),
        row("ShellRateNotifyThreshold", QStringLiteral("3"),
            "A notification runs the shell command only when more than this many notifications of its server link fell within "
            "the window; 10 or more never runs it."),
        row("NotifyShellRatePeriod", QStringLiteral("600"), "Seconds shown with the notification threshold on the Config page; no rule uses it."),
        row("EC_EmailPeriod", QStringLiteral("600"),
            "Seconds error e-mails are held back once EC_NoEvents error events were mailed; held-back events then go out together."),
        row("EC_NoEvents", QStringLiteral("10"),
            "Error events mailed one by one before further ones are held back and sent together (counter cleared daily)."),
        row("EC_ShellPeriod", QStringLiteral("600"), "Seconds; read for the error shell command, used by no rule."),
        row("SQLServerLoc", empty,
            "Where the SQL store is. SQLServer: the server or instance. PostgreSQL: host, host:port or a socket directory. "
            "SQLite: the path of the database file."),
        row("SQLCatalog", QStringLiteral("ZENTHub"), "Database of the SQL store for SQLServer and PostgreSQL; not used for SQLite."),
        row("SQLEnabled", QStringLiteral("False"), "True to store packets and notifications in the SQL store; False leaves storage off."),
        row("SQLRetryPeriod", QStringLiteral("60"), "Seconds between attempts to reopen a failed connection to the SQL store."),
        row("SQLDriver", QStringLiteral("SQLServer"),
            "Engine of the SQL store: SQLServer (SQLServerLoc server or instance, SQLCatalog database), PostgreSQL "
            "(SQLServerLoc host[:port] or socket directory, SQLCatalog database) or SQLite (SQLServerLoc file)."),
        row("EnableEmail", QStringLiteral("False"), "True to send error events and notifications by e-mail; False sends none."),
        row("MailServer", QStringLiteral("no server details in database"), "Host name or address of the SMTP mail server."),
        row("EmailPort", QStringLiteral("25"), "TCP port of the SMTP mail server, usually 25."),
        row("EmailOut", QStringLiteral("no details in database"), "Addresses the hub's e-mails go to, separated by ;"),
        row("CCEmailOut", empty, "Addresses that get a copy of the hub's e-mails, separated by ;"),
        row("EmailToName", empty, "Recipient name written before the addresses in the To line of the hub's e-mails."),
        row("OutputBindAddress", empty,
            "Local address the hub output ports listen on: an IPv4 or IPv6 address, such as 127.0.0.1 for a single "
            "machine or 0.0.0.0 for every interface. Empty: the host's own first IPv4 address."),
        row("StatusAddress", QStringLiteral("127.0.0.1"),
            "Local address of the hub's HTTP status endpoint (status page, /metrics, /healthz, /readyz, /status). "
            "Anything but a loopback address exposes it to the network: put a reverse proxy with authentication in front."),
        row("StatusPort", QStringLiteral("8470"), "TCP port of the HTTP status endpoint; 0 switches the endpoint off."),
        row("NotifyShellCmd", empty,
            "Program, with its own arguments, started for error events and notifications; the number, the shell text and the "
            "description are added as three arguments. Empty runs nothing."),
        row("DGStartUpCol", widths, "Column widths of the StartUp grid, saved at shut-down; Empty uses the standard widths."),
        row("DGServersCol", widths, "Column widths of the ZENT servers grid, saved at shut-down; Empty uses the standard widths."),
        row("DGOutputsCol", widths, "Column widths of the hub outputs grid, saved at shut-down; Empty uses the standard widths."),
        row("FGPairingCol", widths, "Column widths of the pairing grid, saved at shut-down; Empty uses the standard widths."),
        row("FGServerCol", widths, "Column widths of the server status grid, saved at shut-down; Empty uses the standard widths."),
        row("FGOutputCol", widths, "Column widths of the output status grid, saved at shut-down; Empty uses the standard widths."),
    };
}

// Builds the ErrorCodes rows from the list compiled into the program, so a number added there
// reaches newly created files without a change here. Files that already exist are not touched by
// this.
QList<QVariantList> ConfigFileCreator::errorCodeRows()
{
    // Mail is off and no shell command runs until the installation decides otherwise.
    QList<QVariantList> rows;
    // The order is number, function, description, SMTP, Shell, ShellText, as in the column list in
    // build. The two N values are the mail and shell switches.
    for (const ErrorNumber::DefaultRow &row : ErrorNumber::DefaultRows)
        rows.append({int(row.number), QString::fromLatin1(row.function), QString::fromUtf8(row.description),
                     QStringLiteral("N"), QStringLiteral("N"), QString(QLatin1String(""))});
    return rows;
}

// Unlike the error codes, each notification brings its own shell text from the compiled-in list.
// These rows have no mail or shell switch; those switches are columns of the server table.
QList<QVariantList> ConfigFileCreator::notificationRows()
{
    QList<QVariantList> rows;
    for (const NotificationNumber::DefaultRow &row : NotificationNumber::DefaultRows)
        rows.append({int(row.number), QString::fromUtf8(row.message), QString::fromUtf8(row.description),
                     QString::fromUtf8(row.shellText)});
    return rows;
}

// Two values per row, code and description. The code is converted to a plain int so that it is
// bound as a number for the SMALLINT column.
QList<QVariantList> ConfigFileCreator::processCodeRows()
{
    QList<QVariantList> rows;
    for (const ProcessCode::DefaultRow &row : ProcessCode::DefaultRows)
        rows.append({int(row.code), QString::fromUtf8(row.description)});
    return rows;
}

// One help text for each of the eleven ZENTServer columns, in the order tables() lists them, from
// Description to ShellEnabled. Nothing ties a text to its column but its position: swapping two
// would put the wrong help on both without an error, and a missing one would leave fewer values
// than placeholders. ID has no text because the column names in build do not include it.
QVariantList ConfigFileCreator::serverHelpRow()
{
    return {
        QStringLiteral("Name of the ZENT server link, at most 50 characters. Links are taken in Description order; the "
                       "name is the site of their packets and the source of their error events."),
        QStringLiteral("Y to connect to this server; anything else leaves the link idle. Only the first letter counts."),
        QStringLiteral("Host name or IP address of the ZENT server, at most 100 characters."),
        QStringLiteral("TCP port of the ZENT server, 1 to 65535."),
        QStringLiteral("Y to store the packets of this server in the SQL store."),
        QStringLiteral("Seconds a packet of this server waits before the NoPair1 rules run; a C packet of a paired call "
                       "whose R packet has not arrived is then forwarded."),
        QStringLiteral("Notifications of this server mailed one by one before further ones are held back and sent together."),
        QStringLiteral("Seconds held-back notification e-mails of this server wait before they are sent together."),
        QStringLiteral("Seconds after a shell command for a notification of this server before the next one may run."),
        QStringLiteral("Y to send the notifications of this server by e-mail."),
        QStringLiteral("Y to let the notifications of this server run the notification shell command."),
    };
}

// Three texts for Description, Active and Port of HubOutput, tied to their columns by position in
// the same way as the server texts.
QVariantList ConfigFileCreator::outputHelpRow()
{
    return {
        QStringLiteral("Name of the hub output, at most 50 characters. Outputs are taken in Description order."),
        QStringLiteral("Y to listen on this port for a dispatch client; anything else leaves it closed. Only the first "
                       "letter counts."),
        QStringLiteral("TCP port on which the hub listens for the dispatch client of this output, 1 to 65535."),
    };
}
