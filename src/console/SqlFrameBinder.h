#pragma once

class QWidget;
class SqlStore;
class StoredPackets;

// Binds the SQL frame (location, catalog, enabled tick, state label, Update) and
// the packet counter box of the window to the store's state.
void bindSqlFrame(QWidget &window, SqlStore &store, StoredPackets &packets);
