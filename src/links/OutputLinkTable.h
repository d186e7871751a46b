#pragma once

#include "base/LinkStates.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <array>

// One hub output: the listening port of its HubOutput row and the state of
// its client. Fields keep the zero values until the link is first reset.
struct OutputLink
{
    bool Active = false;
    QString Port;
    QString Description;
    OutputLinkState LinkState {};
    QString RxBuffer;
    QDateTime LastHeard;
    bool SendIdle = false;
    QDateTime NextHeartbeat;
    SocketState LastSocketState {};
    // When SendIdle last went False, in clock seconds: a client that stopped
    // reading is told from a slow one by how long its send has been outstanding.
    qint64 SendBusySince = 0;
};

// The 21 output links (indexes 0 to 20) and the two counts that the outputs
// recordset keeps: OutputCount and LoadedOutputCount.
class OutputLinkTable
{
public:
    static constexpr int Size = 21;

    OutputLink &at(int index);
    const OutputLink &at(int index) const;
    OutputLink &operator[](int index) { return at(index); }
    const OutputLink &operator[](int index) const { return at(index); }

    // Record i prepared and inactive; the fields not named keep their values.
    void reset(int index, const QDateTime &now);

    int outputCount() const { return m_outputCount; }
    int loadedOutputCount() const { return m_loadedOutputCount; }
    // The opener: LoadedOutputCount := OutputCount just before it counts again.
    void keepLoadedCount() { m_loadedOutputCount = m_outputCount; }
    void setOutputCount(int rows) { m_outputCount = rows; }
    // The links that exist for the rows: rows after the 21st are not served.
    int servedCount() const { return qMin(m_outputCount, Size); }

private:
    std::array<OutputLink, Size> m_links{};
    int m_outputCount = 0;
    int m_loadedOutputCount = 0;
};
