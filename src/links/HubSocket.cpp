/*
 * Carries one TCP endpoint as a small state machine that either connects out, or listens and then
 * turns itself into the connection it accepts. Connecting, binding, listening, accepting and
 * closing each begin with startSession(), which drops the old socket and listener and raises the
 * session number. Connected, closed, sendComplete and error events are queued through post() and
 * fall away when that number has moved on, so a handler does not hear from a connection already
 * given up. Arriving bytes collect in m_received and are announced directly from the read signal,
 * under a guard against re-entry. Refused calls throw SocketError, except trySendBytes(), which
 * returns the reason.
 */
#include "links/HubSocket.h"

#include <unistd.h>

#include <utility>

#include <QHostAddress>
#include <QNetworkInterface>

#include "links/SocketError.h"
#include "links/SocketListener.h"

namespace {

// Port 0 passes and leaves the choice to the system. The upper bound keeps the later casts to
// quint16 lossless: 65536 would turn into 0.
void checkPort(int port)
{
    if (port < 0 || port > 65535)
        throw SocketError(QStringLiteral("Invalid port number %1").arg(port));
}

// Empty text means all addresses; other text must be a literal IP address, since setAddress() does
// not resolve host names.
QHostAddress listenAddress(const QString &text)
{
    if (text.isEmpty())
        return QHostAddress(QHostAddress::Any);
    QHostAddress address;
    if (!address.setAddress(text))
        throw SocketError(QStringLiteral("Invalid local address %1").arg(text));
    return address;
}

void closeDescriptor(qintptr descriptor)
{
    ::close(static_cast<int>(descriptor));
}

} // namespace

HubSocket::HubSocket(int index, QObject *parent)
    : QObject(parent)
    , m_index(index)
{
}

// Runs deliver from the event loop, after the present call has returned, and only if the session
// is still the same. An event posted in session 4 is dropped once startSession() has made it 5.
template <typename Deliver> void HubSocket::post(Deliver deliver)
{
    const quint64 session = m_session;
    QMetaObject::invokeMethod(
        this,
        [this, session, deliver = std::move(deliver)] {
            if (session == m_session)
                deliver();
        },
        Qt::QueuedConnection);
}

HubSocket::~HubSocket()
{
    // Ending the session moves untaken requests to the released list. The queued release cannot
    // run on a destroyed object, so the descriptors are closed directly here.
    startSession();
    releaseRequests();
}

void HubSocket::setRemotePort(int port)
{
    checkPort(port);
    m_remotePort = port;
}

// Prefers the port really in use over the configured one: with 0 configured, a listener that was
// given 49200 reports 49200.
int HubSocket::localPort() const
{
    if (m_listener)
        return m_listener->serverPort();
    if (m_socket && m_socket->localPort() != 0)
        return m_socket->localPort();
    return m_localPort;
}

void HubSocket::setLocalPort(int port)
{
    checkPort(port);
    m_localPort = port;
}

// The first IPv4 address of a running interface that is not loopback, in the order the system
// lists them; loopback when there is none.
QString HubSocket::localIP() const
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

void HubSocket::connectToHost(const QString &host, int port)
{
    // The port goes first because it may throw, and the remote host is then left as it was.
    setRemotePort(port);
    setRemoteHost(host);
    connectToHost();
}

void HubSocket::connectToHost()
{
    requireState({SocketState::Closed, SocketState::Error}, "Connect");
    startSession();
    auto *socket = new QTcpSocket(this);
    // A fixed local port has to be bound before connecting. When that fails the new socket is
    // deleted before it becomes m_socket, and the state stays as it was.
    if (m_localPort != 0 && !socket->bind(QHostAddress(QHostAddress::Any), static_cast<quint16>(m_localPort))) {
        const QString reason = socket->errorString();
        delete socket;
        throw SocketError(reason);
    }
    openConnection(socket);
    // Set before the call below, which can report a host lookup at once through onStateChanged();
    // set afterwards, it would overwrite ResolvingHost.
    m_state = SocketState::Connecting;
    m_socket->connectToHost(m_remoteHost, static_cast<quint16>(m_remotePort));
}

