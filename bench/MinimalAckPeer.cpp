// The smallest acknowledging peer the toolkit makes: one QTcpSocket per link,
// connected to a server port as the hub connects, answering every STX..ETX
// frame with STX ACK ETX (TCP_NODELAY, as the hub) and doing nothing else. bench/load.sh puts it under
// the same load as the hub, so the hub's acknowledgement round trip can be set
// against what the event loop and the loopback cost on their own.
// Usage: MinimalAckPeer --links N --port P [--address A] [--seconds S] [--stay]
// Link i connects to P + i. It ends once every link has been connected and
// closed again, or after S seconds (default 600), whichever comes first; with
// --stay only after S seconds or on a signal, so a caller can still read its
// CPU time once the load has ended.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr char Stx = '\x02';
constexpr char Etx = '\x03';
constexpr int RetryMs = 200;

class Link final : public QObject
{
public:
    Link(const QHostAddress &address, quint16 port, std::function<void()> closed)
        : m_address(address)
        , m_port(port)
        , m_closed(std::move(closed))
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, &Link::answer);
        connect(&m_socket, &QTcpSocket::connected, this, [this] {
            m_wasConnected = true;
            // As the hub's links: no reply waits for the server's delayed ACK.
            m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        });
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
            m_done = m_wasConnected;
            m_closed();
        });
        // Until the simulator listens, try again.
        connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
            if (!m_wasConnected)
                QTimer::singleShot(RetryMs, this, &Link::open);
        });
    }

    ~Link() override
    {
        // No more events of a socket that is going away.
        m_socket.disconnect();
        m_socket.abort();
    }

    void open()
    {
        m_socket.abort();
        m_socket.connectToHost(m_address, m_port);
    }

    bool done() const { return m_done; }

private:
    void answer()
    {
        static const QByteArray reply = QByteArrayLiteral("\x02\x06\x03");
        for (const char byte : m_socket.readAll()) {
            if (byte == Stx)
                m_inFrame = true;
            else if (byte == Etx && m_inFrame) {
                m_inFrame = false;
                m_socket.write(reply);
            }
        }
    }

    const QHostAddress m_address;
    const quint16 m_port;
    const std::function<void()> m_closed;
    QTcpSocket m_socket;
    bool m_inFrame = false;
    bool m_wasConnected = false;
    bool m_done = false;
};

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption links(QStringLiteral("links"), QStringLiteral("Number of links."), QStringLiteral("n"),
                                   QStringLiteral("1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port of the first server."), QStringLiteral("p"),
                                  QStringLiteral("17001"));
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("Loopback address of the servers."),
                                     QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Longest run in seconds."),
                                     QStringLiteral("s"), QStringLiteral("600"));
    const QCommandLineOption stay(QStringLiteral("stay"), QStringLiteral("Keep running after the links close."));
    parser.addOptions({links, port, address, seconds, stay});
    parser.process(app);

    const int count = parser.value(links).toInt();
    const int first = parser.value(port).toInt();
    const QHostAddress host(parser.value(address));
    const int limit = parser.value(seconds).toInt();
    const bool stays = parser.isSet(stay);
    if (count < 1 || count > 51 || first < 1 || first + count - 1 > 65535 || !host.isLoopback() || limit < 1) {
        std::fputs("MinimalAckPeer: needs 1 to 51 links, ports within 65535, a loopback address and a positive time\n",
                   stderr);
        return 2;
    }

    std::vector<std::unique_ptr<Link>> peers;
    for (int i = 0; i < count; ++i) {
        auto link = std::make_unique<Link>(host, quint16(first + i), [&peers, stays] {
            if (stays)
                return;
            for (const auto &peer : peers)
                if (!peer->done())
                    return;
            QCoreApplication::quit();
        });
        link->open();
        peers.push_back(std::move(link));
    }
    QTimer::singleShot(limit * 1000, &app, &QCoreApplication::quit);
    const int status = QCoreApplication::exec();
    peers.clear();
    return status;
}
