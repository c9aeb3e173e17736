/*
 * Decides which models and compute platforms this machine can use. modelTable builds the model
 * records from built-in figures and the "catalog" settings, CPUID code answers for AVX2 and
 * AVX-512, and plat compares each model's needs with the RAM and with the GPUs handed to setGpus.
 * "Supported" weighs total memory against the recommended figures, while "runnable" weighs free
 * memory against the minimum ones. Until setGpus has supplied a list, the checks that use the
 * stored GPUs find none.
 */
#include "orchestration/plat.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <cpuid.h>

#include "catalog/catalogtable.h"
#include "orchestration/logcategories.h"
#include "orchestration/settings.h"
#include "platform/process.h"

namespace {

// Download host and digests are installation settings; these are the fallbacks.
const char kDefaultHost[] = "download.zyntrabench.example";
const char kUrlPath[] = "/ai/pc_llm/20240802/";

// Empty means the detected value applies. These are shared by the whole process, so an override
// affects every plat object as well as the free functions hasAvx2 and hasAvx512.
std::optional<bool> g_avx2Override;
std::optional<bool> g_avx512Override;

// Reads extended control register 0, which tells what register state the OS saves; the value
// arrives in two halves, EDX:EAX. xgetbv faults when the OS has not enabled XSAVE, so leaf 1 has
// to be checked first, as avxPrerequisites does.
uint64_t readXcr0()
{
    uint32_t eax = 0, edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (uint64_t(edx) << 32) | eax;
}

// XSAVE, OSXSAVE and AVX reported, XMM and YMM state enabled by the OS.
bool avxPrerequisites(uint64_t *xcr0)
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx))
        return false;
    // Bits 26, 27 and 28 of ECX are XSAVE, OSXSAVE and AVX. All three must be set before readXcr0
    // may run.
    const unsigned int need = (1u << 26) | (1u << 27) | (1u << 28);
    if ((ecx & need) != need)
        return false;
    *xcr0 = readXcr0();
    // Bit 1 is the XMM state and bit 2 the YMM state. With only one of them enabled the OS would
    // not preserve full AVX registers across a task switch, so the answer is no.
    return (*xcr0 & 0x6) == 0x6;
}

unsigned int leaf7Ebx()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // A processor without leaf 7 yields 0, which reads as no features.
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return 0;
    return ebx;
}

bool detectAvx2()
{
    uint64_t xcr0 = 0;
    // Bit 5 of leaf 7 EBX is AVX2.
    return avxPrerequisites(&xcr0) && (leaf7Ebx() & (1u << 5)) != 0;
}

bool detectAvx512()
{
    uint64_t xcr0 = 0;
    if (!avxPrerequisites(&xcr0))
        return false;
    // Bit 31 is AVX512VL, which asks for more than the AVX-512 foundation bit. The mask 0xE0
    // covers XCR0 bits 5 to 7: the mask registers, the upper halves of ZMM0-15, and ZMM16-31. An
    // XCR0 of 0xE7 passes, while 0x07 allows AVX only.
    return (leaf7Ebx() & (1u << 31)) != 0 && (xcr0 & 0xE0) == 0xE0;
}

QString catalogSetting(const Settings &settings, const QString &key)
{
    return settings.configValue(QStringLiteral("catalog"), key);
}

QString sha1Setting(const Settings &settings, const QString &key, const QString &fallback)
{
    // Digests are compared ignoring case, so either case is a valid setting.
    static const QRegularExpression hex40(QStringLiteral("^[0-9a-fA-F]{40}$"));
    const QString value = catalogSetting(settings, key).trimmed();
    // Anything but 40 hex digits, a missing setting included, gives the fallback.
    return hex40.match(value).hasMatch() ? value : fallback;
}

qint64 sizeSetting(const Settings &settings, const QString &key, qint64 fallback)
{
    bool ok = false;
    const qint64 value = catalogSetting(settings, key).toLongLong(&ok, 10);
    // The whole text must be a positive decimal integer; "8.2G", "0" and "-5" all give the
    // fallback.
    return ok && value > 0 ? value : fallback;
}

