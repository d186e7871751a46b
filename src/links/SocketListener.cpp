/*
 * Replaces Qt's default handling, so no QTcpSocket is created or queued here.
 */
#include "links/SocketListener.h"

SocketListener::SocketListener(QObject *parent)
    : QTcpServer(parent)
{
}

void SocketListener::incomingConnection(qintptr descriptor)
{
    emit requestArrived(descriptor);
}
