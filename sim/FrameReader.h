#pragma once

#include <QByteArray>
#include <QList>

// Cuts STX ... ETX frames (links/Wire.h) out of a byte stream. A frame split over two reads
// waits for its end; bytes outside a frame are counted and dropped.
class FrameReader final
{
public:
    QList<QByteArray> feed(const QByteArray &bytes);
    void clear();
    qint64 strayBytes() const { return m_stray; }

private:
    QByteArray m_pending;
    bool m_inFrame = false;
    qint64 m_stray = 0;
};
