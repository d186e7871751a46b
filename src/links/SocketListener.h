#pragma once

#include <QTcpServer>

// A listening port that hands each incoming connection over as its bare
// descriptor, so the connection survives closing the listener and can be
// taken over by the socket that listened.
class SocketListener final : public QTcpServer
{
    Q_OBJECT
public:
    explicit SocketListener(QObject *parent = nullptr);

signals:
    void requestArrived(qintptr descriptor);

protected:
    void incomingConnection(qintptr descriptor) override;
};
