#pragma once

#include "base/GridColour.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

class ErrorSink;

// What the rule engine hands on, one narrow interface for each kind of effect,
// so the engine is built and tested over the array and the clock alone.

// Released packets: one framed packet (STX, record, ETX as Latin-1) to one
// output; true when it was handed to a connected client.
class RuleForward
{
public:
    virtual ~RuleForward() = default;
    virtual bool sendDataOutputs(int outputIndex, const QByteArray &framed) = 0;
};

// The packet numbers and the rows the rules store.
class RuleStore
{
public:
    virtual ~RuleStore() = default;
    virtual qint32 packetCounter() const = 0;
    virtual void setPacketCounter(qint32 counter) = 0;
    // txbPacketID := PacketCounter.
    virtual void showPacketCounter() = 0;
    virtual QString packetIdText() const = 0;
    // The array has run idle: the counter continues from the store.
    virtual void continuePacketID() = 0;
    virtual bool isStoreConnected() const = 0;
    virtual void insertDataRecord(qint32 packetId, const QDateTime &sentTime, qint16 processCode, const QString &record)
        = 0;
    virtual void insertNotificationRecord(qint32 packetId, const QString &site, const QString &notify) = 0;
    // The rows of one slice go in one batch; scopes may nest.
    virtual void beginBatch() = 0;
    virtual void commitBatch() = 0;
    // Rows of the batch wait for its commit, which may still refuse them.
    virtual bool rowsAwaitCommit() const = 0;
};

// The Notifications rows the rules raise by number.
class RuleNotify
{
public:
    virtual ~RuleNotify() = default;
    // The row's NotifyMessage; none when the number has no row.
    virtual std::optional<QString> notifyMessage(int number) = 0;
};

// What the operator sees of the rules: channel lines, log-file lines and the
// link status cells.
class RuleLog
{
public:
    virtual ~RuleLog() = default;
    virtual void logSystem(const QString &message) = 0;
    virtual void logOutputs(const QString &message) = 0;
    virtual void logNotify(const QString &message) = 0;
    virtual void addFileLine(const QString &word, const QString &message) = 0;
    // table: LinkStatusSink::Outputs or Servers.
    virtual void showLinkStatus(qint16 table, qint16 index, const QString &text, ColourCode colour) = 0;
};

struct RuleSinks
{
    RuleForward &forward;
    RuleStore &store;
    RuleNotify &notify;
    RuleLog &log;
    ErrorSink &errors;
};
