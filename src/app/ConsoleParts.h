#pragma once

class ConfigRecordsets;
class EmailSender;
class GridEditing;
class GridLayouts;
class InfoBox;
class LinkStatusDisplay;
class LogChannels;
class PairingGridModel;
class ProcessCodeLookUp;
class SettingsPages;
class ShellCommand;
class ShellPolicy;
class SqlStore;
class StoredPackets;
class SystemTimers;

// What the window shows and binds, and nothing else: the hub makes it once.
// The hub owns the parts; this only points.
struct ConsoleParts
{
    InfoBox &infoBox;
    LogChannels &logs;
    // The pause button of the configuration page.
    SystemTimers &timers;
    ConfigRecordsets &recordsets;
    GridLayouts &gridLayouts;
    GridEditing &gridEditing;
    LinkStatusDisplay &linkStatus;
    ProcessCodeLookUp &processCodes;
    SettingsPages &settingsPages;
    PairingGridModel &pairingGrid;
    SqlStore &sqlStore;
    StoredPackets &storedPackets;
    ShellCommand &shellCommand;
    ShellPolicy &shellPolicy;
    EmailSender &email;
};