// Reserves nothing in the system: port and address are only kept for the next listen(), which is
// where a port already taken shows up.
void HubSocket::bind(int port, const QString &localIp)
{
    requireState({SocketState::Closed, SocketState::Error}, "Bind");
    checkPort(port);
    // Called only for its exception, so a bad address is refused before the present session is
    // ended.
    listenAddress(localIp);
    startSession();
    m_localPort = port;
    m_bindAddress = localIp;
    m_state = SocketState::Open;
}

void HubSocket::listen()
{
    requireState({SocketState::Closed, SocketState::Open, SocketState::Error}, "Listen");
    // Without a bind just before, listen on every address, as a plain listen does.
    const QHostAddress address = listenAddress(m_state == SocketState::Open ? m_bindAddress : QString());
    startSession();
    // A re-listen never carries requests of the previous listening along.
    releaseRequests();
    // A listen that fails below therefore leaves the socket Closed, whatever state it came from.
    m_state = SocketState::Closed;

    auto *listener = new SocketListener(this);
    if (!listener->listen(address, static_cast<quint16>(m_localPort))) {
        const QString reason = listener->errorString();
        delete listener;
        throw SocketError(reason);
    }
    m_listener = listener;
    connect(m_listener, &SocketListener::requestArrived, this, &HubSocket::onRequestArrived);
    connect(m_listener, &QTcpServer::acceptError, this, &HubSocket::onListenerError);
    m_state = SocketState::Listening;
}

// The listening object itself becomes the connection, so its listener is stopped. Closed is
// allowed too, because requests outlive close() until the queued release has run.
void HubSocket::accept(qintptr requestId)
{
    requireState({SocketState::Listening, SocketState::Closed}, "Accept");
    // Taking the descriptor off its list makes this call its owner; left there, it would be closed
    // by releaseRequests() while in use.
    if (!m_requests.removeOne(requestId) && !m_releasedRequests.removeOne(requestId))
        throw SocketError(QStringLiteral("No pending connection request %1").arg(requestId));
    startSession();

    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(requestId)) {
        const QString reason = socket->errorString();
        delete socket;
        // The socket did not take the descriptor over, so it must be closed here or it would leak.
        closeDescriptor(requestId);
        throw SocketError(reason);
    }
    openConnection(socket);
    // An adopted descriptor is connected already and onConnected() does not run for it, so the
    // option is set here.
    if (m_noDelay)
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_remoteHost = socket->peerAddress().toString();
    m_remotePort = socket->peerPort();
    m_state = SocketState::Connected;
}

void HubSocket::sendBytes(const QByteArray &bytes)
{
    if (const std::optional<QString> refused = trySendBytes(bytes))
        throw SocketError(*refused);
}

// An empty result means the bytes were taken into the socket's buffer, not that they have left;
// sendComplete tells when the buffer has drained.
std::optional<QString> HubSocket::trySendBytes(const QByteArray &bytes)
{
    if (m_state != SocketState::Connected)
        return stateRefusal("Send");
    if (!bytes.isEmpty()) {
        const qint64 written = m_socket->write(bytes);
        if (written != bytes.size())
            return m_socket->errorString();
        return std::nullopt;
    }
    // Nothing to write still completes, or a caller waiting for completion
    // would wait for ever.
    if (m_socket->bytesToWrite() == 0)
        onBytesWritten();
    return std::nullopt;
}

qint64 HubSocket::bytesToWrite() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

// Latin-1 maps each byte to one character, so binary data keeps its length and values. Reading
// empties the buffer.
QString HubSocket::receive()
{
    return QString::fromLatin1(std::exchange(m_received, QByteArray()));
}

