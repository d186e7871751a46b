/*
 * Ties each error number to the texts that describe it, all fixed at compile time. An enumerator
 * converts to the plain int that ErrorSink::createError takes, and defaultRowOf leads from such an
 * int back to its row, or to null when the table has none. The rows stand in rising order of
 * number, and a check at compile time stops the build when two of them are out of order or share a
 * number. Nothing here changes at run time, so there is no state to set up and no order of calls
 * to keep.
 */
#pragma once

#include <array>
#include <cstddef>

// The error events the hub raises, by number, and the ErrorCodes row each has
// in a new configuration file (zenthub --init-config). A number is raised by
// its name; the table holds a row for every name.
namespace ErrorNumber {

// Unscoped on purpose of use: a name passes as an int argument without a cast, while the namespace
// keeps short names such as Email out of the global scope. Every value is written out, so
// inserting a name never shifts the numbers after it.
enum Number : int {
    OutputSend = 100,
    OutputDataArrival = 101,
    OutputConnectionRequest = 102,
    OutputClose = 103,
    OutputHeartbeatTick = 104,
    // This number and the next sit among the output numbers, yet their rows describe records from
    // a ZENT server; the hundred alone does not tell which side an event concerns.
    RecordWithoutStx = 105,
    FrameTooLong = 106,
    OutputClientSilent = 107,
    OutputListenerIdle = 108,
    OutputUnexpectedlyClosed = 109,
    ServerSend = 200,
    ServerDataArrival = 201,
    ServerConnectionRequest = 202,
    ServerClose = 203,
    ServerHeartbeatFailed = 204,
    ServerTransitionFailed = 205,
    ServerConnectionLost = 206,
    ArrayFull = 207,
    ErrorCodeLookUp = 300,
    ErrorCodesOpen = 301,
    StartUpOpen = 302,
    NotificationsOpen = 303,
    OutputsOpen = 304,
    ServersOpen = 305,
    ConfigOpen = 306,
    ConfigClose = 307,
    NotificationLookUp = 308,
    StartUpRead = 309,
    StartUpWrite = 310,
    // Numbers may have gaps: 311 has no name here, and 601 has none further down. The order check
    // accepts a gap, and defaultRowOf(311) gives null.
    ServerDescOpen = 312,
    OutputDescOpen = 313,
    StartUpToolTip = 314,
    ProcessCodeLookUp = 315,
    ShellStart = 400,
    StoreOpen = 600,
    DataInsert = 602,
    NotificationInsert = 603,
    StoreNoLocation = 604,
    Email = 700,
    LogTick = 900,
    RulePass = 901,
    SystemTick = 902,
};

// Holds only a number and pointers to string literals, which live as long as the program, so a row
// owns nothing and can be a compile-time constant.
struct DefaultRow
{
    Number number;
    // Typed by hand beside the number; the compiler does not compare the two, so renaming an
    // enumerator means changing this text as well.
    const char *name; // the enumerator, as the hub names it
    // A label, not a key: it may hold a space, as in "wskOutputs Close", and several rows can
    // share it, as 107, 108 and 109 share UpdateOutputClients.
    const char *function;
    const char *description;
};

// The array's length is deduced from the rows, so adding one needs no count changed, but each must
// be spelled DefaultRow for the deduction to work. A new row goes at the place its number gives
// it. Being inline, the table is one object for the whole program, however many sources include
// it.
inline constexpr std::array DefaultRows {
    DefaultRow { OutputSend, "OutputSend", "SendDataOutputs", "Sending data to the client of a hub output failed." },
    DefaultRow { OutputDataArrival, "OutputDataArrival", "wskOutputs DataArrival",
        "Handling data received from the client of a hub output failed." },
    DefaultRow { OutputConnectionRequest, "OutputConnectionRequest", "wskOutputs ConnectionRequest",
        "Accepting a client connection on a hub output port failed." },
    DefaultRow { OutputClose, "OutputClose", "wskOutputs Close",
        "Handling the close of a hub output client connection failed." },
    DefaultRow { OutputHeartbeatTick, "OutputHeartbeatTick", "CheckWDog",
        "A tick of the output heartbeat timer failed; the next tick runs normally." },
    DefaultRow { RecordWithoutStx, "RecordWithoutStx", "GetZENTRecord",
        "A record from a ZENT server arrived without its STX start character; the data was dropped." },
    DefaultRow { FrameTooLong, "FrameTooLong", "GetZENTRecord",
        "A record from a ZENT server had no ETX end character, or a pending frame grew over 64 KiB; the data was "
        "dropped." },
    DefaultRow { OutputClientSilent, "OutputClientSilent", "UpdateOutputClients",
        "The client of a hub output was silent for over a minute; the connection was closed and the port listens "
        "again." },
    DefaultRow { OutputListenerIdle, "OutputListenerIdle", "UpdateOutputClients",
        "No client connected to a listening hub output port for over a minute; the port was closed and is reopened." },
    DefaultRow { OutputUnexpectedlyClosed, "OutputUnexpectedlyClosed", "UpdateOutputClients",
        "A hub output port was found closed or closing unexpectedly; it is reopened." },
    DefaultRow { ServerSend, "ServerSend", "SendDataOut", "Sending to a ZENT server failed." },
    DefaultRow { ServerDataArrival, "ServerDataArrival", "wskServers DataArrival",
        "Handling data received from a ZENT server failed." },
    DefaultRow { ServerConnectionRequest, "ServerConnectionRequest", "wskServers ConnectionRequest",
        "Handling a connection request on a ZENT server socket failed." },
    DefaultRow {
        ServerClose, "ServerClose", "wskServers Close", "Handling the close of a ZENT server connection failed." },
    DefaultRow { ServerHeartbeatFailed, "ServerHeartbeatFailed", "UpdateServerClients",
        "A connected ZENT server was not heard for over a minute; the connection was closed and is retried." },
    DefaultRow { ServerTransitionFailed, "ServerTransitionFailed", "UpdateServerClients",
        "A ZENT server connection stayed in transition for over a minute; it was closed and is retried." },
    DefaultRow { ServerConnectionLost, "ServerConnectionLost", "UpdateServerClients",
        "The connection to a ZENT server was lost; it is restarted." },
    DefaultRow { ArrayFull, "ArrayFull", "AcceptRecord",
        "The NoPairArray was full: a record from a ZENT server was answered with the reject frame and not taken in." },
    DefaultRow { ErrorCodeLookUp, "ErrorCodeLookUp", "FindErrorCode",
        "Looking up an error number in the ErrorCodes table failed." },
    DefaultRow { ErrorCodesOpen, "ErrorCodesOpen", "OpenErrorCodesRecordset", "Opening the ErrorCodes table failed." },
    DefaultRow {
        StartUpOpen, "StartUpOpen", "OpenStartUpRecordset", "Opening or committing the StartUp table failed." },
    DefaultRow { NotificationsOpen, "NotificationsOpen", "OpenNotificationsRecordset",
        "Opening the Notifications table failed." },
    DefaultRow {
        OutputsOpen, "OutputsOpen", "OpenOutputsRecordset", "Opening or committing the HubOutput table failed." },
    DefaultRow {
        ServersOpen, "ServersOpen", "OpenServersRecordset", "Opening or committing the ZENTServer table failed." },
    DefaultRow {
        ConfigOpen, "ConfigOpen", "OpenConfigDatabase", "Opening the configuration database zenthubsys.mdb failed." },
    DefaultRow { ConfigClose, "ConfigClose", "CloseConfigDatabase", "Closing the configuration database failed." },
    DefaultRow { NotificationLookUp, "NotificationLookUp", "FindNotification",
        "Looking up a notification number in the Notifications table failed." },
    DefaultRow { StartUpRead, "StartUpRead", "GetStartUp", "Reading a parameter from the StartUp table failed." },
    DefaultRow { StartUpWrite, "StartUpWrite", "SetStartUp",
        "Writing a parameter to the StartUp table failed; the table keeps what it had." },
    DefaultRow { ServerDescOpen, "ServerDescOpen", "OpenServerDescRecordset",
        "Opening the ZENTServerDesc table failed; the servers grid shows no field help." },
    DefaultRow { OutputDescOpen, "OutputDescOpen", "OpenOutputDescRecordset",
        "Opening the HubOutputDesc table failed; the outputs grid shows no field help." },
    DefaultRow {
        StartUpToolTip, "StartUpToolTip", "GetStartUpToolTip", "Reading a tool tip from the StartUp table failed." },
    DefaultRow { ProcessCodeLookUp, "ProcessCodeLookUp", "GetProcessCodeDescription",
        "Looking up a process code in the ProcessCodes table failed." },
    DefaultRow { ShellStart, "ShellStart", "RunShellCommand", "Starting the notification shell command failed." },
    DefaultRow { StoreOpen, "StoreOpen", "OpenSQL", "Opening the connection to the SQL store failed; it is retried." },
    DefaultRow { DataInsert, "DataInsert", "InsertDataRecord",
        "Storing a packet in the SQL store failed; the packet is not stored later." },
    DefaultRow { NotificationInsert, "NotificationInsert", "InsertNotificationRecord",
        "Storing a notification in the SQL store failed." },
    DefaultRow { StoreNoLocation, "StoreNoLocation", "OpenSQL",
        "SQL storage is enabled but SQLServerLoc, the location of the SQL store, is empty." },
    DefaultRow { Email, "Email", "tmrEmail",
        "An e-mail was not sent (no connection, no reply in time or a refusing reply; the System log names the server, "
        "the step and the reply), or a step of the e-mail sender failed." },
    DefaultRow { LogTick, "LogTick", "tmrLogs", "A tick of the log timer failed; the next tick runs normally." },
    DefaultRow { RulePass, "RulePass", "ProcessRules", "A rule pass failed; the next tick starts a new pass." },
    DefaultRow {
        SystemTick, "SystemTick", "tmrSystem", "A tick of the system timer failed; the next tick runs normally." },
};

// The default row of a number; none for a number the hub never raises.
constexpr const DefaultRow *defaultRowOf(int number)
{
    // Bound by reference because the address is handed out: it must be that of the table's
    // element, not of a loop copy. For 207 the scan passes the eighteen rows up to ArrayFull and
    // returns that one, valid for the life of the program.
    for (const DefaultRow &row : DefaultRows)
        if (row.number == number)
            return &row;
    // Any int may be asked for, so a caller must test for null before reading the row.
    return nullptr;
}

// Compares each row with the one before it. Equal numbers fail too: 206, 207, 207 gives false,
// while 310 followed by 312 passes.
constexpr bool rowsRiseByNumber()
{
    // Starts at the second row, since the first has no predecessor and i - 1 would wrap below
    // zero.
    for (std::size_t i = 1; i < DefaultRows.size(); ++i)
        if (DefaultRows[i - 1].number >= DefaultRows[i].number)
            return false;
    return true;
}
// Rows are compared only with each other, not with the enumerators: a new name without a row still
// compiles, and its lookup gives null.
static_assert(rowsRiseByNumber(), "one row per number, in the order of the numbers");

}
