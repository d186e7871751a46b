/*
 * Splits incoming bytes into frame bodies and wraps outgoing ones, with m_pending and m_inFrame
 * carrying a half-read frame from one feed() to the next.
 */
#include "sim/FrameReader.h"

QList<QByteArray> FrameReader::feed(const QByteArray &bytes)
{
    QList<QByteArray> frames;
    for (const char byte : bytes) {
        if (!m_inFrame) {
            if (byte == Stx)
                m_inFrame = true;
            else
                ++m_stray;
            continue;
        }
        if (byte == Etx) {
            frames.append(m_pending);
            m_pending.clear();
            m_inFrame = false;
        } else {
            m_pending.append(byte);
        }
    }
    return frames;
}

void FrameReader::clear()
{
    // m_stray is kept, so the count runs on across connections.
    m_pending.clear();
    m_inFrame = false;
}

QByteArray FrameReader::frame(const QByteArray &body)
{
    QByteArray bytes;
    bytes.reserve(body.size() + 2);
    bytes.append(Stx);
    bytes.append(body);
    bytes.append(Etx);
    return bytes;
}
