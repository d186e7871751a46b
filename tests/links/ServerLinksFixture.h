/*
 * Runs the hub's outgoing server links against real loopback sockets while the test keeps control
 * of time and passes. A test opens a Peer, inserts a row with its port through addServer, calls
 * start and then steps with pass or connectLink. What the links report comes back through signals
 * and callbacks into lines, statuses and records, which the test reads between passes. Sockets
 * need the Qt event loop, so the waiting helpers spin it until a condition holds or WaitMs runs
 * out, while the manual clock moves when it is told to.
 */
#pragma once

#include "base/Clock.h"
#include "base/GridColour.h"
#include "base/HubTicks.h"
#include "base/OperatorInterface.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "config/ConfigRecordsets.h"
#include "config/GridLayouts.h"
#include "links/LinkCounts.h"
#include "links/OutputLinkTable.h"
#include "links/RecordIntake.h"
#include "links/ServerLinkTable.h"
#include "links/ServerLinks.h"
#include "log/LogChannels.h"
#include "operator/LinkStatusDisplay.h"
#include "util/ConfigFixture.h"
#include "util/ConfigRecorder.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>

// Milliseconds of real time for one wait on a socket; the manual clock has no part in it.
constexpr int WaitMs = 5000;

// Frames written with '<' for STX and '>' for ETX.
inline QByteArray framed(const char *text)
{
    // "<H>" becomes the bytes 02 48 03. The marks are replaced wherever they stand, so a payload
    // cannot hold a literal '<' or '>', and the text ends at its first NUL.
    QByteArray bytes(text);
    bytes.replace('<', '\x02').replace('>', '\x03');
    return bytes;
}

// STX, one code byte, ETX. None of the bytes is NUL, so building from the bare literal keeps all
// three.
inline const QByteArray AckBytes = QByteArray("\x02\x06\x03");
inline const QByteArray RejectBytes = QByteArray("\x02\x0F\x03");

// A ZENT server on loopback: it listens, the hub connects to it.
class Peer final : public QObject
{
public:
    // Port 0 lets the system pick a free port, which port() then tells; a given number puts a peer
    // on a port already known to the hub. If listening fails, qFatal ends the run.
    explicit Peer(const QString &address = QStringLiteral("127.0.0.1"), quint16 port = 0)
    {
        if (!m_server.listen(QHostAddress(address), port))
            qFatal("the peer cannot listen on %s", qPrintable(address));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // The loop empties the pending queue, so connections that came in together are all
            // recorded, in order of arrival.
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                m_clients.append(client);
                connect(
                    client, &QIODevice::readyRead, this, [this, client] { m_received[client] += client->readAll(); });
            }
        });
    }

    // Gives 0 once stopListening has closed the server, so a test that needs the number afterwards
    // must fetch it before.
    quint16 port() const { return m_server.serverPort(); }
    QString portText() const { return QString::number(port()); }
    // Ends the listening alone; connections already accepted stay open.
    void stopListening() { m_server.close(); }

    bool waitForClients(int count)
    {
        // Counts connections since construction. Closed ones stay in the list, so waiting for a
        // reconnect means asking for one more than before.
        return QTest::qWaitFor([&] { return m_clients.size() >= count; }, WaitMs);
    }
    // k follows the order of arrival from 0 and must not be negative. Past the end, or when the
    // socket object is gone, the result is null.
    QTcpSocket *client(int k = 0) const { return k < m_clients.size() ? m_clients.at(k).data() : nullptr; }
    int clientCount() const { return int(m_clients.size()); }
    QTcpSocket *last() const { return m_clients.isEmpty() ? nullptr : m_clients.last().data(); }

    // What the hub has sent on the newest connection.
    QByteArray received() const { return m_clients.isEmpty() ? QByteArray() : m_received.value(last()); }
    bool waitForReceived(qsizetype bytes)
    {
        // The size is read afresh on each poll from whichever connection is newest, so a reconnect
        // during the wait starts again from that connection's own bytes.
        return QTest::qWaitFor([&] { return received().size() >= bytes; }, WaitMs);
    }
    void clearReceived() { m_received.remove(last()); }

    void send(const QByteArray &bytes)
    {
        // Needs an accepted connection, as last() is used without a check; wait with
        // waitForClients first.
        last()->write(bytes);
        // Starts the write now instead of at the next turn of the event loop.
        last()->flush();
    }
    // Waits until the hub has closed the newest connection.
    bool waitForHubClose()
    {
        // Taken once, so a reconnect during the wait does not shift the check to another socket.
        // Without a connection the answer is false at once.
        QTcpSocket *socket = last();
        return socket && QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::UnconnectedState; }, WaitMs);
    }

