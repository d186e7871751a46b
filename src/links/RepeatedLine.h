#pragma once

#include <QHash>
#include <QString>

// A failure line that would repeat every second, one per key (a port, say):
// written when the failure starts, then at most once a minute with how often
// it came in between, and a line of its own when the failure ends.
class RepeatedLine
{
public:
    static constexpr qint64 IntervalSeconds = 60;

    // The line to write for this failure now, or empty when it is held back.
    QString failed(const void *key, const QString &line, qint64 now);
    // True when key was failing: the caller writes its line of recovery.
    bool recovered(const void *key);

private:
    struct Failing
    {
        qint64 written = 0;
        int held = 0;
    };
    QHash<const void *, Failing> m_failing;
};
