/*
 * Gathers the result documents of repeated runs by device type, judges how far each figure
 * scatters, and builds one document to stand for them all. runRow flattens a device's scores
 * entry; collectDeviceRuns groups those rows, computes the statistics and sets the marks;
 * finalDocument and untilCiCheck each call it afresh, so no state is kept between calls. The order
 * of the documents gives the repetition numbers, counted from 1 in the output.
 */
#include "orchestration/repetitions.h"
#include "orchestration/workloadfigures.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

// The loops and the stats array go by position in this table, and position 0 is treated as the
// score: it sets the device's own unstable flag and is judged even when it is 0. Reordering or
// resizing the table means changing those places too.
const FigureDef kFigures[5] = {
    {"score", "score", ""},           {"gen_tps", "generation", "t/s"}, {"prompt_tps", "prompt", "t/s"},
    {"ttft_ms", "first token", "ms"}, {"load_ms", "load", "ms"},
};

namespace {

double bestScore(const QJsonObject &doc)
{
    return doc.value(QStringLiteral("score")).toDouble();
}

QString percent(double fraction)
{
    return QString::number(fraction * 100, 'f', 2) + QStringLiteral(" %");
}

} // namespace

// Score, speed and accuracy come from the entry itself, the other figures from its "phases"
// object. A missing member reads as 0 or an empty string, so every row has the same keys.
QJsonObject runRow(int run, const QJsonObject &s)
{
    const QJsonObject phases = s.value(QStringLiteral("phases")).toObject();
    const int type = s.value(QStringLiteral("devicetype")).toInt();
    QJsonObject row{{QStringLiteral("run"), run},
                    {QStringLiteral("devicetype"), type},
                    {QStringLiteral("device"), type == 1 ? QStringLiteral("GPU") : QStringLiteral("CPU")},
                    {QStringLiteral("platform"), s.value(QStringLiteral("platform")).toString()},
                    {QStringLiteral("devicename"), s.value(QStringLiteral("devicename")).toString()},
                    {QStringLiteral("score"), s.value(QStringLiteral("score")).toDouble()},
                    {QStringLiteral("speed"), s.value(QStringLiteral("speed")).toDouble()},
                    {QStringLiteral("accuracy"), s.value(QStringLiteral("accuracy")).toDouble()}};
    for (const FigureDef &f : kFigures)
        if (QLatin1String(f.key) != QLatin1String("score"))
            row.insert(QLatin1String(f.key), phases.value(QLatin1String(f.key)).toDouble());
    return row;
}

QList<DeviceRuns> collectDeviceRuns(const QList<QJsonObject> &runs, double unstableCv)
{
    QList<DeviceRuns> devices;
    for (int k = 0; k < runs.size(); ++k) {
        for (const QJsonValue &v : runs.at(k).value(QStringLiteral("scores")).toArray()) {
            const QJsonObject s = v.toObject();
            const int type = s.value(QStringLiteral("devicetype")).toInt();
            auto it =
                std::find_if(devices.begin(), devices.end(), [&](const DeviceRuns &d) { return d.devicetype == type; });
            if (it == devices.end()) {
                devices.append(DeviceRuns{});
                // The append may move the list's storage, so the iterator is taken again from the
                // end.
                it = devices.end() - 1;
                it->devicetype = type;
            }
            // Overwritten for each repetition, so the last one's platform and name stand for the
            // device.
            it->platform = s.value(QStringLiteral("platform")).toString();
            it->devicename = s.value(QStringLiteral("devicename")).toString();
            it->rows.append(runRow(k + 1, s));
        }
    }
    for (DeviceRuns &d : devices) {
        for (int f = 0; f < 5; ++f) {
            QList<double> values;
            for (const QJsonObject &row : d.rows)
                values.append(row.value(QLatin1String(kFigures[f].key)).toDouble());
            d.stats[f] = figureStats(values);
        }
        for (int f = 0; f < 5; ++f) {
            const FigureStats &s = d.stats[f];
            // A single value has no spread to judge. With a threshold of 0.05, a CV of 0.073 is
            // marked and one of exactly 0.05 is not.
            if (s.values.size() < 2 || s.cv <= unstableCv)
                continue;
            const QString reason = QStringLiteral("%1 CV %2 over %3 runs is above %4: likely other load on the "
                                                  "machine, or thermal or power limits")
                                       .arg(QLatin1String(kFigures[f].label))
                                       .arg(percent(s.cv))
                                       .arg(s.values.size())
                                       .arg(percent(unstableCv));
            d.marks.append(FigureMark{f, reason});
            // The other figures add a mark but leave the device's unstable flag alone.
            if (f == 0) {
                d.unstable = true;
                d.unstableReason = reason;
            }
        }
    }
    std::sort(devices.begin(), devices.end(),
              [](const DeviceRuns &a, const DeviceRuns &b) { return a.devicetype < b.devicetype; });
    return devices;
}

