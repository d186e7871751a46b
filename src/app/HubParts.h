#pragma once

#include <memory>

class Clock;
class ConfigDatabase;
class ConfigRecordsets;
class EmailPolicy;
class EmailSender;
class ErrorEvents;
class GridEditing;
class GridLayouts;
class InfoBox;
class LinkStatusDisplay;
class LogChannels;
class OperatorInterface;
class OutputLinkTable;
class OutputLinks;
class PairingGridModel;
class ParameterReRead;
class ProcessCodeLookUp;
class RuleEngine;
class RuleNotificationPolicy;
class ServerLinkTable;
class ServerLinks;
class SettingsPages;
class ShellCommand;
class ShellPolicy;
class SqlStore;
class StatusCounters;
class StatusServer;
class StoredPackets;
class SystemTimers;

// The parts the hub is built from, named once: the app's own wiring (the
// headless close, the service notifier) and the tests look at them; the window
// gets ConsoleParts. The hub owns them; this only points.
struct HubParts
{
    const Clock &clock;
    OperatorInterface &operatorInterface;
    ConfigDatabase &config;
    LogChannels &logs;
    ErrorEvents &errors;
    InfoBox &infoBox;
    SystemTimers &timers;
    SqlStore &sqlStore;
    StoredPackets &storedPackets;
    ServerLinkTable &serverLinks;
    // frmServerSockets.
    ServerLinks &serverSockets;
    OutputLinkTable &outputLinks;
    OutputLinks &outputSockets;
    GridLayouts &gridLayouts;
    ConfigRecordsets &recordsets;
    SettingsPages &settingsPages;
    GridEditing &gridEditing;
    LinkStatusDisplay &linkStatus;
    ProcessCodeLookUp &processCodes;
    ShellCommand &shellCommand;
    ShellPolicy &shellPolicy;
    EmailPolicy &emailPolicy;
    // Where the rule engine hands its notifications.
    RuleNotificationPolicy &ruleNotifications;
    EmailSender &email;
    RuleEngine &rules;
    PairingGridModel &pairingGrid;
    // ReReadStartUp.
    ParameterReRead &parameterReRead;
    const StatusCounters &statusCounters;
    // The HTTP status endpoint; null while it is off or could not listen.
    const std::unique_ptr<StatusServer> &statusServer;
};
