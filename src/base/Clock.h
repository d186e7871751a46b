#pragma once

#include <QDateTime>
#include <QString>

// The one source of local wall-clock time, to the second. Tests install a
// ManualClock and move it on instead of sleeping.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Whole seconds since the epoch: deadlines on the per-packet paths are
    // compared as integers, which costs nanoseconds instead of microseconds.
    virtual qint64 seconds() const = 0;

    // The general texts of now (DateText forms), made once per clock second:
    // busy paths stamp many lines and cells a second.
    QString dateTimeText() const;
    QString timeOfDayText() const;

protected:
    void forgetTexts() const { m_textSecond = -1; }

private:
    void makeTexts() const;

    mutable qint64 m_textSecond = -1;
    mutable QString m_dateTimeText;
    mutable QString m_timeOfDayText;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    qint64 seconds() const override;

private:
    // The local time of the current second: converting costs microseconds and
    // a record's path reads the time several times.
    mutable qint64 m_cachedSecond = -1;
    mutable QDateTime m_cachedNow;
};

class ManualClock final : public Clock
{
public:
    explicit ManualClock(const QDateTime &start);
    QDateTime now() const override { return m_now; }
    qint64 seconds() const override { return m_seconds; }
    void set(const QDateTime &at);
    void advanceSeconds(qint64 seconds) { set(m_now.addSecs(seconds)); }

private:
    QDateTime m_now;
    qint64 m_seconds = 0;
};
