#include "services/catalogmodelcheck.h"

#include <QEventLoop>

#include "orchestration/modelsourcepin.h"

HubRepoInfo fetchHubRepo(const HubSettings &settings, const QString &repo, const QString &revision)
{
    HubClient client(settings);
    HubRepoInfo out;
    QEventLoop loop;
    client.fetchRepo(repo, revision, [&](const HubRepoInfo &info) {
        out = info;
        loop.quit();
    });
    if (out.repo.isEmpty()) // not answered at once (a refused name is)
        loop.exec();
    return out;
}

ModelVerification verifyCatalogModel(const ModelCheck &check, const HubSettings &hub, const ModelInfo &info,
                                     const std::atomic_bool *stop, const ModelCheck::Progress &progress)
{
    ModelExpectation expected;
    expected.size = info.fileSize;
    expected.sha1 = info.sha1;
    // The SHA-256 the hub stated when this program downloaded the file.
    if (const auto pin = ModelSourcePin::readRecorded(info.localPath))
        expected.sha256 = pin->sha256;
    ModelVerification v = check.verify(info.localPath, expected, stop, progress);
    // A file of the right size put there by hand: the hub says what it must be.
    if (v.verdict == ModelVerification::Verdict::NoDigestConfigured && info.hasHubSource()) {
        const HubRepoInfo repo = fetchHubRepo(hub, info.hubRepo, info.hubRevision);
        const HubFileInfo *file = repo.ok() ? repo.file(info.hubFile) : nullptr;
        if (file && !file->sha256.isEmpty()) {
            expected.sha256 = file->sha256;
            v = check.verify(info.localPath, expected, stop, progress);
        } else {
            v.message += QStringLiteral(" (the hub's digest of %1 could not be had: %2)")
                             .arg(info.hubFile, repo.ok() ? QStringLiteral("no such file") : repo.error);
        }
    }
    return v;
}
