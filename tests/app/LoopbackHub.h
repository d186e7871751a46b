#pragma once

// A whole hub over a real configuration file, talking to the test on loopback:
// the test listens as the ZENT servers (the hub connects to them) and connects
// as the dispatch clients of the hub's output ports. The clock is manual; the
// test runs the ticks itself and lets the event loop run only for socket
// traffic. Store, mail server and shell command are the real ones a case asks
// for.

#include "app/Hub.h"
#include "base/Clock.h"
#include "base/OperatorInterface.h"
#include "config/ConfigFileCreator.h"
#include "links/ServerLinksFixture.h"
#include "store/StoreFixture.h"
#include "util/ConfigFixture.h"
#include "util/FlushTurn.h"
#include "util/FreePorts.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <map>
#include <memory>

// A dispatch client of one hub output: what the hub sends it, cut into frames.
class OutputClient
{
public:
    explicit OutputClient(quint16 port)
    {
        QObject::connect(&m_socket, &QIODevice::readyRead, &m_socket, [this] { m_received += m_socket.readAll(); });
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QByteArray received() const { return m_received; }
    // What a client writes back besides its acknowledgements.
    void send(const QByteArray &bytes) { m_socket.write(bytes); }
    // The frames between STX and ETX, the heartbeats left out.
    QList<QByteArray> records() const
    {
        QList<QByteArray> list;
        qsizetype from = 0;
        while ((from = m_received.indexOf('\x02', from)) >= 0) {
            const qsizetype end = m_received.indexOf('\x03', from + 1);
            if (end < 0)
                break;
            const QByteArray frame = m_received.mid(from + 1, end - from - 1);
            if (frame != "H")
                list.append(frame);
            from = end + 1;
        }
        return list;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

struct ServerRow
{
    QString store = QStringLiteral("Y");
    int noPair1 = 2;
    QString emailEnabled = QStringLiteral("N");
    int noEvents = 10;
    int emailPeriod = 600;
    QString shellEnabled = QStringLiteral("N");
    int shellPeriod = 300;
};

class LoopbackHub
{
public:
    static constexpr int NoPair2 = 10;

    LoopbackHub()
        : clock(QDateTime(QDate(2025, 2, 11), QTime(9, 0, 0)))
    {
        operatorInterface.setQuiet(true);
        QString error;
        m_valid = ConfigFileCreator::create(files.path(), &error);
        setKey(QStringLiteral("OutputBindAddress"), QStringLiteral("127.0.0.1"));
        setKey(QStringLiteral("NoPair2"), QString::number(NoPair2));
        // No status endpoint on the fixed default port; a case that wants one sets a port.
        setKey(QStringLiteral("StatusPort"), QStringLiteral("0"));
    }
    ~LoopbackHub()
    {
        if (hub && hub->state() == Hub::State::Running)
            hub->closeIgnoringEmail(QStringLiteral("System: The test is over."));
        clients.clear();
        hub.reset();
    }
    LoopbackHub(const LoopbackHub &) = delete;
    LoopbackHub &operator=(const LoopbackHub &) = delete;

    // ---- the configuration, before start() ----

    // A ZENT server row whose server is a listener of the test's own. Links
    // take their indexes in Description order.
    Peer &addServer(const QString &description, const ServerRow &row = {})
    {
        auto peer = std::make_unique<Peer>();
        m_valid = m_valid
            && files.exec(QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1, "
                                         "NoEvents, EmailPeriod, ShellPeriod, EmailEnabled, ShellEnabled) "
                                         "VALUES (?, 'Y', '127.0.0.1', ?, ?, ?, ?, ?, ?, ?, ?)"),
                { description, peer->portText(), row.store, row.noPair1, row.noEvents, row.emailPeriod, row.shellPeriod,
                    row.emailEnabled, row.shellEnabled });
        return *(m_peers[description] = std::move(peer));
    }
    // A HubOutput row on a port nobody listens on yet.
    void addOutput(const QString &description, bool active)
    {
        const quint16 port = FreePorts::freePort();
        m_outputPorts[description] = port;
        m_valid = m_valid
            && files.exec(QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES (?, ?, ?)"),
                { description, active ? QStringLiteral("Y") : QStringLiteral("N"), QString::number(port) });
    }
    void setKey(const QString &key, const QString &value)
    {
        files.exec(QStringLiteral("DELETE FROM StartUp WHERE Key_Description = ?"), { key });
        m_valid = m_valid
            && files.exec(
                QStringLiteral("INSERT INTO StartUp (Key_Description, Key_Data) VALUES (?, ?)"), { key, value });
    }
    bool setErrorCode(int number, const QString &smtp, const QString &shell, const QString &shellText)
    {
        return files.exec(
            QStringLiteral("UPDATE ErrorCodes SET SMTP = ?, Shell = ?, ShellText = ? WHERE ErrorNumber = ?"),
            { smtp, shell, shellText, number });
    }

    // The SQLite store file of sql/sqlite.sql; made now or (made = false) left
    // missing, for makeSqliteStore() later.
    void useSqliteStore(bool made = true)
    {
        if (made)
            makeSqliteStore();
        useStore(QStringLiteral("SQLite"), storePath(), QString());
    }
    bool makeSqliteStore()
    {
        const QStringList statements = ddlStatements(QStringLiteral("sqlite.sql"));
        bool ok = !statements.isEmpty();
        for (const QString &statement : statements)
            ok = ok && files.exec(statement, {}, QStringLiteral("store.db"));
        return ok;
    }
    void usePostgreSqlStore(const QString &host, const QString &database)
    {
        StoreProbe pg(SqlEngine::PostgreSql, host, database);
        pg.exec(QStringLiteral("DROP TABLE IF EXISTS ZENT000Data"));
        pg.exec(QStringLiteral("DROP TABLE IF EXISTS ZENTNotifications"));
        m_valid = m_valid && pg.execAll(ddlStatements(QStringLiteral("postgresql.sql")));
        m_pgHost = host;
        m_pgDatabase = database;
        useStore(QStringLiteral("PostgreSQL"), host, database);
    }
    void useMailServer(int port)
    {
        setKey(QStringLiteral("EnableEmail"), QStringLiteral("True"));
        setKey(QStringLiteral("MailServer"), QStringLiteral("127.0.0.1"));
        setKey(QStringLiteral("EmailPort"), QString::number(port));
        setKey(QStringLiteral("EmailFrom"), QStringLiteral("hub@depot.test"));
        setKey(QStringLiteral("EmailOut"), QStringLiteral("duty@depot.test"));
    }

    // ---- the run ----

    // Starts the hub, connects every server link and opens every active
    // output port; time 0 of at() is the moment after.
    bool start()
    {
        if (!m_valid)
            return false;
        hub = std::make_unique<Hub>(clock, operatorInterface, files.directory());
        if (!hub->startUp())
            return false;
        // One tick, one whole pass: slices are a matter of the rule tests.
        hub->parts().rules.setSliceBudget([](int, int) { return false; });
        const int servers = hub->parts().serverLinks.servedCount();
        // The first tick also opens the output ports.
        for (int k = 0; k < 20 && (k == 0 || !allConnected(servers)); ++k) {
            clock.advanceSeconds(1);
            hub->parts().timers.systemTick();
            static_cast<void>(
                QTest::qWaitFor([&] { return allConnected(servers) || !anyConnecting(servers); }, WaitMs));
        }
        if (!allConnected(servers))
            return false;
        for (auto &[name, peer] : m_peers) {
            if (!peer->waitForClients(1))
                return false;
        }
        m_origin = clock.now();
        return true;
    }

    // A client on the output's port; null when the hub did not take it.
    OutputClient *connectOutput(const QString &description)
    {
        const int index = outputIndex(description);
        auto client = std::make_unique<OutputClient>(m_outputPorts.at(description));
        HubSocket &socket = hub->parts().outputSockets.sockets().at(index);
        if (!QTest::qWaitFor(
                [&] { return client->isConnected() && socket.state() == HubSocket::SocketState::Connected; }, WaitMs))
            return nullptr;
        return (clients[description] = std::move(client)).get();
    }

    // The server sends one record; back once the hub has acknowledged it.
    bool deliver(const QString &server, const QByteArray &record)
    {
        Peer &peer = *m_peers.at(server);
        const qsizetype acks = peer.received().count(AckBytes);
        peer.send('\x02' + record + '\x03');
        return QTest::qWaitFor([&] { return peer.received().count(AckBytes) > acks; }, WaitMs);
    }

    // Seconds after the start.
    void at(int seconds) { clock.set(m_origin.addSecs(seconds)); }
    QDateTime time(int seconds) const { return m_origin.addSecs(seconds); }
    static QString text(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }
    // One tick of the main window's rules timer.
    void rulesTick() { hub->parts().timers.rulesTick(); }
    // Lets socket traffic run: loopback bytes are there by the second turn.
    static void settle()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    int waiting() const
    {
        int n = 0;
        for (int s = 0; s < hub->parts().rules.noPairArray().slotCount(); ++s)
            n += hub->parts().rules.noPairArray()[s].InUse ? 1 : 0;
        return n;
    }
    int serverIndex(const QString &description) const
    {
        for (int i = 0; i < hub->parts().serverLinks.servedCount(); ++i)
            if (hub->parts().serverLinks.at(i).Description == description)
                return i;
        return -1;
    }
    int outputIndex(const QString &description) const
    {
        for (int i = 0; i < hub->parts().outputLinks.servedCount(); ++i)
            if (hub->parts().outputLinks.at(i).Description == description)
                return i;
        return -1;
    }
    Peer &peer(const QString &server) { return *m_peers.at(server); }

    // The channel's lines, oldest first, without their "HH:mm:ss  " prefix.
    static QStringList messages(const LogChannel &channel)
    {
        flushTurn();
        QStringList list;
        const QStringList lines = channel.lines();
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            list.append(it->mid(10));
        return list;
    }
    QStringList outputsLines() const { return messages(hub->parts().logs.outputs()); }
    QStringList systemLines() const { return messages(hub->parts().logs.system()); }

    QString storePath() const { return files.path(QStringLiteral("store.db")); }
    std::unique_ptr<StoreProbe> probe() const
    {
        if (!m_pgHost.isEmpty())
            return std::make_unique<StoreProbe>(SqlEngine::PostgreSql, m_pgHost, m_pgDatabase);
        return std::make_unique<StoreProbe>(SqlEngine::Sqlite, storePath(), QString());
    }
    QList<QStringList> storedPackets() const
    {
        return probe()->rows(
            QStringLiteral("SELECT PacketID, ProcessCode, SentTime, Field05, Field08, Field09 FROM ZENT000Data "
                           "ORDER BY PacketID"));
    }
    QList<QStringList> storedNotifications() const
    {
        return probe()->rows(QStringLiteral("SELECT PacketID, Site, Notify FROM ZENTNotifications ORDER BY PacketID"));
    }

    ConfigFixture files;
    ManualClock clock;
    HeadlessOperator operatorInterface;
    std::unique_ptr<Hub> hub;
    std::map<QString, std::unique_ptr<OutputClient>> clients;

private:
    void useStore(const QString &driver, const QString &location, const QString &catalog)
    {
        setKey(QStringLiteral("SQLDriver"), driver);
        setKey(QStringLiteral("SQLServerLoc"), location);
        setKey(QStringLiteral("SQLCatalog"), catalog);
        setKey(QStringLiteral("SQLEnabled"), QStringLiteral("True"));
    }
    bool allConnected(int servers) const
    {
        for (int i = 0; i < servers; ++i)
            if (hub->parts().serverLinks.at(i).LinkState != ServerLinkState::Connected)
                return false;
        return true;
    }
    bool anyConnecting(int servers)
    {
        for (int i = 0; i < servers; ++i) {
            const HubSocket::SocketState state = hub->parts().serverSockets.wskServers().at(i).state();
            if (state == HubSocket::SocketState::Connecting || state == HubSocket::SocketState::ResolvingHost)
                return true;
        }
        return false;
    }

    std::map<QString, std::unique_ptr<Peer>> m_peers;
    std::map<QString, quint16> m_outputPorts;
    QDateTime m_origin;
    QString m_pgHost;
    QString m_pgDatabase;
    bool m_valid = false;
};

// A record of the rule set: field 5 the source and flags, field 8 the job.
inline QByteArray zentRecord(const char *flags, const char *job, const QByteArray &tail = "caller 0412")
{
    return QByteArray("2025-02-11|09:00|ANI|0711|L1|") + flags + "|f6|f7|" + job + "|" + tail;
}
