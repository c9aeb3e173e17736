// Getting a catalogue model's bytes, honestly verified: from the model hub (metadata
// first, then resolve/<commit>/<file> through the hub's redirect to its storage) or
// from the catalogue's own address; into "<file>.tmpdl" with resume; then the one
// ModelCheck of every model file, against every digest there is (the hub's SHA-256, the
// catalogue's SHA-1). Only a file that passed is renamed to the model's name, and a
// file already there is replaced only when the owner said so. Used by the download page
// and by zyntrabench.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

#include "orchestration/catalogtypes.h"
#include "orchestration/hubsettings.h"
#include "orchestration/modelsourcepin.h"
#include "services/modelcheck.h"

class HubClient;
class QDownloader;
struct HubRepoInfo;

struct FetchPlan {
    QString targetPath;
    ModelExpectation expected; // the catalogue's size and SHA-1 (each may be unset)
    // The catalogue's own address; used when set, else the hub source below.
    QString url;
    QString hubRepo, hubFile, hubRevision;
    // A file at targetPath may be replaced by the verified download (the user said so).
    bool replaceExisting = false;

    // A catalogue model's plan: its path, size and SHA-1, from the configured host when
    // there is one, else from its hub source.
    static FetchPlan forCatalogModel(const ModelInfo &info, bool replaceExisting = false);
};

struct FetchOutcome {
    bool ok = false;
    bool cancelled = false;
    QString message; // one English line naming the file
    bool partialKept = false;
    std::optional<ModelVerification> verification;
    std::optional<ModelSourcePin> pin;
};

class ModelFetch : public QObject {
    Q_OBJECT
public:
    ModelFetch(ModelCheck check, HubSettings hub, QObject *parent = nullptr);
    ~ModelFetch() override;

    // Ends at sig_finished, once. Starting again after a failure that kept the partial
    // file continues it, from the first address again.
    void start(const FetchPlan &plan);
    // Ends the transfer; the partial file stays and start() continues it. No signal.
    void pause();
    // Ends everything and removes the partial file. No signal.
    void cancel();
    // Quitting: ends the transfer and the check without a signal; the partial file stays.
    void stop();

    bool isBusy() const;
    bool isVerifying() const { return m_checkThread != nullptr; }
    const ModelCheck &modelCheck() const { return m_check; }
    QString partialPath() const;
    // The size the file must have, once known (-1 before).
    qint64 expectedSize() const { return m_expected.size; }
    const FetchOutcome &outcome() const { return m_outcome; }
    // Automatic resumes after a lost connection that brought bytes (the console's).
    void setRetries(int retries) { m_retries = retries; }
    QDownloader *downloader() const { return m_downloader; }
    // The address a browser fetches the plan's file from: the catalogue's own, else the
    // hub's resolve address at the plan's revision.
    QString browserUrl(const FetchPlan &plan) const;

signals:
    // The hub's metadata arrived: the file's size, SHA-256 and the pinned commit.
    void sig_sourceResolved(qint64 size, const QString &sha256, const QString &commit);
    void sig_progress(qint64 received, qint64 total, qint64 bytesPerSecond, qint64 remainSeconds);
    void sig_verifying(qint64 done, qint64 total);
    void sig_finished(bool ok);

private:
    void onRepo(const HubRepoInfo &info);
    void download();
    void onDownloadFinished();
    void verify();
    void onChecked(quint64 generation, const ModelVerification &v);
    void finish(bool ok, const QString &message);
    void endCheck();

    ModelCheck m_check;
    HubClient *m_hub;
    QDownloader *m_downloader;
    FetchPlan m_plan;
    ModelExpectation m_expected;
    ModelSourcePin m_pin;
    QString m_downloadUrl;
    FetchOutcome m_outcome;
    bool m_busy = false;
    int m_retries = 0;
    int m_retriesLeft = 0;
    qint64 m_partialAtStart = 0;
    // Each start and each stop begins a new generation: a result of an older one is dropped.
    quint64 m_generation = 0;
    QThread *m_checkThread = nullptr;
    std::shared_ptr<std::atomic_bool> m_stopCheck;
};