QByteArray HubSocket::receiveBytes()
{
    return std::exchange(m_received, QByteArray());
}

// Raises no closed() event, and events still queued are dropped with the old session.
void HubSocket::close()
{
    startSession();
    m_state = SocketState::Closed;
}

// Leaves m_state alone; the caller sets it to suit what follows.
void HubSocket::startSession()
{
    dropConnection();
    stopListening();
    m_received.clear();
    m_delivering = false;
    m_arrivedWhileDelivering = false;
    m_sendCompletePosted = false;
    ++m_session;
}

void HubSocket::openConnection(QTcpSocket *socket)
{
    m_socket = socket;
    connect(socket, &QAbstractSocket::stateChanged, this, &HubSocket::onStateChanged);
    connect(socket, &QAbstractSocket::connected, this, &HubSocket::onConnected);
    connect(socket, &QIODevice::readyRead, this, &HubSocket::onReadyRead);
    connect(socket, &QIODevice::bytesWritten, this, &HubSocket::onBytesWritten);
    connect(socket, &QAbstractSocket::disconnected, this, &HubSocket::onDisconnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HubSocket::onSocketError);
}

void HubSocket::dropConnection()
{
    if (!m_socket)
        return;
    // Our own close: the socket's disconnected() must not reach us as the peer's.
    m_socket->disconnect(this);
    // Hands over what the system will take at once; abort() then discards the rest.
    m_socket->flush();
    m_socket->abort();
    // Not a plain delete, because a dataArrival handler may call close() while this socket's own
    // read signal is still on the stack.
    m_socket->deleteLater();
    m_socket = nullptr;
}

void HubSocket::stopListening()
{
    if (!m_listener)
        return;
    m_listener->disconnect(this);
    m_listener->close();
    m_listener->deleteLater();
    m_listener = nullptr;
    // Requests not taken stay acceptable until the current event has run, then
    // their connections are closed.
    m_releasedRequests += std::exchange(m_requests, {});
    // One queued release covers all requests released before it runs.
    if (!m_releasedRequests.isEmpty() && !m_releasePosted) {
        m_releasePosted = true;
        QMetaObject::invokeMethod(this, &HubSocket::releaseRequests, Qt::QueuedConnection);
    }
}

void HubSocket::releaseRequests()
{
    for (qintptr descriptor : std::as_const(m_releasedRequests))
        closeDescriptor(descriptor);
    m_releasedRequests.clear();
    m_releasePosted = false;
}

void HubSocket::requireState(std::initializer_list<SocketState> allowed, const char *operation) const
{
    for (SocketState state : allowed) {
        if (m_state == state)
            return;
    }
    throw SocketError(stateRefusal(operation));
}

QString HubSocket::stateRefusal(const char *operation) const
{
    return QStringLiteral("%1 is not allowed in socket state %2").arg(QLatin1String(operation)).arg(stateNumber());
}

void HubSocket::onStateChanged(QAbstractSocket::SocketState state)
{
    // Error and Closing stay until the owner acts, so late socket changes cannot hide them.
    if (m_state == SocketState::Error || m_state == SocketState::Closing)
        return;
    switch (state) {
    case QAbstractSocket::HostLookupState:
        m_state = SocketState::ResolvingHost;
        break;
    case QAbstractSocket::ConnectingState:
        m_state = SocketState::Connecting;
        break;
    default:
        break;
    }
}

bool HubSocket::sendsWithoutDelay() const
{
    return m_socket && m_socket->socketOption(QAbstractSocket::LowDelayOption).toInt() == 1;
}

void HubSocket::onConnected()
{
    if (m_noDelay && m_socket)
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_state = SocketState::Connected;
    post([this] { emit connected(m_index); });
}

