/*
 * Plays the server side of an SMTP dialogue from a table of replies. Received bytes gather in one
 * buffer, which is cut into command lines or, after an accepted DATA, into a message text. The
 * buffer and the data mode belong to the latest connection and are reset when a client connects,
 * while the recorded commands and the connection count run on across connections.
 */
#include "ScriptedSmtpPeer.h"

#include <QHostAddress>

ScriptedSmtpPeer::ScriptedSmtpPeer()
{
    m_replies = { { "HELO", "250 peer\r\n" }, { "MAIL", "250 sender ok\r\n" }, { "RCPT", "250 recipient ok\r\n" },
        { "DATA", "354 go ahead\r\n" }, { ".", "250 queued\r\n" }, { "QUIT", "221 bye\r\n" } };
    // Port 0 lets the system choose a free port, which port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedSmtpPeer::onConnection);
}

void ScriptedSmtpPeer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        m_client = socket;
        m_buffer.clear();
        m_inData = false;
        connect(socket, &QTcpSocket::readyRead, this, &ScriptedSmtpPeer::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (!m_greeting.isEmpty())
            socket->write(m_greeting);
    }
}

void ScriptedSmtpPeer::send(const QByteArray &bytes)
{
    // The guarded pointer turns null once the disconnected socket is deleted, so a late call does
    // nothing.
    if (m_client) {
        m_client->write(bytes);
        m_client->flush();
    }
}

void ScriptedSmtpPeer::hangUp()
{
    if (m_client)
        m_client->disconnectFromHost();
}

void ScriptedSmtpPeer::onReadyRead()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    m_buffer += socket->readAll();
    // One read may hold several commands or only part of one, so this loops until no complete
    // piece is left; the rest waits for more bytes.
    for (;;) {
        if (m_inData) {
            const qsizetype end = m_buffer.indexOf("\r\n.\r\n");
            if (end < 0)
                return;
            // Keeps the CR LF of the last text line and drops the dot line: "Hi", CR LF, ".", CR
            // LF is stored as "Hi", CR LF, and all 7 bytes leave the buffer.
            m_data = m_buffer.left(end + 2);
            m_buffer.remove(0, end + 5);
            m_inData = false;
            m_commands << "DATA-TEXT";
            socket->write(m_replies.value("."));
            continue;
        }
        const qsizetype end = m_buffer.indexOf("\r\n");
        if (end < 0)
            return;
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 2);
        m_commands << line;
        // "MAIL FROM:<a@b>" gives MAIL; the split at the colon covers a command word directly
        // followed by one.
        const QByteArray word = line.split(' ').first().split(':').first().toUpper();
        const QByteArray reply = m_replies.value(word);
        if (!reply.isEmpty())
            socket->write(reply);
        // Only a 354 reply starts the message text; after a scripted refusal the next line is read
        // as a command again.
        if (word == "DATA" && reply.startsWith("354"))
            m_inData = true;
    }
}
