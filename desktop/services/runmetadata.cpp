/*
 * Builds the JSON block that describes how a result came about. documentMetadata() gathers
 * RunFacts from the result document, the catalogue values in MetadataSource and the answers of the
 * runner processes; runMetadata() then reads the machine through sysquill and lays everything out
 * as JSON. Only metadataSource() and the overloads taking a plat touch the catalogue, so the rest
 * can work from copied values on another thread. The energy functions stand apart from that path:
 * a caller reads the counters twice, takes the difference with joulesBetween() and formats it with
 * energyJson().
 */
#include "services/runmetadata.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include "orchestration/modelsourcepin.h"
#include "orchestration/plat.h"
#include "services/sysquill/sysquill.h"
#include "services/systeminfo.h"
#include "version/version.h"

const char *const kNotAvailable = "not available";

namespace {

// Text of nothing but white space counts as missing; other text is stored trimmed.
QJsonValue textOrNa(const QString &text)
{
    return text.trimmed().isEmpty() ? QJsonValue(QLatin1String(kNotAvailable)) : QJsonValue(text.trimmed());
}

// Sysquill reports an unknown count as 0, and a missing file has size 0, so zero and below both
// become "not available".
QJsonValue countOrNa(qint64 n)
{
    return n > 0 ? QJsonValue(n) : QJsonValue(QLatin1String(kNotAvailable));
}

QString sysquillText(int (*call)(char *))
{
    // Zero-filled first, so a call that writes nothing yields an empty text, which textOrNa() then
    // turns into "not available".
    char buf[SYSQUILL_TEXT_SIZE] = {};
    call(buf);
    return QString::fromUtf8(buf);
}

// The instruction sets a CPU build computes with, from the features the runner reports
// ("AVX2 = 1 | FMA = 1 ...").
QString isaUsed(const QJsonObject &runner)
{
    QStringList used;
    // Keeps the features whose value is exactly 1: "AVX2 = 1 | FMA = 0 | OPENMP = 1" gives "AVX2",
    // since FMA is off and OPENMP is on the exclusion list. A part without exactly one '=' is
    // skipped, and a runner that reports no features gives an empty text.
    for (const QString &part : runner.value(QStringLiteral("cpu_features")).toString().split(QLatin1Char('|'))) {
        const QStringList kv = part.split(QLatin1Char('='));
        if (kv.size() == 2 && kv.at(1).trimmed() == QLatin1String("1")) {
            QString name = kv.at(0).trimmed();
            // The prefix can sit in front of a feature name: "CPU : SSE3 = 1" must become "SSE3".
            // It goes before the lookup below, which compares whole names.
            name.remove(QStringLiteral("CPU : "));
            // Build features that are not instruction sets.
            static const QStringList kNotIsa{"LLAMAFILE", "OPENMP", "REPACK", "ACCELERATE", "KLEIDIAI"};
            if (!kNotIsa.contains(name))
                used << name;
        }
    }
    return used.join(QLatin1Char(' '));
}

} // namespace

QList<EnergyCounter> readEnergyCounters()
{
    sysquill_energy_counter raw[SYSQUILL_MAX_ITEMS] = {};
    // The count returned is at most the maximum passed in, which keeps the loop inside the array.
    const int n = sysquill_energy_counters(raw, SYSQUILL_MAX_ITEMS);
    QList<EnergyCounter> counters;
    for (int i = 0; i < n; ++i)
        counters.append(EnergyCounter{QString::fromUtf8(raw[i].name), raw[i].energy_uj, raw[i].max_range_uj});
    return counters;
}

std::optional<double> joulesBetween(const QList<EnergyCounter> &start, const QList<EnergyCounter> &end)
{
    // Counters are paired by position, so both readings need the same number of them in the same
    // order; the name check in the loop enforces the order.
    if (start.isEmpty() || start.size() != end.size())
        return std::nullopt;
    double microjoules = 0;
    for (qsizetype i = 0; i < start.size(); ++i) {
        const EnergyCounter &a = start.at(i);
        const EnergyCounter &b = end.at(i);
        if (a.name != b.name)
            return std::nullopt;
        // A lower end value means the counter wrapped. With a range of 1000, a start of 900 and an
        // end of 50, the energy is (1000 - 900) + 50 = 150 microjoules. A second wrap between the
        // readings cannot be seen from the values, so they must lie less than one full range
        // apart.
        if (b.energyUj >= a.energyUj)
            microjoules += double(b.energyUj - a.energyUj);
        else if (a.maxRangeUj > a.energyUj)
            microjoules += double(a.maxRangeUj - a.energyUj) + double(b.energyUj);
        else
            return std::nullopt; // went back without a known range: not a wrap we can count
    }
    return microjoules / 1e6;
}

