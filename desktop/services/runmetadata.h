// What produced a result, so it can be reproduced and compared across machines: the
// program and runner builds, the machine, the model file and question set, and when the
// run took place. Read from the machine through sysquill and from the runner itself;
// what the machine does not expose is "not available", never a guess.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "orchestration/catalogtypes.h"

class plat;

extern const char *const kNotAvailable; // "not available"

// One package energy counter (microjoules, wrapping at maxRangeUj).
struct EnergyCounter {
    QString name;
    quint64 energyUj = 0;
    quint64 maxRangeUj = 0;
};
QList<EnergyCounter> readEnergyCounters();
// Joules between two readings of the same counters, a wrap counted once per counter;
// nothing when there are no counters or the two readings do not match.
std::optional<double> joulesBetween(const QList<EnergyCounter> &start, const QList<EnergyCounter> &end);
// {"joules", "tokens_per_joule", "source"}, or "not available". The source defaults to the
// package counters.
QJsonValue energyJson(std::optional<double> joules, double tokens, const QString &source = QString());

// What `tokenmill --build-info` says about itself; invalid when it could not be asked.
struct RunnerBuild {
    bool valid = false;
    QJsonObject info; // platform, llama_build, llama_commit, compiler, target, build_flags, cpu_features, threads
};
RunnerBuild readRunnerBuild(const QString &runnerPath, int timeoutMs = 10000);

// The runners' builds, each asked once: a runner's build does not change while the
// program runs. Used on one thread.
class RunnerBuilds {
public:
    explicit RunnerBuilds(const QString &binDir) : m_binDir(binDir) {}
    // runnerPath relative to the bin directory, as the platform table names it.
    RunnerBuild of(const QString &runnerPath);

private:
    QString m_binDir;
    QHash<QString, RunnerBuild> m_asked;
};

struct RunFacts {
    QString productVersion;
    QList<RunnerBuild> runners; // one per platform that ran
    ModelInfo model;            // file name, size and the verified digest of the catalogue
    QString questionSetVersion;
    QDateTime start; // UTC
    QDateTime end;
    QString gpuName;            // empty when none was found
    QJsonObject gpuAttribution; // the runner's "backend", "device_name", ... when it reported them
    QJsonObject modelSource;    // "model_source" (ModelSourcePin::toSourceJson); empty: not named
};
QJsonObject runMetadata(const RunFacts &facts);

// What the block below takes from the catalogue: read on the catalogue's thread, so that
// the slow rest (each runner asked, the machine read) may be gathered on another.
struct MetadataSource {
    ModelInfo model;  // the document's model
    QString gpuName;  // the first GPU found; empty when none was
};
MetadataSource metadataSource(const plat &catalog, const QJsonObject &document);

// The block for a result document: its model, question set, platforms (their runners'
// builds), GPU attribution, and the model's source as pinned beside its file when the pin
// records the SHA-256 of the document's "model_identity"; start and end default to the
// document's own times. On the thread that owns `runners`.
QJsonObject documentMetadata(const plat &catalog, RunnerBuilds &runners, const QJsonObject &document,
                             QDateTime start = {}, QDateTime end = {});
QJsonObject documentMetadata(const MetadataSource &source, RunnerBuilds &runners, const QJsonObject &document,
                             QDateTime start = {}, QDateTime end = {});
// The document with "metadata" added, unless it has one.
QJsonObject withMetadata(const plat &catalog, RunnerBuilds &runners, QJsonObject document);
QJsonObject withMetadata(const MetadataSource &source, RunnerBuilds &runners, QJsonObject document);
