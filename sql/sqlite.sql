-- ZENTHub store tables for SQLite. The hub never creates or alters them.
--
-- ZENT000Data: the hub writes by position, not by name. Columns 1 to 4 take
-- PacketID, the time of storing, SentTime and ProcessCode; every further column
-- takes the next "|"-separated field of the packet's record (Field00 is the
-- record's first field, Field05 its source and flags, Field08 the job reference).
-- Columns may be added, dropped or resized: the hub reads them at every connect.
-- Text longer than a character column is cut to its size; a date column takes
-- a field that reads as a date and time.
-- No further columns (an identity, say) may follow the fields: each would take one.
--
-- Create the file with: sqlite3 store.db < sql/sqlite.sql. The hub opens an
-- existing file only (SQLServerLoc is its path) and never creates one.

CREATE TABLE ZENT000Data (
    PacketID INTEGER NOT NULL,
    DateSaved DATETIME,
    SentTime DATETIME,
    ProcessCode SMALLINT,
    Field00 VARCHAR(255),
    Field01 VARCHAR(255),
    Field02 VARCHAR(255),
    Field03 VARCHAR(255),
    Field04 VARCHAR(255),
    Field05 VARCHAR(255),
    Field06 VARCHAR(255),
    Field07 VARCHAR(255),
    Field08 VARCHAR(255),
    Field09 VARCHAR(255),
    Field10 VARCHAR(255),
    Field11 VARCHAR(255),
    Field12 VARCHAR(255),
    Field13 VARCHAR(255),
    Field14 VARCHAR(255),
    Field15 VARCHAR(255),
    Field16 VARCHAR(255),
    Field17 VARCHAR(255),
    Field18 VARCHAR(255),
    Field19 VARCHAR(255)
);
CREATE INDEX ZENT000Data_PacketID ON ZENT000Data (PacketID);

-- ZENTNotifications: one row per rule notification, columns named.
CREATE TABLE ZENTNotifications (
    PacketID INTEGER NOT NULL,
    DateSaved DATETIME,
    Site VARCHAR(100),
    Notify VARCHAR(1000)
);