// The publisher's own GGUF release where it is known; hub settings override each part.
struct HubDefault {
    const char *repo, *file, *revision;
};

void setHubSource(const Settings &settings, ModelInfo &m, const char *key, const HubDefault &fallback)
{
    // Builds the setting's name from both parts, so "qianwen" and "repo" read "qianwen_hub_repo".
    // A blank setting counts as unset and therefore cannot clear a built-in default.
    const auto value = [&settings, key](const char *part, const char *otherwise) {
        const QString v = catalogSetting(settings, QStringLiteral("%1_hub_%2").arg(QLatin1String(key), QLatin1String(part))).trimmed();
        return v.isEmpty() ? QString::fromLatin1(otherwise) : v;
    };
    m.hubRepo = value("repo", fallback.repo);
    m.hubFile = value("file", fallback.file);
    m.hubRevision = value("revision", fallback.revision);
    if (m.hubRevision.isEmpty())
        m.hubRevision = QStringLiteral("main");
}

QString hostSetting(const Settings &settings)
{
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9.-]+(:[0-9]{1,5})?$"));
    const QString value = catalogSetting(settings, QStringLiteral("host")).trimmed();
    return hostName.match(value).hasMatch() ? value : QString::fromLatin1(kDefaultHost);
}

// Assembles one catalogue record. The size and the four memory figures are adjacent qint64
// arguments, so a mix-up compiles: the order is size, CPU recommended, GPU recommended, CPU
// minimum, GPU minimum.
ModelInfo makeModel(LlmModel model, const char *fileName, const QString &displayName, const QString &sha1,
                    qint64 fileSize, qint64 cpuRec, qint64 gpuRec, qint64 cpuMin, qint64 gpuMin, const char *sizeText,
                    const QString &host, const QString &modelsDir)
{
    ModelInfo m;
    m.model = model;
    m.fileName = QString::fromLatin1(fileName);
    m.displayName = displayName;
    m.sha1 = sha1;
    m.fileSize = fileSize;
    m.cpuRecommendedMemory = cpuRec;
    m.gpuRecommendedMemory = gpuRec;
    m.cpuMinimumMemory = cpuMin;
    m.gpuMinimumMemory = gpuMin;
    m.url = QStringLiteral("https://") + host + QLatin1String(kUrlPath) + m.fileName;
    m.sizeText = QString::fromLatin1(sizeText);
    m.localPath = QDir(modelsDir).absoluteFilePath(m.fileName);
    return m;
}

// The check only finds GPUs whose platform has its runner; a CPU build is taken on the
// processor's word alone, so its runner is looked for here.
bool cpuRunnerInstalled(const QString &binDir, const PlatformEntry &e)
{
    if (e.type != DeviceType::CPU)
        return true;
    const QFileInfo runner(QDir(binDir).absoluteFilePath(e.runnerPath));
    // A file without execute permission counts as no runner.
    if (runner.isFile() && runner.isExecutable())
        return true;
    qCDebug(lcCheck).noquote() << "[check] no runner at" << runner.filePath() << "- the next CPU build is used";
    return false;
}

} // namespace

// Registers the enums with Qt's meta-type system by name, which lets queued signals carry them
// between threads; it has to run before such a connection is made.
void registerCatalogMetaTypes()
{
    qRegisterMetaType<DeviceType>("DeviceType");
    qRegisterMetaType<ComputePlat>("ComputePlat");
    qRegisterMetaType<LlmModel>("LlmModel");
}

const QList<PlatformEntry> &platformTable()
{
    // Built once on first use and not changed afterwards, so references and pointers to its
    // entries stay valid; runnablePlatforms relies on that.
    static const QList<PlatformEntry> table = [] {
        QList<PlatformEntry> rows;
        std::size_t count = 0;
        const PlatformRow *row = platform_rows(&count);
        for (std::size_t i = 0; i < count; ++i, ++row) {
            const QString folder = QString::fromLatin1(row->folder) + QLatin1Char('/');
            // An empty probe name means the platform has no probe program: the flag after the
            // runner path is then true and the probe path stays empty.
            const bool probe = row->probe[0] != '\0';
            rows.append({ComputePlat(row->code), row->gpu ? DeviceType::GPU : DeviceType::CPU,
                         folder + QStringLiteral("tokenmill"), !probe,
                         probe ? folder + QString::fromLatin1(row->probe) : QString(), QString::fromLatin1(row->probeArg)});
        }
        return rows;
    }();
    return table;
}

