#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// What one run of the simulator does, from its command line.
struct SimOptions final
{
    QHostAddress address{QHostAddress::LocalHost};
    // Two machines in test namespaces: the servers listen on one address, the
    // clients connect to another (the pair's virtual address); null: `address`.
    QHostAddress listenAddress;
    QHostAddress connectAddress;
    bool failover = false; // the run crosses a switch between hubs (SwitchWatch)
    int servers = 3;
    quint16 serverPort = 17001; // first listening port; server i listens on serverPort + i
    int clients = 2;
    quint16 outputPort = 17101; // first output port of the hub; client j connects to outputPort + j
    double rate = 1.0;          // calls per second
    double duration = 30.0;     // seconds of calls
    int maxCalls = 0;           // 0: no limit besides the duration
    int bunch = 1;              // calls made at the same moment, bunch / rate seconds apart
    int delayT = 0;             // ms after the call starts, per source
    int delayC = 100;
    int delayR = 200;
    int jitter = 50;            // ms, uniform, added to each delay
    double loss = 0.0;          // share of records of any source lost
    double dropR = 0.2;         // share of calls whose R is lost
    double lateR = 0.0;         // share of calls whose R comes after the C's NoPair1
    double duplicates = 0.0;    // share of records sent twice
    double unpaired = 0.1;      // share of calls with Paired "N"
    double tDisabled = 0.1;     // share of calls with TEnable "N"
    bool cOnly = false;         // each call writes its C alone, on the next server in turn
    QList<int> noPair1{2};      // seconds, per server (the last value repeats)
    int noPair2 = 20;           // seconds
    int heartbeat = 10;         // seconds between heartbeats per server link
    double startWait = 30.0;    // seconds to wait for the hub's connections before calls start
    double drain = -1;          // seconds after the last call; negative: long enough for every forward
    double disconnectEvery = 0; // seconds between random drops of a link or client; 0: none
    quint32 seed = 0;           // 0: from the time
    QString jsonFile;
    QString scheduleFile;       // drops and bursts at given times, besides the random ones
    bool quiet = false;

    enum class Outcome { Run, Help, Error };
    static Outcome parse(const QStringList &arguments, SimOptions *options, QString *message);

    // Why some servers carry no call (not a multiple of three); empty when all do.
    QString serversWarning() const;

    QHostAddress listenOn() const { return listenAddress.isNull() ? address : listenAddress; }
    QHostAddress connectTo() const { return connectAddress.isNull() ? address : connectAddress; }
    quint16 serverPortOf(int server) const { return quint16(serverPort + server); }
    quint16 outputPortOf(int client) const { return quint16(outputPort + client); }
};
