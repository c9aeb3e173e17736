/*
 * Rebuilds from a stored entry the lists of values that a comparison of runs works on. Each
 * started device gets one list per figure, filled from its stored repetitions or, without them,
 * from the single set of figures that deviceFigures works out.
 */
#include "services/historysamples.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

#include "orchestration/plat.h"
#include "orchestration/runfigures.h"
#include "services/historystore.h"

RunSamples samplesFromHistory(const HistoryEntry &entry)
{
    RunSamples s;
    s.noise = entry.metadata.value(QStringLiteral("noise")).toObject();
    // The decoded summary lacks the counts and load time kept in the devices column; fullSummary
    // puts them back before the figures are worked out.
    const BenchSummary full = entry.fullSummary();
    for (auto it = full.deviceResults.cbegin(); it != full.deviceResults.cend(); ++it) {
        const DeviceResult &r = it.value();
        if (!r.started)
            continue;
        const QString key = it.key() == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU");
        DeviceSamples d;
        d.devicetype = int(it.key());
        d.platform = platformName(r.platform);
        d.devicename = r.devicename;
        const QJsonObject extras = entry.devices.value(key).toObject();
        const QJsonObject repetitions = extras.value(QStringLiteral("repetitions")).toObject();
        const runfigures::Figures one = runfigures::deviceFigures(r, entry.phases.value(key).toObject(), extras);
        // The index f serves kFigures, Figure and d.values alike, so all three must keep the same
        // order. Values of 0 or less in repetitions are left out, except for index 0, where they
        // count as results.
        for (int f = 0; f < 5; ++f) {
            if (!repetitions.isEmpty()) {
                for (const QJsonValue &v : repetitions.value(QLatin1String(kFigures[f].key)).toArray())
                    if (v.toDouble() > 0 || f == 0)
                        d.values[f].append(v.toDouble());
            } else if (const double v = one.value(runfigures::Figure(f)); std::isfinite(v)) {
                d.values[f].append(v);
            }
        }
        s.devices.append(d);
    }
    return s;
}

int storedPasses(const HistoryEntry &entry)
{
    // A missing count reads as 0, so max keeps 1; devices with 3 and 5 passes give 5.
    int passes = 1;
    for (const QJsonValue &d : entry.devices)
        passes = std::max(passes, d.toObject().value(QStringLiteral("repetitions")).toObject().value(QStringLiteral("count")).toInt());
    return passes;
}
