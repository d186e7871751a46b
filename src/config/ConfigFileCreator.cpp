/*
 * Builds a new SQLite configuration file, its tables and first rows, and puts it in place only
 * when it is complete. The schema and the rows are kept as lists in code, and generic helpers turn
 * them into CREATE TABLE and INSERT statements. Creation checks the target, builds under a
 * temporary name in the same directory, fills the file in one transaction, closes the connection
 * and renames the result. A failed build or rename removes the temporary file and gives the caller
 * a reason. Row lists and column lists are matched by position alone, so a change to one needs the
 * same change in the other.
 */
#include "config/ConfigFileCreator.h"

#include "config/ConfigDatabase.h"
#include "config/dblayer/DbConnection.h"
#include "config/dblayer/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// SQLite does not enforce the length in VARCHAR(n): text(50) gives the column text affinity, but a
// longer value is neither cut nor refused. Code that writes such a column has to keep the limit
// itself.
QString text(int size)
{
    return QStringLiteral("VARCHAR(%1)").arg(size);
}

// Flags are text, not integers: five characters are enough for the word False, and the error rows
// below store the single letter N.
const QString flag = QStringLiteral("VARCHAR(5)");
const QString help = QStringLiteral("VARCHAR(255)");

// Backticks are a quoting style SQLite accepts, and they keep a column name from being read as a
// keyword. A backtick inside the name is not escaped, so names passed in must not contain one.
QString quoted(const QString &name)
{
    return QLatin1Char('`') + name + QLatin1Char('`');
}

// The description table of a table: the same column names, each holding help text.
ConfigFileCreator::Table helpTableOf(const ConfigFileCreator::Table &table, const QString &name)
{
    // Only the column names are taken over. The types are replaced, constraints included: Port
    // VARCHAR(5) and Description VARCHAR(50) NOT NULL both become plain VARCHAR(255), so a help
    // text may be NULL.
    ConfigFileCreator::Table result{name, {}};
    // Keeps the order of the source table, which the help rows rely on: their texts carry no
    // column names.
    for (const ConfigFileCreator::Column &column : table.columns)
        result.columns.append({column.name, help});
    return result;
}

// Clean-up after a failed build or rename. Both results are ignored, since the caller already has
// a failure to report and the journal is often not there.
void removeQuietly(const QString &path)
{
    QFile::remove(path);
    // SQLite keeps its rollback journal beside the database under this name; one left by an
    // interrupted transaction would otherwise stay in the directory.
    QFile::remove(path + QStringLiteral("-journal"));
}

} // namespace

