// Enumerations and table rows of the platform and model catalogue.
// The numeric values are part of the runner's command line and its result record.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

enum class DeviceType : int { CPU = 0, GPU = 1 };

// New platforms take values after the existing ones; the table below gives the order.
// Stored in records, rows and reports: a code never changes its meaning, a new platform takes the next.
enum class ComputePlat : int { CUDA12_2 = 0, CUDA11_7 = 1, OpenCL = 2, AVX512 = 3, AVX2 = 4, Vulkan = 5, CUDA13 = 6 };

// Custom: a GGUF outside the catalogue, named by its digest and header; the run's file.
enum class LlmModel : int { OrionStar = 0, QianWen = 1, Custom = 2 };

// Registered under the bare names because queued signals carry them as text.
Q_DECLARE_METATYPE(DeviceType)
Q_DECLARE_METATYPE(ComputePlat)
Q_DECLARE_METATYPE(LlmModel)

// Registers the three enumerations for queued connections; idempotent.
void registerCatalogMetaTypes();

struct PlatformEntry {
    ComputePlat plat = ComputePlat::AVX2;
    DeviceType type = DeviceType::CPU;
    QString runnerPath; // relative to the bin directory
    bool noProbe = true;
    QString probePath; // relative to the bin directory; empty when noProbe
    QString probeArg;
};

struct ModelInfo {
    LlmModel model = LlmModel::OrionStar;
    QString fileName;
    QString displayName;
    QString sha1; // 40 lower-case hex digits
    qint64 fileSize = 0;
    qint64 cpuRecommendedMemory = 0;
    qint64 gpuRecommendedMemory = 0;
    qint64 cpuMinimumMemory = 0;
    qint64 gpuMinimumMemory = 0;
    QString url;
    QString sizeText;
    QString localPath;
    // [catalog] host was set: the file comes from url, as installations that set it
    // have always had it.
    bool hostConfigured = false;
    // The model hub's copy ([catalog] <model>_hub_repo, _hub_file, _hub_revision); an
    // empty repo or file is no hub source.
    QString hubRepo, hubFile, hubRevision;

    bool hasHubSource() const { return !hubRepo.isEmpty() && !hubFile.isEmpty(); }
    // Somewhere to download the file from: the configured host, else the hub.
    bool hasSource() const { return hostConfigured || hasHubSource(); }
};

struct GpuInfo {
    ComputePlat plat = ComputePlat::OpenCL;
    QString name;
    qint64 total = 0;
    quint64 free = 0;
};

using DeviceTypeList = QList<DeviceType>;
