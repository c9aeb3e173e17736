// A model file's identity, however it arrived (a store, the command line, the file
// dialog): its digest through the one model check, and its GGUF header as the runner
// reads it with llama.cpp's gguf API. The desktop links no llama.cpp: the header is read
// by `tokenmill --model-info` in a child process, which also keeps a malformed file's
// parse away from the window.
#pragma once

#include <QList>
#include <QString>
#include <atomic>
#include <optional>

#include "orchestration/catalogtypes.h"
#include "orchestration/modelidentity.h"
#include "services/modelcheck.h"
#include "services/modelstores.h"

struct ModelInspection {
    std::optional<ModelIdentity> identity;
    QString error; // one English line naming the file and what is wrong; empty when identity is set
};

// The runner build that reads headers: the first one present of the CPU builds (AVX2
// first, the most widely runnable), then the others.
QString modelInfoRunner(const QString &binDir);

// `tokenmill --model-info PATH`; nothing when the runner could not read the header (error set).
std::optional<ModelHeader> readModelHeader(const QString &runnerPath, const QString &modelPath, QString *error,
                                           int timeoutMs = 30000);

// Digest (remembered per path, size and modification time) and header. claimedSha256: the
// digest a store names the file by; a file whose own digest differs is refused.
ModelInspection inspectModelFile(const ModelCheck &check, const QString &runnerPath, const QString &path,
                                 const QString &foundIn, const QString &claimedSha256 = {},
                                 const std::atomic_bool *stop = nullptr, ModelCheck::Progress progress = {});

// The catalogue model's file in the models folder, as a run names it: not custom, and
// without a path (the runner finds a catalogue model in its place).
ModelInspection inspectCatalogModelFile(const ModelCheck &check, const QString &runnerPath, const QString &path,
                                        const std::atomic_bool *stop = nullptr);

// The catalogue model whose configured digest the file has; nothing when none matches or
// the model has no digest configured (such a file is never taken for a catalogue model).
std::optional<LlmModel> catalogueModelOf(const ModelDigest &digest, const QList<ModelInfo> &catalogue);

// A catalogue model that is missing from the models folder but kept in a user's store is
// used where it lies: the models folder gets a link to it, never a copy. Only files of the
// model's exact size are read, each verified once (remembered), and a store's claimed
// digest must hold. Returns the store file linked, or nothing (why in *message).
std::optional<FoundModel> linkFromStores(const ModelInfo &model, const QList<FoundModel> &found,
                                         const ModelCheck &check, QString *message,
                                         const std::atomic_bool *stop = nullptr);

// Where the desktop looks for and checks a model of the user's choice; built once by the
// composition root.
struct ModelSources {
    ModelStoreLocations locations;
    QString databaseFile; // memcache.dat, for the model check's memory
    QString runnerPath;   // the runner build that reads headers (modelInfoRunner)
};