QJsonValue energyJson(std::optional<double> joules, double tokens, const QString &source)
{
    // Rejecting zero here also protects the division below. For example, 500 tokens over 250
    // joules is 2 tokens per joule.
    if (!joules || *joules <= 0)
        return QLatin1String(kNotAvailable);
    return QJsonObject{{QStringLiteral("joules"), *joules},
                       {QStringLiteral("tokens_per_joule"), tokens / *joules},
                       {QStringLiteral("source"),
                        source.isEmpty() ? QStringLiteral("powercap package counters (whole package)") : source}};
}

RunnerBuild readRunnerBuild(const QString &runnerPath, int timeoutMs)
{
    RunnerBuild b;
    QProcess p;
    // Only standard output is parsed as JSON; diagnostics on standard error are dropped.
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(runnerPath, {QStringLiteral("--build-info")});
    // This also fails when the program could not be started. After a timeout the process is killed
    // and given up to a second to end before the QProcess is destroyed; the caller gets an invalid
    // build either way.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return b;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput().trimmed());
    // Both conditions count: output from a run that reported failure is not used, and neither is
    // JSON that is not an object.
    if (p.exitCode() == 0 && doc.isObject()) {
        b.valid = true;
        b.info = doc.object();
    }
    return b;
}

QJsonObject runMetadata(const RunFacts &facts)
{
    // Cleared first, so a count that is not filled in stays 0 and is reported as "not available".
    sysquill_machine machine{};
    sysquill_machine_counts(&machine);

    QJsonArray runners;
    QString isa;
    // Runners that could not be asked are left out of the list. The instruction sets come from the
    // first runner that names some, so one without CPU features does not blank the field.
    for (const RunnerBuild &r : facts.runners) {
        if (!r.valid)
            continue;
        runners.append(r.info);
        if (isa.isEmpty())
            isa = isaUsed(r.info);
    }
    // The list may be empty; value(0) below then gives an empty text where at(0) would be out of
    // range.
    const QStringList cpus = cpuNames();
    QJsonObject gpu{
        {QStringLiteral("name"), textOrNa(facts.gpuName)},
        {QStringLiteral("driver"), textOrNa(facts.gpuAttribution.value(QStringLiteral("driver")).toString())},
        {QStringLiteral("backend"), textOrNa(facts.gpuAttribution.value(QStringLiteral("backend")).toString())}};
    // Unlike the three fields above, these appear only when the runner reported them, and they
    // keep their JSON type.
    for (const char *key : {"device_name", "n_gpu_layers", "n_layers"})
        if (facts.gpuAttribution.contains(QLatin1String(key)))
            gpu.insert(QLatin1String(key), facts.gpuAttribution.value(QLatin1String(key)));

    // Times are converted to UTC before formatting, so blocks from machines in different time
    // zones compare directly.
    const auto utc = [](const QDateTime &t) {
        return t.isValid() ? QJsonValue(t.toUTC().toString(Qt::ISODate)) : QJsonValue(QLatin1String(kNotAvailable));
    };
    // The "energy_counters" entry takes a reading just to learn whether counters exist; the values
    // themselves are not stored. Texts and counts pass through textOrNa() and countOrNa(), so a
    // field the machine cannot fill is still present.
    QJsonObject block{
        {QStringLiteral("product_version"), textOrNa(facts.productVersion)},
        {QStringLiteral("runners"), runners.isEmpty() ? QJsonValue(QLatin1String(kNotAvailable)) : QJsonValue(runners)},
        {QStringLiteral("cpu"), QJsonObject{{QStringLiteral("model"), textOrNa(cpus.value(0))},
                                            {QStringLiteral("physical_cores"), countOrNa(machine.physical_cores)},
                                            {QStringLiteral("logical_cores"), countOrNa(machine.logical_cores)},
                                            {QStringLiteral("isa_used"), textOrNa(isa)}}},
        {QStringLiteral("memory"),
         QJsonObject{{QStringLiteral("total_bytes"), countOrNa(qint64(machine.mem_total))},
                     {QStringLiteral("available_bytes"), countOrNa(qint64(machine.mem_available))}}},
        {QStringLiteral("gpu"), gpu},
        {QStringLiteral("os"), textOrNa(sysquillText(sysquill_os_version))},
        {QStringLiteral("kernel"), textOrNa(sysquillText(sysquill_kernel))},
        {QStringLiteral("governor"), textOrNa(sysquillText(sysquill_cpu_governor))},
        {QStringLiteral("power_source"), textOrNa(sysquillText(sysquill_power_source))},
        {QStringLiteral("energy_counters"), readEnergyCounters().isEmpty() ? QJsonValue(QLatin1String(kNotAvailable))
                                                                           : QJsonValue(QStringLiteral("powercap"))},
        {QStringLiteral("model_file"), QJsonObject{{QStringLiteral("name"), textOrNa(facts.model.fileName)},
                                                   {QStringLiteral("size"), countOrNa(facts.model.fileSize)},
                                                   {QStringLiteral("sha1"), textOrNa(facts.model.sha1)}}},
        {QStringLiteral("question_set_version"), textOrNa(facts.questionSetVersion)},
        {QStringLiteral("start_utc"), utc(facts.start)},
        {QStringLiteral("end_utc"), utc(facts.end)},
    };
    // An unnamed source leaves the key out altogether instead of writing "not available".
    if (!facts.modelSource.isEmpty())
        block.insert(QStringLiteral("model_source"), facts.modelSource);
    return block;
}

