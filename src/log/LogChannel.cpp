/*
 * Collects lines in a fixed ring and moves them to a newest-first list in a later step. queueLine
 * only stores and signals; showLogLine either drains the ring or, once a pause has run out,
 * resumes. Equal read and write indexes mean an empty ring.
 */
#include "log/LogChannel.h"

#include "base/Clock.h"

LogChannel::LogChannel(const QString &name, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_clock(clock)
{
}

void LogChannel::queueLine(const QString &line)
{
    m_ring[static_cast<size_t>(m_writeIndex)] = line;
    m_writeIndex = next(m_writeIndex);
    emit lineQueued(line);
}

void LogChannel::showLogLine()
{
    if (!m_paused)
        showQueued();
    else if (m_pauseUntil < m_clock.now())
        clickPause(); // the queued lines follow with the next showing
}

void LogChannel::showQueued()
{
    // Without this return linesChanged would go out with no line added.
    if (m_readIndex == m_writeIndex)
        return;
    while (m_readIndex != m_writeIndex) {
        QString &slot = m_ring[static_cast<size_t>(m_readIndex)];
        m_lines.prepend(slot);
        emit lineInserted(slot);
        if (m_lines.size() > MaxListLines) {
            m_lines.removeLast();
            emit lastLineRemoved();
        }
        slot.clear();
        m_readIndex = next(m_readIndex);
    }
    emit linesChanged();
}

void LogChannel::setPaused(bool paused)
{
    if (paused != m_paused)
        clickPause();
}

QString LogChannel::pauseCaption() const
{
    return m_paused ? QStringLiteral("Cont") : QStringLiteral("Pause");
}

void LogChannel::setPauseUntil(const QDateTime &at)
{
    if (at == m_pauseUntil)
        return;
    m_pauseUntil = at;
    emit pauseUntilChanged(at);
}

void LogChannel::clickPause()
{
    // The end time is set before the flag flips, so slots of pausedChanged already read the new
    // one.
    if (!m_paused)
        setPauseUntil(m_clock.now().addSecs(m_pausePeriod));
    m_paused = !m_paused;
    emit pausedChanged(m_paused);
    emit pauseCaptionChanged(pauseCaption());
}
