#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Clock;
class EmailSender;
class ErrorEvents;
class LinkStatusDisplay;
class LogChannels;
class OutputLinkTable;
class OutputLinks;
class RuleEngine;
class ServerLinkTable;
class ServerLinks;
class ShellCommand;
class SqlStore;
class StatusCounters;
class StoredPackets;

// The parts of the hub the status endpoint reads; the hub hands them over.
struct StatusSources
{
    const Clock &clock;
    ServerLinkTable &serverLinks;
    ServerLinks &serverSockets;
    OutputLinkTable &outputLinks;
    OutputLinks &outputSockets;
    LinkStatusDisplay &linkStatus;
    const RuleEngine &rules;
    SqlStore &store;
    StoredPackets &packets;
    EmailSender &email;
    ShellCommand &shell;
    LogChannels &logs;
    const StatusCounters &counters;
    // Empty while the hub runs its loop after start-up, else why not
    // ("starting", "shutting down").
    std::function<QString()> notRunning;
};

// The facts the endpoint serves, gathered from the hub when asked: links,
// outputs, the array, store, e-mail and shell, health and readiness, and the
// metrics text. Link names, states and counters only: a status text that
// carries a record (the intake's job reference, an output's "Sending" line)
// and the detail lines of System lines are left out.
class StatusFacts
{
public:
    struct LinkRow
    {
        int index = 0;
        QString name;
        bool active = false;
        int socketState = 0;
        QString socketStateName;
        QString lastUpdate;
        QString status;
        unsigned colour = 0; // GridColour form
        bool connected = false;
        // What the row's colour on the status page says: "connected",
        // "listening" (an output without a client), "trying", "closed" (not
        // active) or "failed".
        QString linkState;
    };
    struct Health
    {
        bool ok = false;
        QStringList reasons;
    };

    explicit StatusFacts(const StatusSources &sources, const QDateTime &startTime);

    const StatusSources &sources() const { return m_sources; }
    QDateTime startTime() const { return m_startTime; }

    QList<LinkRow> serverRows() const;
    QList<LinkRow> outputRows() const;
    int arrayWaiting() const;
    int arrayCapacity() const;
    Health health() const;
    Health readiness() const;
    // What the page's headline names as not working, in words for people
    // ("1 of 4 server links down", "store not connected"); empty when all is well.
    QStringList degraded() const;
    QByteArray metrics() const;

    // A System line as the endpoint may show it: its first two lines (the
    // event's function and description) without the detail lines, an SQL
    // error line without its bound values, and a store's failure line
    // without the database's text.
    static QString servedSystemLine(const QString &line);
    // A colour of the grids as "#rrggbb".
    static QString htmlColour(unsigned colour);

private:
    const StatusSources m_sources;
    QDateTime m_startTime;
};