int centralRun(const QList<QJsonObject> &runs)
{
    QList<int> order;
    for (int k = 0; k < runs.size(); ++k)
        order.append(k);
    // Stable, so among equal scores the earlier repetition stays first and the same input gives
    // the same choice.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return bestScore(runs.at(a)) < bestScore(runs.at(b)); });
    // Scores 70, 90, 80, 60 sort to the indices 3, 0, 2, 1; (4 - 1) / 2 is 1, so index 0 with
    // score 70 is central. No runs give -1.
    return order.isEmpty() ? -1 : order.at((order.size() - 1) / 2);
}

QJsonObject finalDocument(const QList<QJsonObject> &runs, const QJsonObject &metadata)
{
    const int central = centralRun(runs);
    if (central < 0)
        return {};
    // A copy, so the members inserted below leave the caller's documents as they were.
    QJsonObject doc = runs.at(central);
    QJsonArray devices;
    // Called with the default threshold, which keeps the marks in step with the "unstable_cv"
    // written below.
    for (const DeviceRuns &d : collectDeviceRuns(runs)) {
        QJsonObject o{{QStringLiteral("devicetype"), d.devicetype},
                      {QStringLiteral("platform"), d.platform},
                      {QStringLiteral("devicename"), d.devicename},
                      {QStringLiteral("unstable"), d.unstable}};
        if (d.unstable)
            o.insert(QStringLiteral("unstable_reason"), d.unstableReason);
        QJsonObject headline;
        for (int f = 0; f < 5; ++f) {
            o.insert(QLatin1String(kFigures[f].key), figureStatsToJson(d.stats[f]));
            headline.insert(QLatin1String(kFigures[f].key), d.stats[f].median);
        }
        o.insert(QStringLiteral("headline"), headline);
        QJsonArray marks;
        for (const FigureMark &m : d.marks)
            marks.append(QJsonObject{{QStringLiteral("figure"), QLatin1String(kFigures[m.figure].key)},
                                     {QStringLiteral("mark"), QStringLiteral("unstable")},
                                     {QStringLiteral("reason"), m.reason}});
        o.insert(QStringLiteral("marks"), marks);
        devices.append(o);
    }
    doc.insert(QStringLiteral("repetitions"), QJsonObject{{QStringLiteral("count"), int(runs.size())},
                                                          {QStringLiteral("central"), central + 1},
                                                          {QStringLiteral("record"),
                                                           QStringLiteral("the central repetition (its best score is "
                                                                          "the median) is the stored and reported run; "
                                                                          "each device's headline figures are the "
                                                                          "medians of its repetitions")},
                                                          {QStringLiteral("unstable_cv"), kUnstableCv},
                                                          {QStringLiteral("devices"), devices}});
    // The workloads' figures over all repetitions, not the central one's alone.
    const QJsonArray workloads = workloadSummary(runs);
    // insert replaces a member of the same name, so any "workloads" of the central run gives way
    // only when there is a summary to put in its place.
    if (!workloads.isEmpty())
        doc.insert(QStringLiteral("workloads"), workloads);
    if (!metadata.isEmpty())
        doc.insert(QStringLiteral("metadata"), metadata);
    return doc;
}

UntilCiCheck untilCiCheck(const QList<QJsonObject> &runs, double target)
{
    UntilCiCheck check;
    for (const DeviceRuns &d : collectDeviceRuns(runs)) {
        for (int f = 0; f < 5; ++f) {
            const FigureStats &s = d.stats[f];
            // A phase figure of 0 was not measured; there is nothing to be sure of.
            if (f != 0 && s.max <= 0)
                continue;
            const double half = halfWidthFraction(s.interval, s.median);
            // The negated comparison makes a NaN half-width count as not reached. With a target of
            // 0.05, a CPU load time at 0.073 is listed as "CPU load ±7.30 %"; a width that is not
            // finite is shown as "?".
            if (s.values.size() < kUntilCiMinimum || !(half <= target))
                check.notReached.append(QStringLiteral("%1 %2 ±%3")
                                            .arg(d.devicetype == 1 ? QStringLiteral("GPU") : QStringLiteral("CPU"),
                                                 QLatin1String(kFigures[f].label),
                                                 std::isfinite(half) ? percent(half) : QStringLiteral("?")));
        }
    }
    // With no runs the loop finds nothing to list, so an empty input has to be ruled out
    // separately.
    check.reached = check.notReached.isEmpty() && !runs.isEmpty();
    return check;
}