// The single description of the schema, built anew at each call. build() uses it twice: to create
// the tables, and later to get the column names for the help rows. ID is not listed because
// createTable() adds it to each table. No column here is UNIQUE, so nothing in the file stops two
// rows with the same key or number; the row lists have to keep them distinct.
QList<ConfigFileCreator::Table> ConfigFileCreator::tables()
{
    // Held in a local because the table is used twice: as itself and as the pattern for
    // ZENTServerDesc. A column added, removed or moved here changes both tables, and
    // serverHelpRow() must then follow.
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
    // The same arrangement as for the servers: HubOutputDesc is derived from this list, and
    // outputHelpRow() has to match it in order and count.
    const Table outputs{QStringLiteral("HubOutput"),
                        {{QStringLiteral("Description"), text(50) + QStringLiteral(" NOT NULL")},
                         {QStringLiteral("Active"), flag},
                         {QStringLiteral("Port"), text(5)}}};
    // The column names of StartUp, ErrorCodes, Notifications and ProcessCodes are repeated in the
    // insert calls of build(). A column added only here would be created but stay NULL in each
    // row. ZENTServer and HubOutput get no rows at all.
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

// Path may be the file to make or an existing directory, and error may be null. On success the
// result is true and the error text is cleared; on failure it is false with the reason. Only
// DbError is turned into a reason: another kind of exception leaves this method, and the
// QTemporaryFile destructor then removes the unfinished file.
bool ConfigFileCreator::create(const QString &path, QString *error)
{
    // Stores the reason when the caller wants one and returns false, so that each failing exit is
    // a single return statement.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QString target = path;
    // A directory gets the standard file name added: /srv/hub becomes /srv/hub/zenthubsys.mdb. A
    // path that is not an existing directory is taken as the file itself, whatever its name.
    if (QFileInfo(path).isDir())
        target = QDir(path).filePath(ConfigDatabase::fileName());
    // exists() follows a symbolic link and is false when its destination is gone, so a dangling
    // link needs the second test to count as an occupied name.
    const QFileInfo info(target);
    if (info.exists() || info.isSymLink())
        return fail(QStringLiteral("%1 already exists; a configuration file is never overwritten").arg(target));
    // Directories are not created on the way. Testing this first gives a clear reason instead of a
    // failed temporary file.
    if (!info.absoluteDir().exists())
        return fail(QStringLiteral("The directory %1 does not exist").arg(info.absolutePath()));

    // The temporary file goes into the target's own directory so that the final rename stays
    // within one file system. For zenthubsys.mdb the template is .zenthubsys.mdb.XXXXXX, where Qt
    // replaces the X characters to get an unused name.
    QTemporaryFile temporary(QDir(info.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    if (!temporary.open())
        return fail(QStringLiteral("Cannot create a file in %1: %2").arg(info.absolutePath(), temporary.errorString()));
    // The name has to be read while the file is open: on Linux Qt may create the file without a
    // name and give it one only when asked.
    const QString building = temporary.fileName();
    // Closing releases the handle but leaves the empty file on disk until the object is destroyed.
    // The object must therefore live as long as the build.
    temporary.close();

    try {
        // The connection is declared inside the try block, so it is destroyed before the handler
        // below runs and tries to delete the file.
        DbConnection connection(QStringLiteral("zenthub-config-creator"));
        // The URI form opens an existing file and never creates one, which is why the empty
        // temporary file must be there already. SQLite takes a file of zero bytes as an empty
        // database. Without the connect option the driver would read the URI as a plain file name.
        connection.open(QStringLiteral("QSQLITE"), ConfigDatabase::sqliteUri(building),
                        QStringLiteral("QSQLITE_OPEN_URI"));
        build(connection);
        // Closed explicitly before the rename, so that the file is moved with no connection on it
        // and a DbError from closing still counts as a failed build.
        connection.close();
    } catch (const DbError &e) {
        // The build stopped part way; nothing has been put at the target name yet, so deleting the
        // temporary file restores the directory.
        removeQuietly(building);
        return fail(QStringLiteral("Cannot build the configuration file %1: %2").arg(target, e.description()));
    }
    // A QTemporaryFile is made for its owner alone (0600 on Unix). This widens it to 0644: the
    // owner reads and writes, everyone else reads. It is done before the rename, so the file gets
    // its final name with these rights.
    QFile::setPermissions(building, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // rename never replaces an existing file, so a file made meanwhile stays as it is.
    if (!QFile::rename(building, target)) {
        // The finished database is given up rather than kept under its hidden temporary name; a
        // later call starts again from nothing.
        removeQuietly(building);
        return fail(QStringLiteral("Cannot move the new configuration file to %1 (it may exist already)").arg(target));
    }
    if (error)
        error->clear();
    // When the temporary object is destroyed here it still tries to remove its old name. After the
    // rename no file has that name, so the new configuration file stays.
    return true;
}

// Writes schema and rows in one transaction, so a failure leaves no half-filled tables behind. The
// connection must be open with no transaction running. The caller opens and closes it.
void ConfigFileCreator::build(DbConnection &connection)
{
    connection.beginTransaction();
    try {
        // All tables are created first, since the inserts below need them.
        for (const Table &table : tables())
            createTable(connection, table);
        // The column names here fix the meaning of the values in each row of startUpRows(): key,
        // value, tool tip. The same pairing by position holds for the three inserts that follow.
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
        // Second pass over the schema, for the two help tables only. Their column names are taken
        // from the table list instead of being typed again, so they cannot differ from the created
        // columns.
        for (const Table &table : tables()) {
            QStringList names;
            for (const Column &column : table.columns)
                names.append(column.name);
            // The inner braces make a list of one row from the list of texts. The row must have as
            // many values as names: eleven for ZENTServerDesc, three for HubOutputDesc.
            if (table.name == QLatin1String("ZENTServerDesc"))
                insert(connection, table.name, names, {serverHelpRow()});
            if (table.name == QLatin1String("HubOutputDesc"))
                insert(connection, table.name, names, {outputHelpRow()});
        }
        connection.commit();
    } catch (...) {
        // Catches everything, not just DbError, so that no exception leaves the transaction open.
        connection.rollback();
        // Passed on so that create() can delete the file and report the reason; swallowing it here
        // would let an empty database be renamed into place.
        throw;
    }
}

// Turns one schema entry into a CREATE TABLE statement. The collation is chosen from the start of
// the type text, so a text column declared as anything but VARCHAR would compare with case. With
// VARCHAR(50) NOT NULL the collation simply follows the constraint, which SQLite accepts. NOCASE
// folds only the ASCII letters.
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
    // For HubOutput the list holds Description, Active, Port and then ID. An INTEGER PRIMARY KEY
    // is SQLite's own row number, so an insert that leaves ID out has it assigned, starting at 1
    // in a new table.
    connection.execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(table.name), columns.join(QStringLiteral(", "))));
}

// Runs one parameterised INSERT per row. The values are bound, not written into the SQL, so
// apostrophes in the texts, as in "the hub's e-mails", need no escaping. Table and column names do
// go into the statement and must come from the code. An empty row list does nothing; an exception
// stops at the failing row and leaves the rollback to build().
void ConfigFileCreator::insert(DbConnection &connection, const QString &table, const QStringList &columns,
                               const QList<QVariantList> &rows)
{
    QStringList names;
    for (const QString &column : columns)
        names.append(quoted(column));
    // One question mark per column: for ProcessCodes with its two columns the statement ends in
    // VALUES (?, ?). The three-argument arg() replaces all places in one pass, so a percent sign
    // in a name is not taken for another place.
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(quoted(table), names.join(QStringLiteral(", ")),
                                 QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    // Rows are written in list order and ID is not given, so in a new table the first row gets ID
    // 1, the second ID 2 and so on.
    for (const QVariantList &row : rows)
        connection.execute(sql, row);
}

// The parameters a new installation starts with. Numbers are stored as text because Key_Data holds
// every kind of value; the typed getters of ConfigDatabase convert and check them when they are
// read. A key must be spelled exactly as its reader asks for it, apart from letter case.
QList<QVariantList> ConfigFileCreator::startUpRows()
{
    // LastBackUp, HubID and EmailFrom stay absent: their readers' own defaults apply.
    const auto row = [](const char *key, const QString &value, const char *tip) {
        // Order of the StartUp columns in build(): Key_Description, Key_Data, Description. The tip
        // is read as UTF-8, the key as Latin-1, so keys should stay plain ASCII.
        return QVariantList{QString::fromLatin1(key), value, QString::fromUtf8(tip)};
    };
    const QString empty = QString(QLatin1String(""));
    // The literal word Empty, not an empty string. The six column-width keys at the end of the
    // list start with it, and their tips name it as the value for standard widths.
    const QString widths = QStringLiteral("Empty");
    // Some values belong together. The window size is in twips, so 10332 by 8304 is 7.175 by about
    // 5.77 inches. By the formula in the NoPairSlots tip, 1000 slots with NoPair2 at 20 seconds
    // take about 1000 / 21, or 47, records a second; raising NoPair2 alone lowers that rate.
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

// One row for each error event number the hub describes. The number is the key
// ConfigDatabase::errorCode() looks up, so renumbering a row separates it from the code that
// raises it; 306, for example, is raised when the configuration file cannot be opened. Numbers not
// listed, such as 311 and 601, have no row and the look-up returns nullopt.
QList<QVariantList> ConfigFileCreator::errorCodeRows()
{
    // Mail is off and no shell command runs until the installation decides otherwise.
    const auto row = [](int number, const char *function, const char *description) {
        // The two N values fill SMTP and Shell, the last value ShellText. They are set here for
        // all rows at once, so a row that should start with mail or shell enabled needs a further
        // parameter.
        return QVariantList{number, QString::fromLatin1(function), QString::fromUtf8(description), QStringLiteral("N"),
                            QStringLiteral("N"), QString(QLatin1String(""))};
    };
    // The hundreds group the rows: 1xx hub outputs, 2xx server links, 3xx the configuration file,
    // 4xx the shell command, 6xx the SQL store, 7xx e-mail and 9xx timers and rule passes. A new
    // number should be one not used yet, as the table would accept a duplicate.
    return {
        row(100, "SendDataOutputs", "Sending data to the client of a hub output failed."),
        row(101, "wskOutputs DataArrival", "Handling data received from the client of a hub output failed."),
        row(102, "wskOutputs ConnectionRequest", "Accepting a client connection on a hub output port failed."),
        row(103, "wskOutputs Close", "Handling the close of a hub output client connection failed."),
        row(104, "CheckWDog", "A tick of the output heartbeat timer failed; the next tick runs normally."),
        row(105, "GetZENTRecord", "A record from a ZENT server arrived without its STX start character; the data was dropped."),
        row(106, "GetZENTRecord",
            "A record from a ZENT server had no ETX end character, or a pending frame grew over 64 KiB; the data was dropped."),
        row(107, "UpdateOutputClients",
            "The client of a hub output was silent for over a minute; the connection was closed and the port listens again."),
        row(108, "UpdateOutputClients",
            "No client connected to a listening hub output port for over a minute; the port was closed and is reopened."),
        row(109, "UpdateOutputClients", "A hub output port was found closed or closing unexpectedly; it is reopened."),
        row(200, "SendDataOut", "Sending to a ZENT server failed."),
        row(201, "wskServers DataArrival", "Handling data received from a ZENT server failed."),
        row(202, "wskServers ConnectionRequest", "Handling a connection request on a ZENT server socket failed."),
        row(203, "wskServers Close", "Handling the close of a ZENT server connection failed."),
        row(204, "UpdateServerClients",
            "A connected ZENT server was not heard for over a minute; the connection was closed and is retried."),
        row(205, "UpdateServerClients",
            "A ZENT server connection stayed in transition for over a minute; it was closed and is retried."),
        row(206, "UpdateServerClients", "The connection to a ZENT server was lost; it is restarted."),
        row(207, "AcceptRecord",
            "The NoPairArray was full: a record from a ZENT server was answered with the reject frame and not taken in."),
        row(300, "FindErrorCode", "Looking up an error number in the ErrorCodes table failed."),
        row(301, "OpenErrorCodesRecordset", "Opening the ErrorCodes table failed."),
        row(302, "OpenStartUpRecordset", "Opening or committing the StartUp table failed."),
        row(303, "OpenNotificationsRecordset", "Opening the Notifications table failed."),
        row(304, "OpenOutputsRecordset", "Opening or committing the HubOutput table failed."),
        row(305, "OpenServersRecordset", "Opening or committing the ZENTServer table failed."),
        row(306, "OpenConfigDatabase", "Opening the configuration database zenthubsys.mdb failed."),
        row(307, "CloseConfigDatabase", "Closing the configuration database failed."),
        row(308, "FindNotification", "Looking up a notification number in the Notifications table failed."),
        row(309, "GetStartUp", "Reading a parameter from the StartUp table failed."),
        row(310, "SetStartUp", "Writing a parameter to the StartUp table failed; the table keeps what it had."),
        row(312, "OpenServerDescRecordset", "Opening the ZENTServerDesc table failed; the servers grid shows no field help."),
        row(313, "OpenOutputDescRecordset", "Opening the HubOutputDesc table failed; the outputs grid shows no field help."),
        row(314, "GetStartUpToolTip", "Reading a tool tip from the StartUp table failed."),
        row(315, "GetProcessCodeDescription", "Looking up a process code in the ProcessCodes table failed."),
        row(400, "RunShellCommand", "Starting the notification shell command failed."),
        row(600, "OpenSQL", "Opening the connection to the SQL store failed; it is retried."),
        row(602, "InsertDataRecord", "Storing a packet in the SQL store failed; the packet is not stored later."),
        row(603, "InsertNotificationRecord", "Storing a notification in the SQL store failed."),
        row(604, "OpenSQL", "SQL storage is enabled but SQLServerLoc, the location of the SQL store, is empty."),
        row(700, "tmrEmail", "An e-mail was not sent (no connection, no reply in time or a refusing reply; the System log names the server, the step and the reply), or a step of the e-mail sender failed."),
        row(900, "tmrLogs", "A tick of the log timer failed; the next tick runs normally."),
        row(901, "ProcessRules", "A rule pass failed; the next tick starts a new pass."),
        row(902, "tmrSystem", "A tick of the system timer failed; the next tick runs normally."),
    };
}

// The notification texts, stored under the column name ErrorNumber although these numbers are
// separate from those in ErrorCodes. Numbers 3 and 6 are not used, so a look-up for them finds no
// row. The process code texts below refer to these numbers, so the two lists have to change
// together.
QList<QVariantList> ConfigFileCreator::notificationRows()
{
    const auto row = [](int number, const char *message, const char *description, const char *shellText) {
        // The short message comes before the long description, and the shell text last, as in the
        // column list of build().
        return QVariantList{number, QString::fromUtf8(message), QString::fromUtf8(description),
                            QString::fromUtf8(shellText)};
    };
    return {
        row(1, "No T packet received",
            "A C or R packet with TServer enabled arrived, but the T packet of its job did not arrive within NoPair2.",
            "No T packet"),
        row(2, "No R packet received for a paired call",
            "A C packet of a paired call with TServer enabled arrived with its T packet, but the R packet did not arrive.",
            "No R packet"),
        row(4, "No C packet received",
            "A T packet, or the R packet of a paired call, arrived with its partner, but the C packet of the job did not arrive.",
            "No C packet"),
        row(5, "No R packet received",
            "A T packet with TServer enabled arrived with its C packet, but the R packet of the job did not arrive.",
            "No R packet"),
        row(7, "No R packet received for a paired call without T server",
            "A C packet of a paired call with TServer not enabled arrived, but its R packet did not arrive within NoPair2.",
            "No R packet"),
        row(8, "No C packet received for a paired call without T server",
            "An R packet of a paired call with TServer not enabled arrived, but its C packet did not arrive within NoPair2.",
            "No C packet"),
        row(9, "No C or R packet received",
            "A T packet with TServer enabled arrived, but neither the C nor the R packet of its job arrived within NoPair2.",
            "No C or R packet"),
        row(10, "Notifications from multiple sites",
            "Notifications have come from two or more ZENT server links; more than one site may be in trouble.",
            "Multiple sites"),
    };
}

// Describes the two parts of a process code separately: 0 to 10 for the NoPair1 outcome in the low
// four bits, and 16 to 320 in steps of 16 for the NoPair2 outcome. Values 11 to 15 are still free
// for NoPair1; 16 would already be read as a NoPair2 outcome.
QList<QVariantList> ConfigFileCreator::processCodeRows()
{
    const auto row = [](int code, const char *description) {
        return QVariantList{code, QString::fromUtf8(description)};
    };
    // A code holding both outcomes has no row of its own. 148, for instance, is 144 + 4: the low
    // four bits give 4 (forwarded, no R packet) and the rest gives 144 (notification 7). Looking
    // up 148 itself would give BAD, so each part has to be looked up alone.
    return {
        // NoPair1 outcomes: the low four bits.
        row(0, "The NoPair1 stage had not run: the packet was removed with its job before its NoPair1 time ran out."),
        row(1, "T packet: not forwarded (T packets are never forwarded)."),
        row(2, "C packet with TServer enabled and no T packet: forwarded."),
        row(3, "C packet with TServer enabled and its T packet arrived: not forwarded."),
        row(4, "C packet of a paired call and no R packet arrived: forwarded to the hub outputs."),
        row(5, "C packet of a paired call and its R packet arrived: not forwarded."),
        row(6, "C packet of a call that is not paired: not forwarded."),
        row(7, "R packet with TServer not enabled and no T packet: forwarded."),
        row(8, "R packet with TServer not enabled and its T packet arrived: not forwarded."),
        row(9, "R packet: not forwarded."),
        row(10, "Packet of an unknown source: not forwarded; stored and removed at its NoPair1 time."),
        // NoPair2 outcomes: multiples of 16.
        row(16, "T packet with TServer enabled: neither C nor R packet arrived (notification 9)."),
        row(32, "T packet with TServer enabled: R packet arrived, no C packet (notification 4)."),
        row(48, "T packet with TServer enabled: C packet arrived, no R packet (notification 5)."),
        row(64, "T packet with TServer enabled: C and R packets arrived."),
        row(80, "C packet with TServer enabled: no T packet arrived (notification 1)."),
        row(96, "C packet of a paired call with TServer enabled: T packet arrived, no R packet (notification 2)."),
        row(112, "C packet of a paired call with TServer enabled: T and R packets arrived."),
        row(128, "C packet of a call that is not paired, TServer enabled: T packet arrived."),
        row(144, "C packet of a paired call with TServer not enabled: no R packet arrived (notification 7)."),
        row(160, "C packet of a paired call with TServer not enabled: R packet arrived."),
        row(176, "C packet of a call that is not paired, TServer not enabled."),
        row(192, "R packet with TServer enabled: no T packet arrived (notification 1)."),
        row(208, "R packet of a paired call with TServer enabled: T packet arrived, no C packet (notification 4)."),
        row(224, "R packet of a paired call with TServer enabled: T and C packets arrived."),
        row(240, "R packet of a paired call with TServer not enabled: no C packet arrived (notification 8)."),
        row(256, "R packet of a paired call with TServer not enabled: C packet arrived."),
        row(272, "R packet of a call that is not paired, TServer not enabled."),
        row(288, "Packet of an unknown source: stored and removed on its own."),
        row(304, "T packet with TServer not enabled: partners not examined."),
        row(320, "R packet of a call that is not paired, TServer enabled: T packet arrived."),
    };
}

// The single row of ZENTServerDesc: one help text for each column of ZENTServer, in the order
// tables() lists them. A text in the wrong place would show up as help for another field, with no
// error to point it out.
QVariantList ConfigFileCreator::serverHelpRow()
{
    // Eleven texts for eleven columns; the sixth, for example, goes to NoPair1. One too few or too
    // many no longer fits the question marks of the INSERT.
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

// The counterpart for HubOutputDesc, matched by position to Description, Active and Port. ID gets
// no text, since it is not part of the column list.
QVariantList ConfigFileCreator::outputHelpRow()
{
    return {
        QStringLiteral("Name of the hub output, at most 50 characters. Outputs are taken in Description order."),
        QStringLiteral("Y to listen on this port for a dispatch client; anything else leaves it closed. Only the first "
                       "letter counts."),
        QStringLiteral("TCP port on which the hub listens for the dispatch client of this output, 1 to 65535."),
    };
}
