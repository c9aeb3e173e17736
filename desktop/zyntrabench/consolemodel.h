// zyntrabench's model before the first runner: the catalogue model checked as every
// model file is (present, its size, a GGUF, its digests), downloaded from its source when
// missing (unless --no-download), and a hub repository's GGUF for --hf. Progress goes to
// standard error: a bar redrawn in place on a terminal, plain lines otherwise.
#pragma once

#include <QString>
#include <cstdio>
#include <optional>

#include "orchestration/catalogtypes.h"
#include "orchestration/hubsettings.h"
#include "services/modelcheck.h"

struct HubSpec {
    QString repo, file, revision; // file empty: pick the repository's Q4_0 or Q4_K_M GGUF
};

// "REPO[:FILE][@REVISION]"; nothing when the text is not of that form.
std::optional<HubSpec> parseHubSpec(const QString &text);

// "[#########...........]  1.20 GB / 4.20 GB  35.1 MB/s  1:25 left"; without a rate yet
// only the bytes.
QString downloadLine(qint64 received, qint64 total, qint64 bytesPerSecond, qint64 remainSeconds, bool bar);

// Of a repository's files, the GGUF to take when none is named: Q4_0 first, then
// Q4_K_M; empty when there is neither.
QString pickQuantisation(const QStringList &files);

class ConsoleModel {
public:
    ConsoleModel(ModelCheck check, HubSettings hub, FILE *err);

    // The catalogue model's file, checked and (when missing and allowed) downloaded and
    // checked again. Empty with a message on standard error when it cannot be used:
    // nothing is deleted, and the message names the file, where it was expected and how
    // to get it.
    std::optional<ModelVerification> ensureCatalogModel(const ModelInfo &info, bool allowDownload);
    // A hub repository's GGUF in modelsDir, verified against the hub's SHA-256; the
    // path, or empty with a message on standard error.
    std::optional<QString> fetchFromHub(const HubSpec &spec, const QString &modelsDir, bool allowDownload);

private:
    ModelVerification checkCatalogFile(const ModelInfo &info);
    bool download(const struct FetchPlan &plan, const QString &what);

    ModelCheck m_check;
    HubSettings m_hub;
    FILE *m_err;
};
