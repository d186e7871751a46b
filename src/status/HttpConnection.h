#pragma once

#include "status/HttpRequest.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class Clock;
class QTcpSocket;

// One client of the status endpoint on the hub's thread: it reads request
// heads, hands each to the server for its reply and writes the replies in
// order. What it holds is bounded: so much unread input, so much unsent
// output, so long for a request or in silence; past a bound it ends the
// connection, so a client that never reads or never finishes costs the hub
// one descriptor for a while and nothing more.
class HttpConnection final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxUnreadInput = 64 * 1024;
    static constexpr qint64 MaxUnsentOutput = 1024 * 1024;
    static constexpr qint64 TimeoutSeconds = 10;
    // Requests answered in one go before the loop runs again: a pipelining
    // client waits its turn behind the links.
    static constexpr int RequestsPerTurn = 8;

    // The bytes that answer one request and whether the connection ends after them.
    struct Answer
    {
        QByteArray bytes;
        bool close = false;
    };
    // Asked for each request; a null request is one that could not be read.
    using Answerer = std::function<Answer(const HttpRequest *request, const QTcpSocket &socket)>;

    HttpConnection(std::unique_ptr<QTcpSocket> socket, const Clock &clock, Answerer answer, QObject *parent = nullptr);
    ~HttpConnection() override;

    // Ends the connection once it has taken too long by the hub's clock.
    void checkTime();
    bool isClosing() const { return m_phase == Phase::Closing; }

signals:
    // The socket has gone; the server deletes the connection later.
    void finished();

private:
    enum class Phase { Idle, Receiving, Closing };

    void readInput();
    void serveRequests();
    void scheduleServe();
    void answerOne(const HttpRequest *request, qsizetype consumed);
    void closeAfterReplies();
    void abortConnection();
    void finish();

    std::unique_ptr<QTcpSocket> m_socket;
    const Clock &m_clock;
    Answerer m_answer;
    QByteArray m_input;
    // How far the input was searched for the end of a head.
    qsizetype m_searched = 0;
    Phase m_phase = Phase::Idle;
    qint64 m_since = 0;
    bool m_serveScheduled = false;
    bool m_done = false;
};
