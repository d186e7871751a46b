#include "status/HttpConnection.h"

#include "base/Clock.h"

#include <QTcpSocket>
#include <QTimer>

HttpConnection::HttpConnection(std::unique_ptr<QTcpSocket> socket, const Clock &clock, Answerer answer, QObject *parent)
    : QObject(parent)
    , m_socket(std::move(socket))
    , m_clock(clock)
    , m_answer(std::move(answer))
    , m_since(clock.seconds())
{
    // Qt reads no further ahead than this; the rest waits in the system's buffers.
    m_socket->setReadBufferSize(MaxUnreadInput);
    connect(m_socket.get(), &QIODevice::readyRead, this, &HttpConnection::readInput);
    connect(m_socket.get(), &QIODevice::bytesWritten, this, [this] {
        // A client that takes its replies is not idle, however slowly it reads them.
        if (m_phase == Phase::Idle)
            m_since = m_clock.seconds();
    });
    connect(m_socket.get(), &QAbstractSocket::disconnected, this, &HttpConnection::finish);
    connect(m_socket.get(), &QAbstractSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            finish();
    });
}

HttpConnection::~HttpConnection()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

void HttpConnection::checkTime()
{
    if (m_done || m_clock.seconds() - m_since < TimeoutSeconds)
        return;
    if (m_phase == Phase::Closing || m_socket->bytesToWrite() > 0)
        abortConnection();
    else
        closeAfterReplies();
}

void HttpConnection::readInput()
{
    if (m_done)
        return;
    if (m_phase == Phase::Closing) {
        m_socket->readAll(); // after the last reply nothing more is read
        return;
    }
    m_input += m_socket->readAll();
    serveRequests();
    if (!m_done && m_phase != Phase::Closing && m_input.size() > MaxUnreadInput)
        abortConnection();
}

void HttpConnection::serveRequests()
{
    m_serveScheduled = false;
    for (int n = 0; n < RequestsPerTurn; ++n) {
        if (m_done || m_phase == Phase::Closing)
            return;
        // Blank lines between requests are passed over.
        qsizetype blank = 0;
        while (blank < m_input.size() && (m_input.at(blank) == '\r' || m_input.at(blank) == '\n'))
            ++blank;
        if (blank > 0) {
            m_input.remove(0, blank);
            m_searched = 0;
        }
        if (m_input.isEmpty())
            return;
        if (m_phase == Phase::Idle) {
            m_phase = Phase::Receiving;
            m_since = m_clock.seconds();
        }
        // Searched from where the last search stopped: a head that comes a byte
        // at a time costs no more than one that comes whole.
        const qsizetype from = qMax<qsizetype>(0, m_searched - 2);
        std::optional<HttpRequest::Extent> extent = HttpRequest::headExtent(QByteArrayView(m_input).sliced(from));
        if (!extent) {
            m_searched = m_input.size();
            return;
        }
        const std::optional<HttpRequest> request
            = HttpRequest::parse(QByteArrayView(m_input).first(from + extent->headBytes));
        answerOne(request ? &*request : nullptr, from + extent->consumed);
    }
    scheduleServe();
}

void HttpConnection::scheduleServe()
{
    if (m_serveScheduled)
        return;
    m_serveScheduled = true;
    QTimer::singleShot(0, this, &HttpConnection::serveRequests);
}

void HttpConnection::answerOne(const HttpRequest *request, qsizetype consumed)
{
    m_input.remove(0, consumed);
    m_searched = 0;
    const Answer answer = m_answer(request, *m_socket);
    m_socket->write(answer.bytes);
    // Handed to the system at once: a client that half-closes after its request
    // makes Qt drop what it still holds.
    m_socket->flush();
    if (m_socket->bytesToWrite() > MaxUnsentOutput) {
        abortConnection();
        return;
    }
    if (answer.close) {
        closeAfterReplies();
        return;
    }
    m_phase = Phase::Idle;
    m_since = m_clock.seconds();
}

// The replies written still go out; the connection ends after them.
void HttpConnection::closeAfterReplies()
{
    m_phase = Phase::Closing;
    m_since = m_clock.seconds();
    m_input.clear();
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        finish();
}

void HttpConnection::abortConnection()
{
    m_input.clear();
    m_socket->abort();
    finish();
}

void HttpConnection::finish()
{
    if (m_done)
        return;
    m_done = true;
    m_input.clear();
    emit finished();
}