MetadataSource metadataSource(const plat &catalog, const QJsonObject &document)
{
    MetadataSource source;
    // A document without "model" reads as 0 here, and that number is what the catalogue is asked
    // for.
    source.model = catalog.modelInfo(LlmModel(document.value(QStringLiteral("model")).toInt()));
    const QList<GpuInfo> gpus = catalog.gpus();
    // first() needs a non-empty list; without a GPU the name stays empty and is later written as
    // "not available".
    if (!gpus.isEmpty())
        source.gpuName = gpus.first().name.trimmed();
    return source;
}

RunnerBuild RunnerBuilds::of(const QString &runnerPath)
{
    // The absolute path is the cache key, so different runners in the same folder keep separate
    // entries.
    const QString path = QDir(m_binDir).absoluteFilePath(runnerPath);
    auto it = m_asked.find(path);
    // An invalid answer is remembered as well, so a runner that hangs costs the three-second wait
    // once and not for every document.
    if (it == m_asked.end())
        it = m_asked.insert(path, readRunnerBuild(path, 3000));
    return it.value();
}

// Reads the catalogue on the calling thread, then hands over to the overload that works from
// values.
QJsonObject documentMetadata(const plat &catalog, RunnerBuilds &runners, const QJsonObject &document,
                             QDateTime start, QDateTime end)
{
    return documentMetadata(metadataSource(catalog, document), runners, document, start, end);
}

QJsonObject documentMetadata(const MetadataSource &source, RunnerBuilds &runners, const QJsonObject &document,
                             QDateTime start, QDateTime end)
{
    RunFacts facts;
    facts.productVersion = QString::fromUtf8(zyntra_version_text());
    // A time passed in wins over the document's own, which is stored as seconds since the epoch
    // and taken as UTC.
    facts.start = start.isValid()
                      ? start
                      : QDateTime::fromSecsSinceEpoch(document.value(QStringLiteral("starttime")).toInteger(), Qt::UTC);
    facts.end = end.isValid()
                    ? end
                    : QDateTime::fromSecsSinceEpoch(document.value(QStringLiteral("endtime")).toInteger(), Qt::UTC);
    facts.questionSetVersion = document.value(QStringLiteral("qver")).toString();
    facts.model = source.model;
    // The size comes from the file on disk at this moment and replaces the one the catalogue
    // supplied.
    facts.model.fileSize = QFileInfo(facts.model.localPath).size();
    // The pin speaks for the file only while the file is the one it recorded: the digest
    // is the one the model check found for this run, never the setting's.
    const QString measured =
        document.value(QStringLiteral("model_identity")).toObject().value(QStringLiteral("sha256")).toString();
    if (const std::optional<ModelSourcePin> pin = ModelSourcePin::readFor(facts.model.localPath, measured))
        facts.modelSource = pin->toSourceJson();
    facts.gpuName = source.gpuName;
    // A score names its platform as text, which is matched against the platform table to find the
    // runner to ask. Only scores with errno 0 add a runner.
    for (const QJsonValue &v : document.value(QStringLiteral("scores")).toArray()) {
        const QJsonObject s = v.toObject();
        const QString platform = s.value(QStringLiteral("platform")).toString();
        for (const PlatformEntry &e : platformTable()) {
            if (platformName(e.plat) != platform || s.value(QStringLiteral("errno")).toInt() != 0)
                continue;
            facts.runners.append(runners.of(e.runnerPath));
        }
        // Fields directly on the score override the same keys in its "attribution" object: a
        // driver of "B" on the score replaces "A" from the object. When several scores ran on a
        // GPU, the last one supplies the attribution.
        if (s.value(QStringLiteral("devicetype")).toInt() == int(DeviceType::GPU)) {
            QJsonObject attribution = s.value(QStringLiteral("attribution")).toObject();
            for (const char *key : {"backend", "device_name", "n_gpu_layers", "n_layers", "driver"})
                if (s.contains(QLatin1String(key)))
                    attribution.insert(QLatin1String(key), s.value(QLatin1String(key)));
            facts.gpuAttribution = attribution;
        }
    }
    return runMetadata(facts);
}

QJsonObject withMetadata(const plat &catalog, RunnerBuilds &runners, QJsonObject document)
{
    // The source must be read before the next line moves the document away.
    const MetadataSource source = metadataSource(catalog, document);
    return withMetadata(source, runners, std::move(document));
}

QJsonObject withMetadata(const MetadataSource &source, RunnerBuilds &runners, QJsonObject document)
{
    // An existing block is kept untouched, so passing a document through twice does not replace
    // the facts recorded the first time.
    if (!document.contains(QStringLiteral("metadata")))
        document.insert(QStringLiteral("metadata"), documentMetadata(source, runners, document));
    return document;
}
