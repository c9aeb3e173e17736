/*
 * Estimates which model sizes and quantisations a device can run, starting from one measured rate.
 * adviseRun takes rate and memory from each device's result, and adviseDevice scales them over
 * every pair of modelSizes() and quantisations() into rows with a memory need, a rate and a
 * verdict. shortLine condenses those rows into text, while workloadLine reads measured workload
 * steps from JSON and uses no estimate. Both tables are static lists, and the code relies on their
 * order and on the addresses of their entries staying the same.
 */
#include "orchestration/modeladvice.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QStringList>
#include <cmath>

namespace modeladvice {

namespace {

// Published sizes of the catalogue's two files (config.ini may shrink the catalogue
// for test installations; the advice is about the real models).
constexpr double kQianWenFileBytes = 4511907072.0;   // 7B, q4_0
constexpr double kOrionStarFileBytes = 8812625280.0; // 14B, Q4_K_M

// Memory factors from the catalogue's own recommendation for its 7B file
// (7.9 GiB total memory, 5.9 GiB GPU memory for 4.2 GiB of weights).
constexpr double kCpuFactor = 1.88;
constexpr double kGpuFactor = 1.40;

// The indexes follow the order of quantisations(): 0 is Q4_0, 1 is Q4_K_M. Putting an entry before
// them would give the measured model the wrong bits per weight and so shift every estimate.
const Quantisation &quantOf(LlmModel model)
{
    return quantisations()[model == LlmModel::QianWen ? 0 : 1];
}

double weightBytes(const ModelSize &size, const Quantisation &q) { return size.parameters * q.bitsPerWeight / 8.0; }

} // namespace

const QList<Quantisation> &quantisations()
{
    // Q4_0 and Q8_0 are exact (18 and 34 bytes per block of 32); the K mixes are the
    // usual averages over a model's tensors.
    static const QList<Quantisation> list = {
        {"Q4_0", 4.5}, {"Q4_K_M", 4.85}, {"Q5_K_M", 5.7}, {"Q8_0", 8.5}, {"F16", 16.0}};
    return list;
}

const QList<ModelSize> &modelSizes()
{
    // Parameters are worked back from file size and bits per weight: 4511907072 * 8 / 4.5 is about
    // 8.02 billion, and the 14B file gives about 14.54 billion. weightBytes with the same
    // quantisation then returns the file size again, so the divisors here must match the table's
    // bits.
    static const QList<ModelSize> list = {
        {"7B", LlmModel::QianWen, kQianWenFileBytes * 8.0 / 4.5},
        {"14B", LlmModel::OrionStar, kOrionStarFileBytes * 8.0 / 4.85},
    };
    return list;
}

double generationRate(const DeviceResult &r)
{
    // The per-phase figure when the run has it, so the advice and the card's phase line agree.
    if (r.phases.gen_tps > 0 && std::isfinite(r.phases.gen_tps))
        return r.phases.gen_tps;
    // Both sums must be above 0, which also keeps the division below defined; a result of 0 makes
    // adviseDevice return no rows.
    if (r.sum_n_eval <= 0 || r.sum_t_eval_ms <= 0)
        return 0;
    return r.sum_n_eval / (r.sum_t_eval_ms / 1000.0);
}

// The bounds are inclusive: exactly 20 is Fluent and exactly 8 is Usable. Memory is not considered
// here; the caller sets DoesNotFit itself.
Verdict verdictFor(double rate)
{
    if (rate >= 20)
        return Verdict::Fluent;
    if (rate >= 8)
        return Verdict::Usable;
    return Verdict::Slow;
}

qint64 neededMemory(DeviceType device, qint64 bytes)
{
    return qint64(std::ceil(double(bytes) * (device == DeviceType::GPU ? kGpuFactor : kCpuFactor)));
}

DeviceAdvice adviseDevice(LlmModel measuredModel, DeviceType device, double measuredRate, qint64 memory)
{
    DeviceAdvice advice;
    advice.device = device;
    advice.measuredRate = measuredRate;
    advice.memory = memory;
    // The negated comparison also catches NaN, which a plain "<= 0" would let through.
    if (!(measuredRate > 0) || memory <= 0 || !std::isfinite(measuredRate))
        return advice;
    const ModelSize *measuredSize = nullptr;
    for (const ModelSize &s : modelSizes())
        if (s.model == measuredModel)
            measuredSize = &s;
    if (!measuredSize)
        return advice;
    const Quantisation &measuredQuant = quantOf(measuredModel);
    // Generation reads every weight once per token, so the rate goes with the bytes of weights.
    const double measuredBytes = weightBytes(*measuredSize, measuredQuant);
    for (const ModelSize &s : modelSizes()) {
        for (const Quantisation &q : quantisations()) {
            Row row;
            row.size = QLatin1String(s.name);
            row.quant = QLatin1String(q.name);
            // Both comparisons are of addresses, not text. They hold because the size and the
            // quantisation are references into the same static lists the loops walk; copies of the
            // entries could break the match.
            row.measured = &s == measuredSize && q.name == measuredQuant.name;
            const double bytes = weightBytes(s, q);
            row.weightBytes = qint64(std::llround(bytes));
            row.neededBytes = neededMemory(device, row.weightBytes);
            row.fits = row.neededBytes <= memory;
            // Twice the bytes means half the rate. With 7B Q4_0 measured at 20 t/s, 7B Q8_0 comes
            // to 20 * 4.5 / 8.5, about 10.6, and 14B Q4_K_M to about 10.2, both Usable. The
            // measured row keeps its figure untouched by rounding.
            row.rate = row.measured ? measuredRate : measuredRate * measuredBytes / bytes;
            // Memory outranks speed: a row that does not fit keeps its computed rate, but the
            // verdict hides it.
            row.verdict = row.fits ? verdictFor(row.rate) : Verdict::DoesNotFit;
            advice.rows.append(row);
        }
    }
    return advice;
}

QList<DeviceAdvice> adviseRun(const BenchSummary &summary)
{
    QList<DeviceAdvice> list;
    for (auto it = summary.deviceResults.constBegin(); it != summary.deviceResults.constEnd(); ++it) {
        const DeviceResult &r = it.value();
        // Devices that never started or scored nothing give no advice, even if they have timings.
        if (!r.started || r.score <= 0)
            continue;
        qint64 memory = r.totalmem;
        // The run's own memory figure for the class stands in when the device result has none.
        if (memory <= 0)
            memory = it.key() == DeviceType::GPU ? summary.gpuMemory : summary.totalMemory;
        DeviceAdvice a = adviseDevice(summary.model, it.key(), generationRate(r), memory);
        if (!a.rows.isEmpty())
            list.append(a);
    }
    return list;
}

QString rateText(double rate)
{
    const QString number = rate >= 10 ? QString::number(qRound(rate)) : QString::number(rate, 'f', 1);
    return QCoreApplication::translate("ModelAdvice", "约 %1 t/s（估计）").arg(number);
}

QString verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Fluent:
        return QCoreApplication::translate("ModelAdvice", "流畅对话");
    case Verdict::Usable:
        return QCoreApplication::translate("ModelAdvice", "可用");
    case Verdict::Slow:
        return QCoreApplication::translate("ModelAdvice", "较慢");
    // Leaves the switch for the shared return below, which also gives any value outside the enum a
    // text.
    case Verdict::DoesNotFit:
        break;
    }
    return QCoreApplication::translate("ModelAdvice", "内存不足");
}

