#pragma once

#include <QList>
#include <QString>

// Events given to a run from outside, one line each: "SECONDS ACTION [TARGET]",
// seconds from the start of the calls. The simulator acts on drop-server N,
// drop-client N and burst CALLS; other actions (a store or mail outage, say)
// belong to whoever drives the hub and are skipped here. "#" starts a comment.
struct ScheduledEvent final
{
    enum class Action { DropServer, DropClient, Burst };
    qint64 atMs = 0;
    Action action = Action::DropServer;
    int target = 0; // server or client number from 1, or the calls of a burst
};

class SimSchedule final
{
public:
    // False with a reason naming the line when a line cannot be read or a
    // target is out of range.
    static bool parse(const QString &text, int servers, int clients, QList<ScheduledEvent> *events, QString *error);
    static bool read(const QString &path, int servers, int clients, QList<ScheduledEvent> *events, QString *error);
};
