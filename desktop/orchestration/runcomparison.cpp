/*
 * Compares two sides of repeated runs figure by figure and renders the outcome as text and JSON.
 * samplesFromDocument, or repeated addPass calls, fill a RunSamples with a list of values per
 * device and figure; compareRuns pairs the devices of both sides by type and turns each pair of
 * lists into a FigureComparison; ratioText and comparisonToJson present those rows. Phase figures
 * of 0 are dropped on the way in, so the lists of one device can differ in length.
 */
#include "orchestration/runcomparison.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

#include "orchestration/devicephases.h"

namespace {

// Finds the entry for the object's device type or appends one. The reference points into
// s.devices, so it must not be used after another append or a sort. The first non-empty platform
// and name are kept; later documents do not change them.
DeviceSamples &deviceOf(RunSamples &s, const QJsonObject &o)
{
    const int type = o.value(QStringLiteral("devicetype")).toInt();
    auto it = std::find_if(s.devices.begin(), s.devices.end(),
                           [type](const DeviceSamples &d) { return d.devicetype == type; });
    if (it == s.devices.end()) {
        s.devices.append(DeviceSamples{});
        it = s.devices.end() - 1;
        it->devicetype = type;
    }
    if (it->platform.isEmpty())
        it->platform = o.value(QStringLiteral("platform")).toString();
    if (it->devicename.isEmpty())
        it->devicename = o.value(QStringLiteral("devicename")).toString();
    return *it;
}

void sortDevices(RunSamples &s)
{
    std::sort(s.devices.begin(), s.devices.end(),
              [](const DeviceSamples &x, const DeviceSamples &y) { return x.devicetype < y.devicetype; });
}

QString signedPercent(double fraction)
{
    const QString n = QString::number(std::fabs(fraction) * 100, 'f', 1);
    // Tested on the rounded text, so 0.0004 gives "0.0" without a sign, while -0.034 gives "−3.4".
    if (n == QLatin1String("0.0"))
        return QStringLiteral("0.0");
    return (fraction > 0 ? QStringLiteral("+") : QStringLiteral("−")) + n;
}

// JSON has no NaN or infinity, so such a value becomes an explicit null.
QJsonValue finiteOrNull(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}

QJsonArray valuesJson(const QList<double> &v)
{
    QJsonArray a;
    for (double x : v)
        a.append(x);
    return a;
}

} // namespace

// True for the score and the two rates, false for the two times. The index must be 0 to 4.
bool figureHigherIsBetter(int figure)
{
    const QLatin1String key(kFigures[figure].key);
    return key != QLatin1String("ttft_ms") && key != QLatin1String("load_ms");
}

// Can be called once per document to build up one side from several; new values are appended to
// those already there.
void addPass(RunSamples &samples, const QJsonObject &document)
{
    for (const QJsonValue &v : document.value(QStringLiteral("scores")).toArray()) {
        const QJsonObject o = v.toObject();
        // The score of a failed device would otherwise be taken as a sample, since 0 is accepted
        // for it below. A missing errno reads as 0 and counts as a result.
        if (o.value(QStringLiteral("errno")).toInt() != 0)
            continue;
        // runRow puts the score and the phase figures on one level, so the loop can read them all
        // by key; the run number 1 plays no part here.
        const QJsonObject row = runRow(1, o);
        DeviceSamples &d = deviceOf(samples, o);
        for (int f = 0; f < 5; ++f) {
            const double x = row.value(QLatin1String(kFigures[f].key)).toDouble();
            // 0 is "not measured" for a phase figure; a score of 0 is a result.
            if (x > 0 || f == 0)
                d.values[f].append(x);
        }
    }
    sortDevices(samples);
}

RunSamples samplesFromDocument(const QJsonObject &document)
{
    RunSamples s;
    s.noise = document.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("noise")).toObject();
    const QJsonArray repeated =
        document.value(QStringLiteral("repetitions")).toObject().value(QStringLiteral("devices")).toArray();
    // A document without repetitions counts as one pass. addPass has already sorted the devices,
    // so this path can return at once.
    if (repeated.isEmpty()) {
        addPass(s, document);
        return s;
    }
    for (const QJsonValue &v : repeated) {
        const QJsonObject o = v.toObject();
        DeviceSamples &d = deviceOf(s, o);
        // Reads the individual values back and not the stored medians, since the comparison works
        // on whole samples; 0 is treated as in addPass.
        for (int f = 0; f < 5; ++f)
            for (const QJsonValue &x : o.value(QLatin1String(kFigures[f].key)).toObject().value(QStringLiteral("values")).toArray())
                if (x.toDouble() > 0 || f == 0)
                    d.values[f].append(x.toDouble());
    }
    sortDevices(s);
    return s;
}