QList<ModelInfo> modelTable(const Settings &settings)
{
    const QString host = hostSetting(settings);
    // The order matters: plat::modelInfo uses the numeric value of LlmModel as the index into this
    // list, so a new model must be placed at the position of its enum value.
    QList<ModelInfo> models{
        makeModel(LlmModel::OrionStar, model_file_name(int(LlmModel::OrionStar)), QString::fromUtf8("猎户星空大模型"),
                  sha1Setting(settings, QStringLiteral("orionstar_sha1"), QString()),
                  sizeSetting(settings, QStringLiteral("orionstar_size"), Q_INT64_C(8812625280)), Q_INT64_C(17072495001),
                  sizeSetting(settings, QStringLiteral("orionstar_gpu_recommended"), Q_INT64_C(12777527705)),
                  Q_INT64_C(9341553868), sizeSetting(settings, QStringLiteral("orionstar_gpu_minimum"), Q_INT64_C(9341553868)),
                  "8.2G", host, settings.modelsDir),
        makeModel(LlmModel::QianWen, model_file_name(int(LlmModel::QianWen)), QString::fromUtf8("通义千问大模型"),
                  sha1Setting(settings, QStringLiteral("qianwen_sha1"), QString()),
                  sizeSetting(settings, QStringLiteral("qianwen_size"), Q_INT64_C(4511907072)), Q_INT64_C(8482560409),
                  sizeSetting(settings, QStringLiteral("qianwen_gpu_recommended"), Q_INT64_C(6335076761)),
                  Q_INT64_C(4831838208), sizeSetting(settings, QStringLiteral("qianwen_gpu_minimum"), Q_INT64_C(4831838208)),
                  "4.2G", host, settings.modelsDir),
    };
    // A host that fails the pattern falls back to the default in hostSetting, so it counts as not
    // configured, just like a blank setting or the default host written out.
    const bool hostConfigured = !catalogSetting(settings, QStringLiteral("host")).trimmed().isEmpty() &&
                                hostSetting(settings) != QLatin1String(kDefaultHost);
    for (ModelInfo &m : models) {
        m.hostConfigured = hostConfigured;
        if (m.model == LlmModel::QianWen)
            setHubSource(settings, m, "qianwen", {"Qwen/Qwen1.5-7B-Chat-GGUF", "qwen1_5-7b-chat-q4_0.gguf", "main"});
        else
            setHubSource(settings, m, "orionstar", {"", "", "main"}); // no GGUF release of the publisher is known
    }
    return models;
}

QString platformName(int p)
{
    const PlatformRow *row = platform_row(p);
    // A code with no row in the table is shown as "CPU".
    return row ? QString::fromLatin1(row->name) : QStringLiteral("CPU");
}

QString platformName(ComputePlat p)
{
    return platformName(int(p));
}

bool isGpuPlatform(int p)
{
    return is_gpu_platform(p);
}

bool isGpuPlatform(ComputePlat p)
{
    return isGpuPlatform(int(p));
}

bool isCudaPlatform(ComputePlat p)
{
    return p == ComputePlat::CUDA13 || p == ComputePlat::CUDA12_2 || p == ComputePlat::CUDA11_7;
}

bool hasAvx2()
{
    // Detection runs once per process, but the override is consulted on every call, so it can be
    // set or dropped at any time.
    static const bool detected = detectAvx2();
    return g_avx2Override.value_or(detected);
}

bool hasAvx512()
{
    static const bool detected = detectAvx512();
    return g_avx512Override.value_or(detected);
}

