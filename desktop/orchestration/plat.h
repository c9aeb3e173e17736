// The platform and model catalogue: the two fixed tables and the rules that decide
// which compute platforms a model is supported or runnable on.
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <optional>

#include "orchestration/catalogtypes.h"

struct Settings;

// The platform table, the same for every installation.
const QList<PlatformEntry> &platformTable();
// The catalogue's models as an installation describes them: its models directory and its
// [catalog] settings.
QList<ModelInfo> modelTable(const Settings &settings);

// The row of a model outside the catalogue: its file, and memory figures in the same
// proportion to the file's size as the catalogue's smaller model has them.
ModelInfo customModelInfo(const QString &path, qint64 fileSize, const QString &displayName);

QString platformName(ComputePlat plat); // "CPU" for a value outside the table
QString platformName(int plat);
bool isGpuPlatform(ComputePlat plat);
bool isGpuPlatform(int plat);
bool isCudaPlatform(ComputePlat plat);
// Processor support (CPUID/XGETBV), computed once; a test override wins when set.
bool hasAvx2();
bool hasAvx512();
bool isIsaSupported(ComputePlat plat);

class plat : public QObject {
public:
    explicit plat(const Settings &settings, QObject *parent = nullptr);

    // The catalogue's models, in LlmModel order.
    const QList<ModelInfo> &models() const { return m_models; }
    // LlmModel::Custom gives the row set by setCustomModel (empty before).
    ModelInfo modelInfo(LlmModel model) const;
    void setCustomModel(const ModelInfo &model) { m_custom = model; m_custom.model = LlmModel::Custom; }
    // Read afresh on every call (/proc/meminfo).
    qint64 totalMemory() const;
    qint64 availableMemory() const;

    // The GPU list of the last hardware check. Read and written on the catalogue's thread
    // only; a worker gets a copy (BenchThread::setGpus).
    QList<GpuInfo> gpus() const;
    void setGpus(const QList<GpuInfo> &gpus);

    bool isPlatformSupported(LlmModel model, ComputePlat p) const;
    bool isPlatformRunnable(LlmModel model, ComputePlat p) const;
    bool isGpuSupported(LlmModel model) const;
    bool isCpuSupported(LlmModel model) const;
    bool isModelSupported(LlmModel model) const;
    bool isModelFileComplete(LlmModel model) const;
    bool isModelReady(LlmModel model) const;
    bool hasRunnablePlatform(LlmModel model, const QList<DeviceType> &types) const;
    // At most one entry per device type, GPU first.
    QList<PlatformEntry> runnablePlatforms(LlmModel model, const QList<DeviceType> &types) const;
    // The same on a given GPU list instead of the catalogue's, passing over the platforms in
    // `excluded` (those whose runner could not start): callable from a worker thread.
    QList<PlatformEntry> runnablePlatforms(LlmModel model, const QList<DeviceType> &types,
                                           const QList<GpuInfo> &gpus, const QSet<ComputePlat> &excluded = {}) const;

    // Seams for tests and demonstrations: replace what the machine reports.
    // std::nullopt returns to the real value.
    void overrideMemory(std::optional<qint64> total, std::optional<qint64> available);
    static void overrideIsa(std::optional<bool> avx2, std::optional<bool> avx512);

private:
    bool isPlatformRunnable(LlmModel model, ComputePlat p, const QList<GpuInfo> &gpus) const;

    QList<ModelInfo> m_models;
    QString m_binDir; // where a CPU build's runner is looked for
    QList<GpuInfo> m_gpus;
    ModelInfo m_custom;
    std::optional<qint64> m_totalOverride;
    std::optional<qint64> m_availableOverride;
};