QList<FigureComparison> compareRuns(const RunSamples &a, const RunSamples &b)
{
    QList<FigureComparison> rows;
    for (const DeviceSamples &da : a.devices) {
        const auto db = std::find_if(b.devices.cbegin(), b.devices.cend(),
                                     [&](const DeviceSamples &d) { return d.devicetype == da.devicetype; });
        // A device type found on one side only gets no row, though comparisonToJson still lists
        // its values.
        if (db == b.devices.cend())
            continue;
        for (int f = 0; f < 5; ++f) {
            const QList<double> &va = da.values[f], &vb = db->values[f];
            if (va.isEmpty() || vb.isEmpty())
                continue;
            FigureComparison c;
            c.devicetype = da.devicetype;
            // Platforms X and Y give "X / Y", so a row shows when the two sides did not run on the
            // same one.
            c.platform = da.platform == db->platform ? da.platform : da.platform + QStringLiteral(" / ") + db->platform;
            c.figure = f;
            // Counted per figure: three passes, one of them without a first token time, give 3 for
            // the score and 2 for that time.
            c.passesA = int(va.size());
            c.passesB = int(vb.size());
            c.medianA = median(va);
            c.medianB = median(vb);
            c.ratio = ratioOfMedians(va, vb);
            c.shift = hodgesLehmannShift(va, vb);
            // A rise is good for a rate and bad for a time, so both this call and certainSlowdown
            // need the figure's direction.
            c.verdict = ratioVerdict(c.passesA, c.passesB, c.ratio.interval, figureHigherIsBetter(f));
            c.detectable = smallestDetectable(c.ratio.interval);
            c.slowdown = certainSlowdown(c.ratio.interval, figureHigherIsBetter(f));
            rows.append(c);
        }
    }
    return rows;
}

QString noiseSummary(const QJsonObject &noise)
{
    if (noise.isEmpty())
        return {};
    // A loop_cv of 0.012 reads "loop CV 1.2 %"; the load average and the floor text follow only
    // when recorded.
    QString text = QStringLiteral("loop CV %1 %").arg(noise.value(QStringLiteral("loop_cv")).toDouble() * 100, 0, 'f', 1);
    const QJsonObject load = noise.value(QStringLiteral("load_average")).toObject();
    if (!load.isEmpty())
        text += QStringLiteral(", load average %1 → %2")
                    .arg(load.value(QStringLiteral("start")).toArray().at(0).toDouble(), 0, 'f', 1)
                    .arg(load.value(QStringLiteral("end")).toArray().at(0).toDouble(), 0, 'f', 1);
    const QString floor = noise.value(QStringLiteral("floor")).toString();
    return floor.isEmpty() ? text : text + QStringLiteral("; ") + floor;
}

QString ratioText(const FigureComparison &c)
{
    // Without a known interval there are no bounds to print, so the verdict's text takes the place
    // of the numbers.
    if (!c.ratio.interval.known())
        return verdictText(c.verdict);
    // Ratio and bounds are shown as changes from 1: 1.034 with bounds 1.012 and 1.056 gives "+3.4
    // % (+1.2 … +5.6 %)".
    return QStringLiteral("%1 % (%2 … %3 %)")
        .arg(signedPercent(c.ratio.ratio - 1), signedPercent(c.ratio.interval.low - 1),
             signedPercent(c.ratio.interval.high - 1));
}

QJsonObject comparisonToJson(const RunSamples &a, const RunSamples &b, const QList<FigureComparison> &rows)
{
    QJsonArray list;
    for (const FigureComparison &c : rows) {
        QJsonObject o{{QStringLiteral("devicetype"), c.devicetype},
                      {QStringLiteral("device"), c.devicetype == 1 ? QStringLiteral("GPU") : QStringLiteral("CPU")},
                      {QStringLiteral("platform"), c.platform},
                      {QStringLiteral("figure"), QLatin1String(kFigures[c.figure].key)},
                      {QStringLiteral("higher_is_better"), figureHigherIsBetter(c.figure)},
                      {QStringLiteral("n_a"), c.passesA},
                      {QStringLiteral("n_b"), c.passesB},
                      {QStringLiteral("median_a"), finiteOrNull(c.medianA)},
                      {QStringLiteral("median_b"), finiteOrNull(c.medianB)},
                      {QStringLiteral("ratio"), finiteOrNull(c.ratio.ratio)},
                      {QStringLiteral("ratio_interval"), intervalToJson(c.ratio.interval, c.passesA + c.passesB)},
                      {QStringLiteral("shift"), finiteOrNull(c.shift.shift)},
                      {QStringLiteral("shift_interval"), intervalToJson(c.shift.interval, c.passesA + c.passesB)},
                      {QStringLiteral("verdict"), verdictText(c.verdict)},
                      {QStringLiteral("smallest_detectable"), finiteOrNull(c.detectable)},
                      {QStringLiteral("certain_slowdown"), c.slowdown}};
        list.append(o);
    }
    // Writes the samples of one side, so the document holds what the rows were computed from. A
    // figure that was not measured appears as an empty array, while noise is left out when there
    // is none.
    auto side = [](const RunSamples &s) {
        QJsonArray devices;
        for (const DeviceSamples &d : s.devices) {
            QJsonObject o{{QStringLiteral("devicetype"), d.devicetype}, {QStringLiteral("platform"), d.platform}};
            for (int f = 0; f < 5; ++f)
                o.insert(QLatin1String(kFigures[f].key), valuesJson(d.values[f]));
            devices.append(o);
        }
        QJsonObject o{{QStringLiteral("label"), s.label}, {QStringLiteral("devices"), devices}};
        if (!s.noise.isEmpty())
            o.insert(QStringLiteral("noise"), s.noise);
        return o;
    };
    return QJsonObject{{QStringLiteral("a"), side(a)}, {QStringLiteral("b"), side(b)},
                       {QStringLiteral("level"), 0.95}, {QStringLiteral("figures"), list}};
}