private:
    QTcpServer m_server;
    // The sockets belong to the server; QPointer turns null if one is deleted.
    QList<QPointer<QTcpSocket>> m_clients;
    QMap<QTcpSocket *, QByteArray> m_received;
};

// The server links over a real configuration file, with every part they talk
// to, the manual clock and a recorder for error events. No system timer runs:
// tests call the pass themselves.
// The records and rule passes of the links, each to what the test sets.
class FunctionIntake final : public RecordIntake
{
public:
    // With no function set a record counts as accepted; otherwise the test's own answer is passed
    // on.
    bool acceptRecord(int link, const QString &record) override { return !accept || accept(link, record); }
    bool takesQuietly() const override { return quiet; }
    void rulePass() override
    {
        // Calling an empty std::function throws, so a test without a pass gets a no-op.
        if (pass)
            pass();
    }

    std::function<bool(int link, const QString &record)> accept;
    std::function<void()> pass;
    // As the rules with room: the links answer before they write the lines.
    bool quiet = true;
};

class LinksFixture
{
public:
    // Members are built in the order of their declaration below, not of this list. A part must
    // therefore be declared after those it is given: recordsets after errors and layouts, links
    // after the rest of the hub's parts.
    LinksFixture()
        : clock(QDateTime(QDate(2024, 6, 3), QTime(10, 0, 0)))
        , config(file.directory())
        , logs(clock, config)
        , layouts(config)
        , recordsets(config, errors, layouts)
        , status(clock, recordsets, table, outputs, layouts, operatorInterface)
        , links(clock, recordsets, table, logs, status, errors, layouts, intake,
              [this](int link, qint64 readNs) {
                  // Looked up at the time of the call, so a test may set it after construction.
                  if (acknowledged)
                      acknowledged(link, readNs);
              })
    {
        operatorInterface.setQuiet(true);
        countLinksFrom(recordsets, table, outputs);
        QString why;
        if (!ConfigFileCreator::create(file.path(), &why))
            qFatal("cannot create the configuration file: %s", qPrintable(why));
        // The time takes 8 characters and the gap 2, so "10:00:00  System: x" is kept as "System:
        // x".
        QObject::connect(&logs.servers(), &LogChannel::lineQueued, &logs, [this](const QString &line) {
            // "HH:mm:ss  " before the message.
            lines.append(line.mid(10));
        });
        QObject::connect(&status, &LinkStatusDisplay::statusShown, &logs,
            [this](qint16 table, qint16 row, const QString &text, ColourCode) {
                // Rows of other tables would mix with the servers under the same row number.
                if (table != LinkStatusDisplay::Servers)
                    return;
                QStringList &history = statuses[row];
                // Drops blanks and immediate repeats: A, A, B, A is kept as A, B, A.
                if (!text.isEmpty() && (history.isEmpty() || history.last() != text))
                    history.append(text);
            });
        // A test that sets its own accept replaces this one, and records then stays empty unless
        // the new function fills it.
        intake.accept = [this](int link, const QString &record) {
            records.append({ link, record });
            return true;
        };
        // Hooks the same pass into the system tick, for tests that drive ticks instead of calling
        // pass().
        ticks.system.fill(SystemStep::UpdateServerClients, [this] { links.updateServerClients(); });
    }

