-- ZENTHub store tables for SQL Server. The hub never creates or alters them.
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
-- Run in the catalog named by SQLCatalog (default ZENTHub). The hub logs in with
-- integrated authentication as the account it runs under; that login needs
-- SELECT and INSERT on both tables:
--   GRANT SELECT, INSERT ON ZENT000Data TO [REALM\hubaccount];
--   GRANT SELECT, INSERT ON ZENTNotifications TO [REALM\hubaccount];

CREATE TABLE ZENT000Data (
    PacketID INT NOT NULL,
    DateSaved DATETIME,
    SentTime DATETIME,
    ProcessCode SMALLINT,
    Field00 NVARCHAR(255),
    Field01 NVARCHAR(255),
    Field02 NVARCHAR(255),
    Field03 NVARCHAR(255),
    Field04 NVARCHAR(255),
    Field05 NVARCHAR(255),
    Field06 NVARCHAR(255),
    Field07 NVARCHAR(255),
    Field08 NVARCHAR(255),
    Field09 NVARCHAR(255),
    Field10 NVARCHAR(255),
    Field11 NVARCHAR(255),
    Field12 NVARCHAR(255),
    Field13 NVARCHAR(255),
    Field14 NVARCHAR(255),
    Field15 NVARCHAR(255),
    Field16 NVARCHAR(255),
    Field17 NVARCHAR(255),
    Field18 NVARCHAR(255),
    Field19 NVARCHAR(255)
);
GO
CREATE INDEX ZENT000Data_PacketID ON ZENT000Data (PacketID);
GO

-- ZENTNotifications: one row per rule notification, columns named.
CREATE TABLE ZENTNotifications (
    PacketID INT NOT NULL,
    DateSaved DATETIME,
    Site NVARCHAR(100),
    Notify NVARCHAR(1000)
);
GO
