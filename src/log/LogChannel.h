#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

class Clock;

// One log channel's on-screen list: a ring of lines waiting to be shown and the
// shown list itself (newest first, at most 1000 lines), with the pause state of
// its Pause button. While paused, lines queue in the ring; a ring overrun drops
// the oldest unshown lines (the log file keeps them).
class LogChannel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(bool paused READ isPaused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(QString pauseCaption READ pauseCaption NOTIFY pauseCaptionChanged)
    Q_PROPERTY(QDateTime pauseUntil READ pauseUntil WRITE setPauseUntil NOTIFY pauseUntilChanged)

public:
    static constexpr int RingSize = 1001;
    static constexpr int MaxListLines = 1000;

    LogChannel(const QString &name, const Clock &clock, QObject *parent = nullptr);

    QString name() const { return m_name; }

    // Puts a screen line into the ring at WriteIndex.
    void queueLine(const QString &line);
    // The channel's share of ShowLogLine: show what is queued, or end a pause
    // whose time has passed.
    void showLogLine();

    // Shown lines, newest first.
    QStringList lines() const { return m_lines; }
    int writeIndex() const { return m_writeIndex; }
    int readIndex() const { return m_readIndex; }
    // Lines queued and not yet shown.
    int unshownLines() const { return (m_writeIndex - m_readIndex + RingSize) % RingSize; }

    bool isPaused() const { return m_paused; }
    // true pauses as a click would (PauseUntil := now + PausePeriod); false resumes.
    void setPaused(bool paused);
    // "Pause" while running, "Cont" while paused.
    QString pauseCaption() const;
    QDateTime pauseUntil() const { return m_pauseUntil; }
    void setPauseUntil(const QDateTime &at);
    int pausePeriod() const { return m_pausePeriod; }
    void setPausePeriod(int seconds) { m_pausePeriod = seconds; }

public slots:
    // The Pause button: running -> paused until now + PausePeriod; paused -> running
    // (PauseUntil is left as it was).
    void clickPause();

signals:
    // A line went into the ring, to be shown with the turn's other lines.
    void lineQueued(const QString &line);
    // A line went on top of the list and became its current line.
    void lineInserted(const QString &line);
    // The bottom (oldest) line left the list.
    void lastLineRemoved();
    void linesChanged();
    void pausedChanged(bool paused);
    void pauseCaptionChanged(const QString &caption);
    void pauseUntilChanged(const QDateTime &at);

private:
    void showQueued();
    static int next(int index) { return index + 1 >= RingSize ? 0 : index + 1; }

    QString m_name;
    const Clock &m_clock;
    std::array<QString, RingSize> m_ring;
    int m_writeIndex = 0;
    int m_readIndex = 0;
    QStringList m_lines;
    bool m_paused = false;
    QDateTime m_pauseUntil;
    int m_pausePeriod = 30;
};
