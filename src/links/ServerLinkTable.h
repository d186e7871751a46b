#pragma once

#include "base/LinkStates.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <array>

// One ZENT server link: a copy of its ZENTServer row and the supervision state
// of its connection. Fields keep the zero values until the link is first reset.
struct ServerLink
{
    QDateTime RetryAfter;
    ServerLinkState LinkState {};
    QByteArray RxBuffer; // bytes of a frame still waiting for its ETX
    QDateTime LastHeard;
    bool SendIdle = false;
    qint16 EventCount = 0;
    QDateTime NextEmail;
    QDateTime NextShell;
    QString PendingNotify;
    QString HostPort;
    SocketState LastSocketState {};
    QString Description;
    bool Active = false;
    QString Store;
    QString Address;
    QString Port;
    qint32 NoPair1 = 0;
    QString EmailEnabled;
    qint16 NoEvents = 0;
    qint16 EmailPeriod = 0;
    QString ShellEnabled;
    qint16 ShellPeriod = 0;
};

// The 51 server links (indexes 0 to 50) and the two counts that the servers
// recordset keeps: ServerCount, the rows of its last opening, and
// LoadedServerCount, the rows of the opening before.
class ServerLinkTable
{
public:
    static constexpr int Size = 51;
    // A first connect may follow a reset at once.
    static constexpr int RetryDelaySeconds = 15;

    ServerLink &at(int index);
    const ServerLink &at(int index) const;
    ServerLink &operator[](int index) { return at(index); }
    const ServerLink &operator[](int index) const { return at(index); }

    // Record i prepared and inactive; the fields not named keep their values.
    void reset(int index, const QDateTime &now);

    int serverCount() const { return m_serverCount; }
    int loadedServerCount() const { return m_loadedServerCount; }
    // The opener: LoadedServerCount := ServerCount just before it counts again.
    void keepLoadedCount() { m_loadedServerCount = m_serverCount; }
    void setServerCount(int rows) { m_serverCount = rows; }
    // The links that exist for the rows: rows after the 51st are not served.
    int servedCount() const { return qMin(m_serverCount, Size); }

private:
    std::array<ServerLink, Size> m_links{};
    int m_serverCount = 0;
    int m_loadedServerCount = 0;
};