// Bytes are taken in even during a delivery, but only the outermost call announces them. If a
// handler takes 100 bytes and then runs the event loop while 20 more arrive, the nested call only
// sets the flag and the outer loop announces 20.
void HubSocket::onReadyRead()
{
    if (!takeAvailable())
        return;
    if (m_delivering) {
        // A handler that let events run: its caller's loop delivers this.
        m_arrivedWhileDelivering = true;
        return;
    }
    deliverArrivals();
}

bool HubSocket::takeAvailable()
{
    if (!m_socket || m_socket->bytesAvailable() <= 0)
        return false;
    m_received += m_socket->readAll();
    return true;
}

void HubSocket::deliverArrivals()
{
    const quint64 session = m_session;
    // Also when a handler throws; a new session has cleared it already.
    struct Delivering
    {
        HubSocket &socket;
        const quint64 session;
        ~Delivering()
        {
            // After a session change the flag belongs to the new session, which may be delivering
            // itself.
            if (socket.m_session == session)
                socket.m_delivering = false;
        }
    } delivering { *this, session };
    m_delivering = true;
    bool more = true;
    while (more) {
        // Cleared before the handler runs, so that only arrivals during this round ask for
        // another. The announced size is everything unread, including bytes an earlier handler
        // left.
        m_arrivedWhileDelivering = false;
        if (!m_received.isEmpty())
            emit dataArrival(m_index, m_received.size());
        // Closed or opened anew by the handler: nothing more of this connection.
        if (session != m_session)
            return;
        // What the handler answered goes out in this turn, not at the next
        // write notification.
        if (m_socket->bytesToWrite() > 0)
            m_socket->flush();
        // The socket does not signal again for bytes it took in while its own
        // read signal was running.
        more = m_arrivedWhileDelivering || takeAvailable();
    }
}

// Sends are merged: three writes that drain before the queued event runs give one sendComplete.
void HubSocket::onBytesWritten()
{
    if (m_socket->bytesToWrite() > 0 || m_sendCompletePosted)
        return;
    m_sendCompletePosted = true;
    post([this] {
        // Cleared before the check, so a later drain can post its own event.
        m_sendCompletePosted = false;
        // A send queued after this was posted completes with its own event.
        if (m_socket && m_socket->bytesToWrite() == 0)
            emit sendComplete(m_index);
    });
}

void HubSocket::onDisconnected()
{
    if (m_state == SocketState::Error || m_state == SocketState::Closing)
        return;
    // The last bytes are handled as arriving on a closing socket, before its Close.
    m_state = SocketState::Closing;
    const quint64 session = m_session;
    onReadyRead();
    // The state is still Closing when closed() is heard, so the owner must call close() before
    // connecting or listening again.
    if (session == m_session)
        post([this] { emit closed(m_index); });
}

void HubSocket::onSocketError(QAbstractSocket::SocketError code)
{
    // The peer closing (or resetting) is the closed() event, from disconnected().
    if (code == QAbstractSocket::RemoteHostClosedError)
        return;
    fail(code, m_socket->errorString());
}

void HubSocket::onRequestArrived(qintptr descriptor)
{
    // The raw descriptor is owned by this list until it is accepted or released.
    m_requests.append(descriptor);
    // A request belongs to the listener, not to a session: one queued behind
    // another is still reported after the first was accepted, for as long as
    // it may be accepted.
    QMetaObject::invokeMethod(
        this,
        [this, descriptor] {
            if (m_requests.contains(descriptor) || m_releasedRequests.contains(descriptor))
                emit connectionRequest(m_index, descriptor);
        },
        Qt::QueuedConnection);
}

void HubSocket::onListenerError(QAbstractSocket::SocketError code)
{
    fail(code, m_listener->errorString());
}

// The first error wins; later ones are ignored until the state leaves Error. The state changes at
// once, while the event follows from the event loop.
void HubSocket::fail(int number, const QString &description)
{
    if (m_state == SocketState::Error)
        return;
    m_state = SocketState::Error;
    post([this, number, description] { emit error(m_index, number, description); });
}
