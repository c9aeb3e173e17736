// "What this PC can run": from a device's measured generation rate and its memory,
// which of the catalogue's model sizes and common quantisations fit, and the rate
// each would reach, scaled from the measured model by the bytes of weights read per
// token (see docs/history.md). Pure functions over values; no widgets, no I/O.
#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include "orchestration/benchsummary.h"
#include "orchestration/catalogtypes.h"

namespace modeladvice {

enum class Verdict { Fluent, Usable, Slow, DoesNotFit };

struct Quantisation {
    const char *name;
    double bitsPerWeight;
};

struct ModelSize {
    const char *name;  // "7B", "14B"
    LlmModel model;    // the catalogue model of that size
    double parameters; // from the catalogue file's size and its format
};

struct Row {
    QString size;
    QString quant;
    qint64 weightBytes = 0;
    qint64 neededBytes = 0;
    bool fits = false;
    double rate = 0; // tokens/s, estimated; the measured model's own row is the measurement
    Verdict verdict = Verdict::DoesNotFit;
    bool measured = false;
};

struct DeviceAdvice {
    DeviceType device = DeviceType::CPU;
    double measuredRate = 0;
    qint64 memory = 0;
    QList<Row> rows; // sizes in catalogue order, quantisations from small to large
};

const QList<Quantisation> &quantisations();
const QList<ModelSize> &modelSizes();

// Tokens/s of generation from the runner's own timings: the device's phases when set,
// else generated tokens over their evaluation time from the sums; 0 when none measured.
double generationRate(const DeviceResult &r);
Verdict verdictFor(double rate);
// Memory a model of weightBytes needs on a device of this class.
qint64 neededMemory(DeviceType device, qint64 weightBytes);

// Empty rows when the rate or the memory is not above 0: no measurement, no advice.
DeviceAdvice adviseDevice(LlmModel measuredModel, DeviceType device, double measuredRate, qint64 memory);
// One entry per device of the run with a measured rate, CPU before GPU.
QList<DeviceAdvice> adviseRun(const BenchSummary &summary);

// "约 12 t/s（估计）" (translated, context "ModelAdvice").
QString rateText(double rate);
QString verdictText(Verdict verdict);
// One short line for a device: the common Q4_K_M of each size (Q4_0 when only that
// fits) with its estimate and verdict, e.g. "CPU 可运行：7B Q4_K_M 约 11 t/s（估计） 可用 · 14B Q4_K_M 内存不足".
QString shortLine(const DeviceAdvice &advice);

// What the extended tests measured on the device, in one line: the first token after the
// longest document that ran, and the rate of the most answers generated at once, e.g.
// "8k 上下文首字约 6 秒 · 8 路同时共约 196 t/s（每路 25 t/s）"; empty without such figures.
// Measured, so no "estimate" beside them.
QString workloadLine(const QJsonArray &workloads, DeviceType device);

} // namespace modeladvice
