-- ZENTHub store tables for PostgreSQL. The hub never creates or alters them.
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
-- Names are unquoted, so PostgreSQL folds them to lower case, as the hub's
-- statements expect. The hub connects as the operating-system user (or PGUSER);
-- that role needs SELECT and INSERT on both tables:
--   GRANT SELECT, INSERT ON ZENT000Data, ZENTNotifications TO hubuser;

CREATE TABLE ZENT000Data (
    PacketID integer NOT NULL,
    DateSaved timestamp(0) without time zone,
    SentTime timestamp(0) without time zone,
    ProcessCode smallint,
    Field00 varchar(255),
    Field01 varchar(255),
    Field02 varchar(255),
    Field03 varchar(255),
    Field04 varchar(255),
    Field05 varchar(255),
    Field06 varchar(255),
    Field07 varchar(255),
    Field08 varchar(255),
    Field09 varchar(255),
    Field10 varchar(255),
    Field11 varchar(255),
    Field12 varchar(255),
    Field13 varchar(255),
    Field14 varchar(255),
    Field15 varchar(255),
    Field16 varchar(255),
    Field17 varchar(255),
    Field18 varchar(255),
    Field19 varchar(255)
);
CREATE INDEX ZENT000Data_PacketID ON ZENT000Data (PacketID);

-- ZENTNotifications: one row per rule notification, columns named.
CREATE TABLE ZENTNotifications (
    PacketID integer NOT NULL,
    DateSaved timestamp(0) without time zone,
    Site varchar(100),
    Notify varchar(1000)
);
