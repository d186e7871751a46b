#pragma once

#include "base/GridColour.h"
#include "links/RepeatedLine.h"
#include "links/SocketArray.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

class Clock;
class ConfigDatabase;
class ConfigRecordsets;
class ErrorSink;
class LinkStatusSink;
class LogChannels;
class OutputLinkTable;
class Recordset;
struct OutputLink;
namespace LinkSteps {
template <typename Links> void connectSocketEvents(SocketArray &sockets, Links *links);
}

// The hub outputs (frmOutputSockets): one listening port per HubOutput row,
// each serving one client at a time, with packets and heartbeats sent to it,
// what it answers, and the supervision pass that notices connections, drops
// silent clients, recycles idle listeners and reopens closed ports.
//
// Socket i of wskOutputs and record i of the OutputLinkTable belong to row i
// of the outputs recordset (Description order); rows after the 21st are not
// served. The supervision pass is the system tick's UpdateOutputClients step;
// the heartbeat timer tmrWskOutputs runs from start() on.
class OutputLinks : public QObject
{
    Q_OBJECT

public:
    static constexpr int HeartbeatSeconds = 30;
    static constexpr int LivenessSeconds = 60;
    // Unsent bytes a port may hold: a client that stops reading cannot grow
    // the hub's memory past this.
    static constexpr qint64 MaxUnsentBytes = 4 * 1024 * 1024;
    static constexpr int TimerMilliseconds = 1000;

    static QString bindAddressKey() { return QStringLiteral("OutputBindAddress"); }

    OutputLinks(const Clock &clock, ConfigDatabase &config, ConfigRecordsets &recordsets, OutputLinkTable &links,
        LogChannels &logs, LinkStatusSink &status, ErrorSink &errors, QObject *parent = nullptr);

    // The heartbeat timer; it runs until stop().
    void start();
    void stop();
    bool isTimerActive() const { return m_timer.isActive(); }

    // Hands bytes already framed (STX, text, ETX in Latin-1) to the port's
    // client. True when they went to a connected client; false when the port
    // has no client or the send failed (error event 100, raised here).
    bool sendDataOutputs(int index, const QByteArray &framed);

    // Prepares records and sockets after OutputCount changed.
    void initOutputClients();
    // Copies the rows into the table; reads OutputBindAddress. Never fails.
    void loadOutputClients();
    // Puts every port in state 6 for the next pass.
    void requestUpdateOutputClients();
    // Applies the Active column; the only place where a port becomes active.
    void checkOuputsPostUpdate();
    // One supervision pass. Each port is supervised in its own guard; only a
    // connected client's failed heartbeat ends the pass.
    void updateOutputClients();
    // Sends the heartbeats that are due.
    void checkWDog();
    // Shut-down: every open socket closed, busy or not.
    void closeAllSocketsImmediate();

    // Opens port i for clients, from its row, unless the outputs are being
    // edited or the row is not active. Throws when the port cannot listen.
    void resetToListen(int index);
    // Closes the port unless a send is outstanding; true when closed.
    bool closeOutputSocket(int index);
    // Handles what the client sent, all of it as one piece.
    void processOutputData(int index);
    void scheduleHeartbeat(int index);
    void sendOutputHeartbeat(int index);

    // The address the ports listen on: OutputBindAddress as last loaded, or
    // the host's own address when that is empty.
    QString bindAddress() const;

    SocketArray &sockets() { return m_sockets; }

signals:
    // The port's status now shows what its client sent.
    void clientDataShown(int index);

private:
    template <typename Links> friend void LinkSteps::connectSocketEvents(SocketArray &, Links *);
    // The socket events of element i.
    void onConnected(int index);
    void onClosed(int index);
    void onConnectionRequest(int index, qintptr requestId);
    void onDataArrival(int index);
    void onError(int index, int number, const QString &description);
    void onSendComplete(int index);

    // The connected client of a port whose send has been outstanding past the
    // liveness limit: dropped with what waits unsent.
    bool abortStalledClient(int index);
    // The pass's step for port i; false when the pass ends with it.
    bool superviseOutput(int i, const QDateTime &now);
    void listenOn(HubSocket &socket, int port, const QString &portText, const QString &description);
    void setSendIdle(OutputLink &link, bool idle);
    // The outputs recordset on row index (first row, then index moves on).
    Recordset &rowOf(int index);
    int served() const;
    void log(const QString &message);
    void status(int index, const QString &text, ColourCode colour);

    const Clock &m_clock;
    ConfigDatabase &m_config;
    ConfigRecordsets &m_recordsets;
    OutputLinkTable &m_links;
    LogChannels &m_logs;
    LinkStatusSink &m_status;
    ErrorSink &m_errors;
    SocketArray m_sockets;
    QTimer m_timer;
    QString m_configuredAddress;
    // "Can not listen" lines of ports that keep failing, by socket.
    RepeatedLine m_listenFailures;
};
