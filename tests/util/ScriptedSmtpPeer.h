#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A mail server that says what the test tells it, on loopback: the greeting
// on connection, then one reply per command, picked by the command's first
// word (HELO, MAIL, RCPT, DATA, QUIT) or "." for the end of the message. A
// command without a reply gets none, so the client waits.
class ScriptedSmtpPeer final : public QObject
{
public:
    ScriptedSmtpPeer();

    int port() const { return m_server.serverPort(); }
    void setGreeting(const QByteArray &greeting) { m_greeting = greeting; }
    void setReply(const QByteArray &command, const QByteArray &reply) { m_replies[command] = reply; }
    void clearReply(const QByteArray &command) { m_replies.remove(command); }
    // Writes to the client now.
    void send(const QByteArray &bytes);
    // Closes the client's connection.
    void hangUp();

    int connections() const { return m_connections; }
    // Each command line received, without its CR LF; the message text as one entry "DATA-TEXT".
    QList<QByteArray> commands() const { return m_commands; }
    QByteArray data() const { return m_data; }

private:
    void onConnection();
    void onReadyRead();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_greeting = "220 peer ready\r\n";
    QHash<QByteArray, QByteArray> m_replies;
    QByteArray m_buffer;
    bool m_inData = false;
    QByteArray m_data;
    QList<QByteArray> m_commands;
    int m_connections = 0;
};
