#pragma once

#include <QList>

// Percentiles of a set of durations, nearest-rank.
struct LatencyStats final
{
    qsizetype count = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;

    static LatencyStats of(QList<double> values);
};
