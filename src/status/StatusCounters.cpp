/*
 * Collects running totals, status texts, recent System lines and a bounded history. Events update
 * the totals as they come, and sample() turns the growth between two samples into a history point.
 * Link and output indices out of range are not counted. A served copy must be announced through
 * serveAs() before its line reaches systemLine().
 */
#include "status/StatusCounters.h"

#include <QRegularExpression>

#include <algorithm>

void ArrivalHistogram::observe(qint64 nanoseconds)
{
    const double seconds = double(nanoseconds) / 1e9;
    std::size_t i = 0;
    // Upper bounds are inclusive: 50 us falls in bucket 1, 51 us in bucket 2. Anything over 100 ms
    // ends in the extra last bucket.
    while (i < Bounds.size() && seconds > Bounds[i])
        ++i;
    ++m_buckets[i];
    ++m_count;
    m_sumNs += nanoseconds;
}

quint64 ArrivalHistogram::cumulative(std::size_t i) const
{
    quint64 sum = 0;
    for (std::size_t k = 0; k <= i && k < m_buckets.size(); ++k)
        sum += m_buckets[k];
    return sum;
}

// The wanted rank is rounded up: 198 of 200 observations, but all 10 of 10. With 197 in bucket 0
// and 3 in bucket 3, the sum reaches 198 at bucket 3 and the result is 250 us.
double ArrivalHistogram::p99(const std::array<quint64, Bounds.size() + 1> &buckets)
{
    quint64 total = 0;
    for (quint64 n : buckets)
        total += n;
    if (total == 0)
        return 0;
    // The smallest bucket whose cumulative count reaches 99 % of all.
    const quint64 wanted = (total * 99 + 99) / 100;
    quint64 sum = 0;
    for (std::size_t i = 0; i < Bounds.size(); ++i) {
        sum += buckets[i];
        if (sum >= wanted)
            return Bounds[i];
    }
    return Bounds.back();
}

void StatusCounters::recordReceived(int link)
{
    if (valid(link, Links))
        ++m_links[std::size_t(link)].records;
}

void StatusCounters::acknowledged(int link, qint64 readNs, qint64 nowNs)
{
    if (valid(link, Links))
        ++m_links[std::size_t(link)].acknowledgements;
    // Without a read time, or with one later than now, the acknowledgement still counts but no
    // duration is observed.
    if (readNs > 0 && nowNs >= readNs)
        m_arrivals.observe(nowNs - readNs);
}

void StatusCounters::connected(int link)
{
    if (!valid(link, Links))
        return;
    Link &l = m_links[std::size_t(link)];
    // Connected again without a loss seen: the hub dropped it (a failed heartbeat, a restart).
    ++l.connects;
    l.up = true;
    l.down = false;
}

void StatusCounters::lost(int link)
{
    if (!valid(link, Links))
        return;
    Link &l = m_links[std::size_t(link)];
    // Only a link that was up counts a loss, so repeated failed attempts leave the number alone.
    if (l.up)
        ++l.losses;
    l.up = false;
    l.down = true;
}

void StatusCounters::setIntakeStatus(int link, const QString &text)
{
    if (valid(link, Links))
        m_links[std::size_t(link)].intakeStatus = text;
}

void StatusCounters::setClientStatus(int output, const QString &text)
{
    if (valid(output, Outputs))
        m_outputs[std::size_t(output)].clientStatus = text;
}

void StatusCounters::packetSent(int output, bool sent)
{
    if (!valid(output, Outputs))
        return;
    Output &o = m_outputs[std::size_t(output)];
    ++(sent ? o.sent : o.failures);
}

void StatusCounters::systemLine(const QDateTime &time, const QString &text)
{
    // The list's own "HH:mm:ss  " prefix; the endpoint gives the whole time instead.
    static const QRegularExpression prefix(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  "));
    Line line { time, QString(text).remove(prefix), QString() };
    // Compared after the prefix is removed, so the announced text must not carry it. The oldest
    // match is used up, so one announcement serves one line.
    const auto announced = std::find_if(m_servedAs.begin(), m_servedAs.end(),
        [&line](const std::pair<QString, QString> &entry) { return entry.first == line.text; });
    if (announced != m_servedAs.end()) {
        line.served = announced->second;
        m_servedAs.erase(announced);
    }
    m_lines.push_back(std::move(line));
    while (m_lines.size() > std::size_t(SystemLines))
        m_lines.pop_front();
}

void StatusCounters::serveAs(const QString &text, const QString &served)
{
    m_servedAs.emplace_back(text, served);
    // An announcement whose line never comes is pushed out by newer ones.
    while (m_servedAs.size() > std::size_t(SystemLines))
        m_servedAs.pop_front();
}

void StatusCounters::sample(const QDateTime &now)
{
    // The first call only sets a starting point and adds no history.
    if (!m_sampledAt.isValid()) {
        m_sampledAt = now;
        m_sampledBuckets = m_arrivals.buckets();
        return;
    }
    const qint64 seconds = m_sampledAt.secsTo(now);
    if (seconds < HistorySeconds)
        return;
    quint64 records = 0;
    for (const Link &l : m_links)
        records += l.records;
    // Bucket counts only grow, so subtracting the previous copy leaves this interval's
    // observations and the p99 is not weighed down by older ones.
    const auto buckets = m_arrivals.buckets();
    auto interval = buckets;
    for (std::size_t i = 0; i < interval.size(); ++i)
        interval[i] -= m_sampledBuckets[i];
    // Divided by the time really elapsed, at least HistorySeconds and so never zero: 240 new
    // records in 12 s give 20 per second.
    m_history.push_back({ now, double(records - m_sampledRecords) / double(seconds), ArrivalHistogram::p99(interval) });
    while (m_history.size() > std::size_t(HistoryPoints))
        m_history.pop_front();
    m_sampledAt = now;
    m_sampledRecords = records;
    m_sampledBuckets = buckets;
}