    bool addServer(const QString &description, const QString &active, const QString &port,
        const QString &address = QStringLiteral("127.0.0.1"), int noPair1 = 30)
    {
        // Active and port are passed as text, so a test can store values that are not valid.
        return file.exec(QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1, "
                                        "NoEvents, EmailPeriod, ShellPeriod, EmailEnabled, ShellEnabled) "
                                        "VALUES (?, ?, ?, ?, 'y', ?, 3, 600, 300, 'Y', 'n')"),
            { description, active, address, port, noPair1 });
    }
    bool setColumn(const QString &description, const QString &column, const QVariant &value)
    {
        // A column name cannot be bound as a parameter, so it is joined into the statement; the
        // value and the description are bound.
        return file.exec(
            QStringLiteral("UPDATE ZENTServer SET ") + column + QStringLiteral(" = ? WHERE Description = ?"),
            { value, description });
    }

    // The start-up sequence of the server links.
    void start()
    {
        // The order matters: the database must be open before the recordset, and the recordset
        // before the load that follows it.
        if (config.openConfigDatabase() != ConfigState::Open)
            qFatal("the configuration file did not open");
        recordsets.openServersRecordset(LockMode::ReadOnly);
        status.layoutServerStatusGrid();
        links.loadServerClients();
        links.checkServerPostUpdate();
    }
    // The servers grid opened for editing, and its commit.
    void openForEdit() { recordsets.openServersRecordset(LockMode::Optimistic); }
    void commit()
    {
        // The recordset is read-only again, as start left it, before the links are told of the
        // change.
        recordsets.openServersRecordset(LockMode::ReadOnly);
        links.updateAfterCommit();
    }

    void pass() { links.updateServerClients(); }
    // Runs passes (a second apart) until link i is connected and reported.
    bool connectLink(int i, int passes = 20)
    {
        // The link state is read right after a pass, so a socket that connects during the wait
        // below is noticed in the next round. Each round without success moves the clock one
        // second, so a false result has cost `passes` seconds.
        for (int k = 0; k < passes; ++k) {
            pass();
            if (table.at(i).LinkState == ServerLinkState::Connected)
                return true;
            const HubSocket &socket = links.wskServers().at(i);
            // Running out of time here is not a failure by itself; the next pass decides what to
            // do with the socket.
            static_cast<void>(QTest::qWaitFor(
                [&] {
                    return socket.state() != HubSocket::SocketState::Connecting
                        && socket.state() != HubSocket::SocketState::ResolvingHost;
                },
                WaitMs));
            QCoreApplication::processEvents();
            clock.advanceSeconds(1);
        }
        return false;
    }
    // Lets queued socket events run until `done` holds.
    template <typename Done> bool waitFor(Done done) { return QTest::qWaitFor(done, WaitMs); }

    int linesWith(const QString &start) const
    {
        // Compares from the start of the message, as the time was already cut off.
        int count = 0;
        for (const QString &line : lines)
            count += line.startsWith(start) ? 1 : 0;
        return count;
    }
    qsizetype indexOfLine(const QString &start) const
    {
        // Finds the first match. Comparing two results shows which line was written earlier, after
        // checking that neither is -1.
        for (qsizetype k = 0; k < lines.size(); ++k) {
            if (lines.at(k).startsWith(start))
                return k;
        }
        return -1;
    }
    // Link i stands in grid row i + 1, and its status text in column 2.
    QString statusText(int i) { return status.serverStatus().text(i + 1, 2); }

    ConfigFixture file;
    ManualClock clock;
    HeadlessOperator operatorInterface;
    ConfigRecorder errors;
    ConfigDatabase config;
    LogChannels logs;
    ServerLinkTable table;
    OutputLinkTable outputs;
    GridLayouts layouts;
    ConfigRecordsets recordsets;
    LinkStatusDisplay status;
    HubTicks ticks;
    FunctionIntake intake;
    // What a test hears of each acknowledgement written.
    std::function<void(int link, qint64 readNs)> acknowledged;
    ServerLinks links;

    QStringList lines;
    QMap<int, QStringList> statuses;
    QList<QPair<int, QString>> records;
};
