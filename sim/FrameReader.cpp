/*
 * Walks the byte stream as a two-state machine whose state outlives each call, so a frame may span
 * several reads.
 */
#include "sim/FrameReader.h"

#include "links/Wire.h"

QList<QByteArray> FrameReader::feed(const QByteArray &bytes)
{
    QList<QByteArray> frames;
    for (const char byte : bytes) {
        if (!m_inFrame) {
            if (byte == Wire::Stx)
                m_inFrame = true;
            else
                ++m_stray;
            continue;
        }
        if (byte == Wire::Etx) {
            frames.append(m_pending);
            m_pending.clear();
            m_inFrame = false;
        } else {
            m_pending.append(byte);
        }
    }
    return frames;
}

// Drops an unfinished frame; the stray count carries on.
void FrameReader::clear()
{
    m_pending.clear();
    m_inFrame = false;
}
