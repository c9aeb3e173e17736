/*
 * Reduces the values of repeated runs to their mean, spread, median and interval, and turns the
 * result into JSON. The values travel along unsorted, so the JSON shows them in the order they
 * came.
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
    // Leaves the defaults: the mean would divide by zero, and the minimum and maximum would be
    // read from the end iterator.
    if (values.isEmpty())
        return s;
    double sum = 0;
    for (double v : values)
        sum += v;
    s.mean = sum / values.size();
    // One value would divide by n - 1 = 0. For 10, 12 and 14 the mean is 12, the squares add up to
    // 8, and the deviation is sqrt(8 / 2) = 2.
    if (values.size() > 1) {
        double squares = 0;
        for (double v : values)
            squares += (v - s.mean) * (v - s.mean);
        s.stddev = std::sqrt(squares / double(values.size() - 1));
    }
    // The absolute mean keeps the ratio from going negative; in the example above it is 2 / 12,
    // about 0.167.
    s.cv = s.mean != 0 ? s.stddev / std::fabs(s.mean) : 0;
    s.median = median(values);
    const auto [lo, hi] = std::minmax_element(values.cbegin(), values.cend());
    s.min = *lo;
    s.max = *hi;
    s.interval = medianInterval(values);
    return s;
}

QJsonObject intervalToJson(const Interval &interval, int n)
{
    QJsonObject o{{QStringLiteral("level"), 0.95}, {QStringLiteral("n"), n}};
    // Readers must test for low and high: here only the level, n and the method are written.
    if (!interval.known()) {
        o.insert(QStringLiteral("method"), QStringLiteral("none (one value)"));
        return o;
    }
    o.insert(QStringLiteral("low"), interval.low);
    o.insert(QStringLiteral("high"), interval.high);
    o.insert(QStringLiteral("method"), interval.method);
    return o;
}

QJsonObject figureStatsToJson(const FigureStats &stats)
{
    QJsonArray values;
    for (double v : stats.values)
        values.append(v);
    QJsonObject o{{QStringLiteral("mean"), stats.mean}, {QStringLiteral("stddev"), stats.stddev},
                       {QStringLiteral("cv"), stats.cv},     {QStringLiteral("median"), stats.median},
                       {QStringLiteral("min"), stats.min},   {QStringLiteral("max"), stats.max},
                       {QStringLiteral("values"), values}};
    o.insert(QStringLiteral("n"), int(stats.values.size()));
    o.insert(QStringLiteral("interval"), intervalToJson(stats.interval, int(stats.values.size())));
    return o;
}