bool isIsaSupported(ComputePlat p)
{
    if (p == ComputePlat::AVX512)
        return hasAvx512();
    if (p == ComputePlat::AVX2)
        return hasAvx2();
    // Only the two CPU builds are judged here; every other platform, GPUs included, gets false.
    return false;
}

ModelInfo customModelInfo(const QString &path, qint64 fileSize, const QString &displayName)
{
    // Qwen1.5-7B q4_0: 4511907072 bytes on disk against 8482560409 / 6335076761 recommended
    // and 4831838208 minimum; what a model needs grows with its weights.
    const auto scaled = [fileSize](qint64 figure) {
        // The product is formed in double because two figures of this size overflow qint64. A file
        // of 9023814144 bytes, twice the reference, gets a minimum of 9663676416, twice
        // 4831838208.
        return qint64(double(fileSize) * double(figure) / 4511907072.0);
    };
    ModelInfo m;
    m.model = LlmModel::Custom;
    m.fileName = QFileInfo(path).fileName();
    m.displayName = displayName;
    m.fileSize = fileSize;
    m.cpuRecommendedMemory = scaled(Q_INT64_C(8482560409));
    m.gpuRecommendedMemory = scaled(Q_INT64_C(6335076761));
    m.cpuMinimumMemory = scaled(Q_INT64_C(4831838208));
    m.gpuMinimumMemory = scaled(Q_INT64_C(4831838208));
    m.localPath = QFileInfo(path).absoluteFilePath();
    return m;
}

// The model table and binary folder are taken from the settings here, so later changes to the
// settings do not reach this object.
plat::plat(const Settings &settings, QObject *parent)
    : QObject(parent), m_models(modelTable(settings)), m_binDir(settings.binDir())
{
}

ModelInfo plat::modelInfo(LlmModel model) const
{
    // The custom model is kept outside the table, since its enum value is not an index into it.
    // Other values outside the table give a default ModelInfo.
    if (model == LlmModel::Custom)
        return m_custom;
    const auto &table = m_models;
    const int i = int(model);
    return i >= 0 && i < table.size() ? table.at(i) : ModelInfo();
}

qint64 plat::totalMemory() const
{
    // Each figure has its own override, so one can be fixed while the other is still read from the
    // system.
    if (m_totalOverride)
        return *m_totalOverride;
    return qint64(platform::memory_status().total);
}

qint64 plat::availableMemory() const
{
    if (m_availableOverride)
        return *m_availableOverride;
    return qint64(platform::memory_status().available);
}

QList<GpuInfo> plat::gpus() const
{
    // The list has no lock and belongs to this object's thread; the assertion checks that in debug
    // builds. The overloads that take a GPU list work on the caller's copy instead.
    Q_ASSERT(QThread::currentThread() == thread());
    return m_gpus;
}

void plat::setGpus(const QList<GpuInfo> &gpus)
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_gpus = gpus;
}

bool plat::isPlatformSupported(LlmModel model, ComputePlat p) const
{
    const ModelInfo m = modelInfo(model);
    if (isGpuPlatform(p)) {
        // A single GPU of this platform must meet the figure alone. Memory is not added up across
        // cards, so two with 4 GB each do not satisfy a need of 6335076761 bytes.
        for (const GpuInfo &g : m_gpus)
            if (g.plat == p && g.total >= m.gpuRecommendedMemory)
                return true;
        return false;
    }
    if (p == ComputePlat::AVX512 || p == ComputePlat::AVX2)
        return totalMemory() >= m.cpuRecommendedMemory && isIsaSupported(p);
    return false;
}

bool plat::isPlatformRunnable(LlmModel model, ComputePlat p) const
{
    return isPlatformRunnable(model, p, m_gpus);
}

bool plat::isPlatformRunnable(LlmModel model, ComputePlat p, const QList<GpuInfo> &gpus) const
{
    const ModelInfo m = modelInfo(model);
    if (isGpuPlatform(p)) {
        // The same single-card rule as in isPlatformSupported, but with the memory free now and
        // the minimum figure, so the answer can change while other programs run.
        for (const GpuInfo &g : gpus)
            if (g.plat == p && qint64(g.free) >= m.gpuMinimumMemory)
                return true;
        return false;
    }
    if (p == ComputePlat::AVX512 || p == ComputePlat::AVX2)
        return availableMemory() >= m.cpuMinimumMemory && isIsaSupported(p);
    return false;
}

