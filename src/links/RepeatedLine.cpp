/*
 * Throttles a repeating failure line per key, on the caller's clock in seconds; a key has an entry
 * only while it is failing.
 */
#include "links/RepeatedLine.h"

QString RepeatedLine::failed(const void *key, const QString &line, qint64 now)
{
    const auto found = m_failing.find(key);
    if (found == m_failing.end()) {
        m_failing.insert(key, Failing { now, 0 });
        return line;
    }
    Failing &failing = found.value();
    if (now - failing.written < IntervalSeconds) {
        ++failing.held;
        return QString();
    }
    // Counts held lines only: failing every second from 0 writes at 0, then at 60 with 59 repeats.
    const int held = failing.held;
    failing = Failing { now, 0 };
    return held == 0 ? line : line + QStringLiteral(" (repeated %1 times)").arg(held);
}

bool RepeatedLine::recovered(const void *key)
{
    return m_failing.remove(key) > 0;
}
