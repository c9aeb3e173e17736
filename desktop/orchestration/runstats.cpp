/*
 * Computes the spread of a list of values and writes it as JSON. An empty list gives all zeros,
 * and a single value has no deviation.
 */
#include "orchestration/runstats.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

#include "orchestration/devicephases.h"

FigureStats figureStats(const QList<double> &values)
{
    FigureStats s;
    s.values = values;
    // Must come before the division by the size and the dereferencing of lo and hi, which would
    // point at the end of an empty list.
    if (values.isEmpty())
        return s;
    double sum = 0;
    for (double v : values)
        sum += v;
    s.mean = sum / values.size();
    if (values.size() > 1) {
        double squares = 0;
        for (double v : values)
            squares += (v - s.mean) * (v - s.mean);
        // For 2, 4 and 6 the mean is 4 and the squares sum to 8, so the result is sqrt(8 / 2) = 2
        // and the cv below is 0.5.
        s.stddev = std::sqrt(squares / double(values.size() - 1));
    }
    s.cv = s.mean != 0 ? s.stddev / std::fabs(s.mean) : 0;
    s.median = median(values);
    const auto [lo, hi] = std::minmax_element(values.cbegin(), values.cend());
    s.min = *lo;
    s.max = *hi;
    return s;
}

QJsonObject figureStatsToJson(const FigureStats &stats)
{
    QJsonArray values;
    for (double v : stats.values)
        values.append(v);
    return QJsonObject{{QStringLiteral("mean"), stats.mean}, {QStringLiteral("stddev"), stats.stddev},
                       {QStringLiteral("cv"), stats.cv},     {QStringLiteral("median"), stats.median},
                       {QStringLiteral("min"), stats.min},   {QStringLiteral("max"), stats.max},
                       {QStringLiteral("values"), values}};
}