bool plat::isGpuSupported(LlmModel model) const
{
    // The GPU platforms are listed by hand here, so a new one counts only once it is added.
    for (ComputePlat p :
         {ComputePlat::CUDA13, ComputePlat::CUDA12_2, ComputePlat::CUDA11_7, ComputePlat::Vulkan, ComputePlat::OpenCL})
        if (isPlatformSupported(model, p))
            return true;
    return false;
}

bool plat::isCpuSupported(LlmModel model) const
{
    return isPlatformSupported(model, ComputePlat::AVX512) || isPlatformSupported(model, ComputePlat::AVX2);
}

bool plat::isModelSupported(LlmModel model) const
{
    // A coarser test than isPlatformSupported: AVX2 alone stands for the processor, and a GPU
    // counts by its total memory whatever its platform.
    const ModelInfo m = modelInfo(model);
    if (totalMemory() >= m.cpuRecommendedMemory && hasAvx2())
        return true;
    for (const GpuInfo &g : m_gpus)
        if (g.total >= m.gpuRecommendedMemory)
            return true;
    return false;
}

bool plat::isModelFileComplete(LlmModel model) const
{
    const ModelInfo m = modelInfo(model);
    const QFileInfo file(m.localPath);
    // Only the size is compared, so a partial download is rejected without reading the file; the
    // contents are not verified here.
    return file.exists() && file.isFile() && file.size() == m.fileSize;
}

bool plat::isModelReady(LlmModel model) const
{
    return isModelSupported(model) && isModelFileComplete(model);
}

bool plat::hasRunnablePlatform(LlmModel model, const QList<DeviceType> &types) const
{
    // The runner lookup comes last because it touches the disk and logs a line when it fails, so
    // it happens only for platforms that pass the other tests.
    for (const PlatformEntry &e : platformTable())
        if (types.contains(e.type) && isPlatformRunnable(model, e.plat) && cpuRunnerInstalled(m_binDir, e))
            return true;
    return false;
}

QList<PlatformEntry> plat::runnablePlatforms(LlmModel model, const QList<DeviceType> &types) const
{
    return runnablePlatforms(model, types, m_gpus);
}

// Returns at most one GPU and one CPU platform, the GPU first. Within each type the earliest
// suitable row of platformTable wins, so the table's order is the order of preference. An excluded
// platform is passed over and the next suitable row of its type takes the place.
QList<PlatformEntry> plat::runnablePlatforms(LlmModel model, const QList<DeviceType> &types,
                                             const QList<GpuInfo> &gpus, const QSet<ComputePlat> &excluded) const
{
    const PlatformEntry *gpu = nullptr;
    const PlatformEntry *cpu = nullptr;
    for (const PlatformEntry &e : platformTable()) {
        if (!types.contains(e.type) || excluded.contains(e.plat))
            continue;
        // A reference to one of the two pointers, so assigning to slot fills gpu or cpu itself;
        // once filled, later rows of that type are ignored.
        const PlatformEntry *&slot = e.type == DeviceType::GPU ? gpu : cpu;
        if (!slot && isPlatformRunnable(model, e.plat, gpus) && cpuRunnerInstalled(m_binDir, e))
            slot = &e;
    }
    QList<PlatformEntry> result;
    if (gpu)
        result.append(*gpu);
    if (cpu)
        result.append(*cpu);
    return result;
}

void plat::overrideMemory(std::optional<qint64> total, std::optional<qint64> available)
{
    // Both values are replaced on each call, and an empty one restores the system's own figure.
    m_totalOverride = total;
    m_availableOverride = available;
}

void plat::overrideIsa(std::optional<bool> avx2, std::optional<bool> avx512)
{
    g_avx2Override = avx2;
    g_avx512Override = avx512;
}
