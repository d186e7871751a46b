/*
 * Sorts its own copy of the durations and reads the median, the 99th percentile and the maximum
 * from it by position.
 */
#include "sim/LatencyStats.h"

#include <algorithm>
#include <cmath>

namespace {

double rank(const QList<double> &sorted, double share)
{
    const auto position = qsizetype(std::ceil(share * double(sorted.size())));
    // Needs a non-empty list. Of 4 values, p50 takes index 1 and p99 index 3.
    return sorted.at(std::clamp<qsizetype>(position - 1, 0, sorted.size() - 1));
}

}

LatencyStats LatencyStats::of(QList<double> values)
{
    LatencyStats stats;
    stats.count = values.size();
    if (values.isEmpty())
        return stats;
    std::sort(values.begin(), values.end());
    stats.p50 = rank(values, 0.50);
    stats.p99 = rank(values, 0.99);
    stats.max = values.constLast();
    return stats;
}
