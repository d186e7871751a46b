#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QtGlobal>

#include <array>
#include <deque>
#include <utility>

// The time from a server socket's read notification to its acknowledgement
// written, in fixed buckets from 25 us to 100 ms (upper bounds, seconds).
class ArrivalHistogram
{
public:
    static constexpr std::array<double, 12> Bounds
        = { 25e-6, 50e-6, 100e-6, 250e-6, 500e-6, 1e-3, 2.5e-3, 5e-3, 10e-3, 25e-3, 50e-3, 100e-3 };

    void observe(qint64 nanoseconds);
    // Cumulative count of observations at or below Bounds[i]; i == Bounds.size() is +Inf.
    quint64 cumulative(std::size_t i) const;
    quint64 count() const { return m_count; }
    double sumSeconds() const { return double(m_sumNs) / 1e9; }
    // The bucket counts, for a later difference.
    std::array<quint64, Bounds.size() + 1> buckets() const { return m_buckets; }
    // The bound below which 99 % of the observations of `buckets` lie (the
    // upper bound of the bucket that holds the 99th percentile); 0 when empty,
    // the largest bound when it lies beyond.
    static double p99(const std::array<quint64, Bounds.size() + 1> &buckets);

private:
    std::array<quint64, Bounds.size() + 1> m_buckets {};
    quint64 m_count = 0;
    qint64 m_sumNs = 0;
};

// What the hub counts for its status endpoint beyond what the subsystems keep:
// fed by the subsystems' signals and hooks (wired in Hub), read when the
// endpoint is asked. Nothing here holds a record's text or a field of one.
class StatusCounters
{
public:
    static constexpr int Links = 51;
    static constexpr int Outputs = 21;
    static constexpr int SystemLines = 50;
    static constexpr int HistorySeconds = 10;
    static constexpr int HistoryPoints = 360;

    struct Link
    {
        quint64 records = 0;
        quint64 acknowledgements = 0;
        quint64 connects = 0;
        quint64 losses = 0;
        bool up = false;
        // A connection lost or an attempt failed since the link was last up.
        bool down = false;
        // The status text the intake last showed: it names the record's job,
        // so the endpoint shows its own words while the grid shows it.
        QString intakeStatus;
    };
    struct Output
    {
        quint64 sent = 0;
        quint64 failures = 0;
        // The status text the port last showed from its client's bytes.
        QString clientStatus;
    };
    struct Line
    {
        QDateTime time;
        QString text;
        // The copy the endpoint serves, when the line's maker gave one.
        QString served;
    };
    struct Point
    {
        QDateTime time;
        double recordsPerSecond = 0;
        double arrivalP99Seconds = 0;
    };

    void recordReceived(int link);
    void recordRefused() { ++m_refused; }
    void acknowledged(int link, qint64 readNs, qint64 nowNs);
    void connected(int link);
    // A connection that ended without the hub closing it.
    void lost(int link);
    void setIntakeStatus(int link, const QString &text);
    void packetSent(int output, bool sent);
    void setClientStatus(int output, const QString &text);
    void errorRaised(int number) { ++m_errors[number]; }
    void notificationRaised(int number) { ++m_notifications[number]; }
    void systemLine(const QDateTime &time, const QString &text);
    // The copy to serve of a System line still to come, instead of the line.
    void serveAs(const QString &text, const QString &served);
    // Once a second: every HistorySeconds a history point is added.
    void sample(const QDateTime &now);

    const Link &link(int i) const { return m_links.at(std::size_t(i)); }
    const Output &output(int i) const { return m_outputs.at(std::size_t(i)); }
    quint64 refused() const { return m_refused; }
    const QMap<int, quint64> &errors() const { return m_errors; }
    const QMap<int, quint64> &notifications() const { return m_notifications; }
    const ArrivalHistogram &arrivals() const { return m_arrivals; }
    const std::deque<Line> &systemLines() const { return m_lines; }
    const std::deque<Point> &history() const { return m_history; }

private:
    static bool valid(int i, int size) { return i >= 0 && i < size; }

    std::array<Link, Links> m_links {};
    std::array<Output, Outputs> m_outputs {};
    quint64 m_refused = 0;
    QMap<int, quint64> m_errors;
    QMap<int, quint64> m_notifications;
    ArrivalHistogram m_arrivals;
    std::deque<Line> m_lines;
    // Lines announced with their served copies, until they come; a few at most.
    std::deque<std::pair<QString, QString>> m_servedAs;
    std::deque<Point> m_history;
    QDateTime m_sampledAt;
    quint64 m_sampledRecords = 0;
    std::array<quint64, ArrivalHistogram::Bounds.size() + 1> m_sampledBuckets {};
};
