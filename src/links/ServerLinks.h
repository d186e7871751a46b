#pragma once

#include "base/GridColour.h"
#include "base/LoopTurn.h"
#include "links/ServerFraming.h"
#include "links/ServerLinkTable.h"
#include "links/SocketArray.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <vector>

class Clock;
class ConfigRecordsets;
class ErrorSink;
class GridLayouts;
class LinkStatusSink;
class LogChannels;
class RecordIntake;
namespace LinkSteps {
template <typename Links> void connectSocketEvents(SocketArray &sockets, Links *links);
}

// frmServerSockets: the hub's TCP client links to the ZENT servers. It owns the
// sockets (wskServers, element i for link i), supervises them once a second,
// cuts what arrives into records and acknowledges them, brings the links in
// line with the servers table after a load or an edit, and runs a rule pass on
// its own 100 ms timer (tmrWskServers).
//
// Messages go to the Servers channel, statuses to the server status table,
// error events carry the link's Description as source.
class ServerLinks final : public QObject
{
    Q_OBJECT

public:
    // A connected server must be heard from at least once in this time, and a
    // socket may stay in transition this long.
    static constexpr int LivenessSeconds = 60;

    // Called for each acknowledgement written, with the steady-clock time (ns)
    // of the read notification that brought what it answers. A callable, not a
    // signal: the read time is taken only when one is given.
    using Acknowledged = std::function<void(int link, qint64 readNs)>;

    // intake: where every complete record and each tick's rule pass go.
    ServerLinks(const Clock &clock, ConfigRecordsets &recordsets, ServerLinkTable &links, LogChannels &logs,
        LinkStatusSink &status, ErrorSink &errors, GridLayouts &layouts, RecordIntake &intake,
        Acknowledged acknowledged = {}, QObject *parent = nullptr);
    ~ServerLinks() override;

    void initClients();
    void loadServerClients();
    void checkServerPostUpdate();
    void forceUpdate();
    // One supervision pass (the system tick, once a second). Each link is
    // supervised in its own guard; only a failed heartbeat ends the pass.
    void updateServerClients();
    void restartServerSocket(int i);
    // False when the link has a send outstanding: the socket is left alone.
    bool closeServerSocket(int i);
    void closeAllServerSocketsImmediate();
    // Marks the link busy until the send completes; false when the send
    // failed (error event 200, raised here).
    bool sendDataOut(int i, const QByteArray &bytes);
    void clearEventCounters();

    // After a committed edit of the servers table, once the recordset has been
    // reopened read-only: layout, load, force update, post-update check.
    void updateAfterCommit();
    // One tick of tmrWskServers.
    void wskServersTick();
    // The form closes at shut-down: its timer and sockets end.
    void unload();

    SocketArray &wskServers() { return m_sockets; }
    const QTimer &tmrWskServers() const { return m_timer; }

    // What a link has answered since start, for the status endpoint.
    struct Counts
    {
        quint64 rejects = 0;
        quint64 heartbeats = 0;
    };
    const Counts &counts(int i) const { return m_counts.at(std::size_t(i)); }
    static qint64 steadyNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    template <typename Links> friend void LinkSteps::connectSocketEvents(SocketArray &, Links *);
    void onConnected(int i);
    void onClosed(int i);
    void onConnectionRequest(int i, qintptr requestId);
    void onDataArrival(int i);
    void onError(int i, int number, const QString &description);
    void onSendComplete(int i);

    void loadLink(int i, bool reconnectOnChange);
    // The pass's step for link i; false when the pass ends with it.
    bool superviseLink(int i, const QDateTime &now);
    // Field := value when they differ, with its line in the log; true when it changed.
    template <typename Value> bool updateField(int i, Value &field, const Value &value, const QString &name);
    // The pass's handling of a connected socket; false when its heartbeat
    // failed, which ends the pass.
    bool checkConnected(int i, const QDateTime &now);
    // The replies of one arrival (acknowledgement and reject frames), in one write.
    void sendReplies(int i, const QByteArray &replies, int acks);
    // What an arrival does besides deciding and sending its replies (its log
    // line, error events, status, counts), done after the replies of every
    // arrival of the loop turn, in arrival order; and before anything else
    // here writes a line, so the lines keep their order.
    struct Rest
    {
        enum class What : quint8 { Line, Refused, Rejected, Heartbeat, Overflow };
        int link;
        What what;
        QByteArray text; // Line only
    };
    void defer(int i, Rest::What what, QByteArray text = {});
    void finishArrivals();
    void doRest(const Rest &rest);
    // RxBuffer forgotten: half a frame never joins another connection's first record.
    void dropPending(int i);

    HubSocket &socket(int i);
    ServerLink &link(int i) { return m_links.at(i); }
    QString named(int i) const; // "[" i "]  " Description
    void log(const QString &message);
    void status(int i, const QString &text, ColourCode colour);

    const Clock &m_clock;
    ConfigRecordsets &m_recordsets;
    ServerLinkTable &m_links;
    LogChannels &m_logs;
    LinkStatusSink &m_status;
    ErrorSink &m_errors;
    GridLayouts &m_layouts;
    SocketArray m_sockets;
    QTimer m_timer;
    std::array<bool, ServerLinkTable::Size> m_discarding {};
    RecordIntake &m_intake;
    std::vector<Rest> m_rest;
    TurnStep m_restStep { [this] { finishArrivals(); } };
    std::array<Counts, ServerLinkTable::Size> m_counts {};
    Acknowledged m_acknowledged;
    qint64 m_readNs = 0;
};
