// Spread of one figure over repeated runs: what a reader needs to judge whether two
// results differ by more than the noise.
#pragma once

#include <QJsonObject>
#include <QList>

#include "orchestration/uncertainty.h"

struct FigureStats {
    QList<double> values; // in run order
    double mean = 0;
    double stddev = 0; // sample standard deviation (n - 1); 0 for fewer than two values
    double cv = 0;     // stddev / mean, 0 when the mean is 0
    double median = 0;
    double min = 0;
    double max = 0;
    Interval interval; // 95 % interval of the median (see medianInterval)
};

FigureStats figureStats(const QList<double> &values);
QJsonObject figureStatsToJson(const FigureStats &stats);
// {"level": 0.95, "n": …, "low": …, "high": …, "method": …}; without low and high when unknown.
QJsonObject intervalToJson(const Interval &interval, int n);

// A score coefficient of variation above this marks a device "unstable". Measured
// idle spread of the 0.5 B synthetic model's CPU run stays well under it; see
// docs/zyntrabench.md for the figures it was chosen from.
constexpr double kUnstableCv = 0.05;
