/*
 * Finds a run of neighbouring free ports by listening on each of them at random places between a
 * fixed lower bound and the system's ephemeral range, giving up with 0 after 200 tries.
 */
#include "util/FreePorts.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>

#include <memory>
#include <vector>

namespace {

// The soak runs and the load benchmark listen from 18000 and 21000.
constexpr int Lowest = 22000;

// The first local port of outgoing connections (32768 unless the system says).
int firstEphemeralPort()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int first = QString::fromLatin1(range.readAll()).simplified().section(QLatin1Char(' '), 0, 0).toInt(&ok);
        if (ok && first > Lowest)
            return first;
    }
    return 32768;
}

} // namespace

quint16 FreePorts::freePorts(int count, const QHostAddress &address)
{
    // Exclusive bound for the first port: with 32768 and a count of 3 it is 32765, so the run ends
    // at 32766 at the latest.
    const int end = firstEphemeralPort() - count;
    if (count < 1 || end <= Lowest)
        return 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = QRandomGenerator::global()->bounded(Lowest, end);
        // Holds the listeners until the whole run is tested; they close when this goes out of
        // scope, which frees the ports for the caller.
        std::vector<std::unique_ptr<QTcpServer>> probes;
        bool free = true;
        for (int i = 0; i < count && free; ++i) {
            probes.push_back(std::make_unique<QTcpServer>());
            free = probes.back()->listen(address, quint16(base + i));
        }
        if (free)
            return quint16(base);
    }
    return 0;
}