QString shortLine(const DeviceAdvice &advice)
{
    QStringList parts;
    for (const ModelSize &size : modelSizes()) {
        // The common Q4_K_M, or the smaller Q4_0 when only that fits.
        const Row *common = nullptr, *smaller = nullptr;
        for (const Row &r : advice.rows) {
            if (r.size != QLatin1String(size.name))
                continue;
            if (r.quant == QLatin1String("Q4_K_M"))
                common = &r;
            else if (r.quant == QLatin1String("Q4_0"))
                smaller = &r;
        }
        // Advice without rows ends here for each size, so the whole line comes out empty.
        if (!common)
            continue;
        // When neither quantisation fits, Q4_K_M stays and is shown with the memory verdict and no
        // rate.
        const Row &row = !common->fits && smaller && smaller->fits ? *smaller : *common;
        const QString name = row.size + QLatin1Char(' ') + row.quant;
        parts << (row.fits ? QStringLiteral("%1 %2 %3").arg(name, rateText(row.rate), verdictText(row.verdict))
                           : QStringLiteral("%1 %2").arg(name, verdictText(row.verdict)));
    }
    if (parts.isEmpty())
        return QString();
    return QCoreApplication::translate("ModelAdvice", "%1 可运行：%2").arg(advice.device == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU"),
                          parts.join(QStringLiteral(" · ")));
}

QString workloadLine(const QJsonArray &workloads, DeviceType device)
{
    // The last measured step of each workload is its largest: the table lists them rising.
    QJsonObject document, together;
    // Later matching steps overwrite earlier ones, so the result depends on the order of the
    // array. An object left empty means nothing was measured for that workload.
    for (const QJsonValue &v : workloads) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("devicetype")).toInt() != int(device))
            continue;
        const QString workload = e.value(QStringLiteral("workload")).toString();
        for (const QJsonValue &sv : e.value(QStringLiteral("steps")).toArray()) {
            const QJsonObject step = sv.toObject();
            if (step.value(QStringLiteral("status")).toString() != QLatin1String("measured"))
                continue;
            if (workload == QLatin1String("long-context"))
                document = step;
            else if (workload == QLatin1String("concurrent"))
                together = step;
        }
    }
    const auto number = [](double v) { return v >= 10 ? QString::number(qRound(v)) : QString::number(v, 'f', 1); };
    QStringList parts;
    if (!document.isEmpty()) {
        const int tokens = document.value(QStringLiteral("step")).toInt();
        // Only whole multiples of 1024 are shortened: 8192 reads "8k", 3000 stays "3000".
        const QString depth = tokens % 1024 == 0 ? QStringLiteral("%1k").arg(tokens / 1024) : QString::number(tokens);
        parts << QCoreApplication::translate("ModelAdvice", "%1 上下文首字约 %2 秒")
                     .arg(depth, number(document.value(QStringLiteral("ttft_ms")).toDouble() / 1000));
    }
    // A single sequence is not a figure for answers generated together, so a largest step of 1 is
    // left out.
    if (!together.isEmpty() && together.value(QStringLiteral("step")).toInt() > 1)
        parts << QCoreApplication::translate("ModelAdvice", "%1 路同时共约 %2 t/s（每路 %3 t/s）")
                     .arg(together.value(QStringLiteral("step")).toInt())
                     .arg(number(together.value(QStringLiteral("gen_tps")).toDouble()),
                          number(together.value(QStringLiteral("gen_tps_per_sequence")).toDouble()));
    return parts.join(QStringLiteral(" · "));
}

} // namespace modeladvice
