#pragma once

#include <QByteArray>
#include <QList>

// Cuts STX ... ETX frames out of a byte stream. A frame split over two reads
// waits for its end; bytes outside a frame are counted and dropped.
class FrameReader final
{
public:
    static constexpr char Stx = 0x02;
    static constexpr char Etx = 0x03;
    static constexpr char Ack = 0x06;
    static constexpr char Reject = 0x0F;

    QList<QByteArray> feed(const QByteArray &bytes);
    void clear();
    qint64 strayBytes() const { return m_stray; }

    static QByteArray frame(const QByteArray &body);

private:
    QByteArray m_pending;
    bool m_inFrame = false;
    qint64 m_stray = 0;
};
