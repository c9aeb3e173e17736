/*
 * Fetches one model file into a partial file next to its target, checks the bytes on a worker
 * thread and renames the file into place once they are accepted. A run passes from start() through
 * onRepo(), for a hub source, to download(), onDownloadFinished(), verify(), onChecked() and
 * finish(), and a failure on the way goes straight to finish(). What the file must be gathers in
 * m_expected, where it came from in m_pin, and how it ended in m_outcome. Hub replies, check
 * results and the final signal carry the m_generation they belong to, so that a stop or a new
 * start makes them stale.
 */
#include "services/modelfetch.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <cstdio>

#include "services/hubclient.h"
#include "services/logcategories.h"
#include "services/qdownloader.h"

Q_DECLARE_METATYPE(ModelVerification)

FetchPlan FetchPlan::forCatalogModel(const ModelInfo &info, bool replaceExisting)
{
    FetchPlan plan;
    plan.targetPath = info.localPath;
    plan.expected = ModelExpectation{info.fileSize, info.sha1, QString()};
    // One source is filled in and the other stays empty. start() and browserUrl() look at url
    // first and take an empty one to mean the hub.
    if (info.hostConfigured) {
        plan.url = info.url;
    } else {
        plan.hubRepo = info.hubRepo;
        plan.hubFile = info.hubFile;
        plan.hubRevision = info.hubRevision;
    }
    plan.replaceExisting = replaceExisting;
    return plan;
}

ModelFetch::ModelFetch(ModelCheck check, HubSettings hub, QObject *parent)
    : QObject(parent), m_check(std::move(check)), m_hub(new HubClient(std::move(hub), this)),
      m_downloader(new QDownloader(this))
{
    connect(m_downloader, &QDownloader::downloadProgress, this, &ModelFetch::sig_progress);
    connect(m_downloader, &QDownloader::downloadFinished, this, &ModelFetch::onDownloadFinished);
}

ModelFetch::~ModelFetch()
{
    // The check thread has no parent object, so nothing else would join and delete it.
    stop();
}

QString ModelFetch::browserUrl(const FetchPlan &plan) const
{
    // With neither an address nor a complete hub source, plan.url is empty, and so is the result.
    if (!plan.url.isEmpty() || plan.hubRepo.isEmpty() || plan.hubFile.isEmpty())
        return plan.url;
    // start() uses the same default. The browser gets the revision as named, while a download goes
    // by the commit it resolved to.
    const QString revision = plan.hubRevision.isEmpty() ? QStringLiteral("main") : plan.hubRevision;
    return m_hub->resolveUrl(plan.hubRepo, revision, plan.hubFile).toString(QUrl::FullyEncoded);
}

QString ModelFetch::partialPath() const
{
    // The suffix is the downloader's own constant, so both sides mean the same file.
    return m_plan.targetPath + QLatin1String(QDownloader::kPartialSuffix);
}

bool ModelFetch::isBusy() const
{
    return m_busy;
}

void ModelFetch::endCheck()
{
    if (!m_checkThread)
        return;
    // The flag has to be set before wait(), or this would block until the whole file is read. A
    // QThread must not be destroyed while it runs, so the delete comes last.
    m_stopCheck->store(true);
    m_checkThread->wait();
    delete m_checkThread;
    m_checkThread = nullptr;
}

void ModelFetch::stop()
{
    // Makes the results of the ended run stale: a hub reply, a check result or a sig_finished that
    // is already queued carries the old number and is dropped.
    ++m_generation;
    m_downloader->stop();
    endCheck();
    m_busy = false;
}

void ModelFetch::pause()
{
    stop();
}

void ModelFetch::cancel()
{
    stop();
    // stop() has joined the check thread by now, so nothing there reads the file any more. Before
    // the first start() the target path is empty and partialPath() would be the bare suffix, a
    // name in the current directory.
    if (!m_plan.targetPath.isEmpty() && QFileInfo::exists(partialPath()))
        QFile::remove(partialPath());
}

void ModelFetch::start(const FetchPlan &plan)
{
    // A second start() during a run is ignored: the plan does not change and no signal answers it.
    if (m_busy)
        return;
    // Even when idle this matters, since a sig_finished still queued from the previous run would
    // otherwise be heard as the end of this one.
    stop();
    m_plan = plan;
    m_expected = plan.expected;
    // The SHA-256 comes from onRepo() alone. On the catalogue's route it stays empty and the SHA-1
    // decides.
    m_expected.sha256.clear();
    m_outcome = FetchOutcome();
    m_pin = ModelSourcePin();
    m_retriesLeft = m_retries;
    m_busy = true;
    // Taken after the last increment, so the hub callback below matches until the next stop() or
    // start().
    const quint64 generation = ++m_generation;

    const QFileInfo target(plan.targetPath);
    // exists() follows links, so a link whose file has gone does not count as a file in place.
    if (target.exists() && !plan.replaceExisting) {
        finish(false, QStringLiteral("%1: a file is already there (%2 bytes) that this program did not write; it is "
                                     "left as it is")
                          .arg(target.absoluteFilePath())
                          .arg(target.size()));
        return;
    }
    if (!plan.url.isEmpty()) {
        // The catalogue's own route, unchanged: its address, its size and SHA-1.
        if (m_expected.sha1.isEmpty()) {
            finish(false, QStringLiteral("%1: no digest is configured to check a download against ([catalog] "
                                         "<model>_sha1)")
                              .arg(target.absoluteFilePath()));
            return;
        }
        m_pin.kind = QStringLiteral("catalog");
        m_pin.url = plan.url;
        m_downloadUrl = plan.url;
        download();
        return;
    }
    if (plan.hubRepo.isEmpty() || plan.hubFile.isEmpty()) {
        finish(false, QStringLiteral("%1: the model has no source yet (no [catalog] host and no hub repository)")
                          .arg(target.absoluteFilePath()));
        return;
    }
    const QString revision = plan.hubRevision.isEmpty() ? QStringLiteral("main") : plan.hubRevision;
    if (!isHubFileName(plan.hubFile)) {
        finish(false, QStringLiteral("\"%1\" is not a file name in a hub repository").arg(plan.hubFile));
        return;
    }
    m_hub->fetchRepo(plan.hubRepo, revision, [this, generation](const HubRepoInfo &info) {
        if (generation == m_generation)
            onRepo(info);
    });
}

void ModelFetch::onRepo(const HubRepoInfo &info)
{
    if (!info.ok()) {
        finish(false, info.error);
        return;
    }
    const HubFileInfo *file = info.file(m_plan.hubFile);
    if (!file) {
        finish(false, QStringLiteral("%1 at %2 has no file %3").arg(info.repo, info.commit, m_plan.hubFile));
        return;
    }
    // Without the hub's digest there is nothing to hold the bytes against.
    if (file->sha256.isEmpty() || file->size < 0) {
        finish(false, QStringLiteral("the hub states no SHA-256 and size for %1 in %2: nothing to check it against")
                          .arg(m_plan.hubFile, info.repo));
        return;
    }
    // A negative size means the catalogue states none, and the hub's is taken. If the catalogue
    // says 1000 bytes and the hub 1200, the run ends here before a byte of the model is fetched.
    if (m_expected.size >= 0 && m_expected.size != file->size) {
        finish(false, QStringLiteral("%1 in %2 has %3 bytes, the catalogue expects %4: not the catalogue's model")
                          .arg(m_plan.hubFile, info.repo)
                          .arg(file->size)
                          .arg(m_expected.size));
        return;
    }
    // The catalogue's SHA-1 stays in m_expected beside these two, so the check is given both
    // digests.
    m_expected.size = file->size;
    m_expected.sha256 = file->sha256;
    m_pin.kind = QStringLiteral("hub");
    m_pin.repo = info.repo;
    m_pin.file = m_plan.hubFile;
    m_pin.revision = info.revision;
    m_pin.commit = info.commit;
    emit sig_sourceResolved(file->size, file->sha256, info.commit);
    // The commit, not the branch: the bytes must be those the metadata describes.
    m_downloadUrl = m_hub->resolveUrl(info.repo, info.commit, m_plan.hubFile).toString(QUrl::FullyEncoded);
    download();
}

void ModelFetch::download()
{
    // Both sources and the automatic retries come through here, so whatever the partial file holds
    // is looked at afresh each time.
    const QFileInfo partial(partialPath());
    // All bytes are there already: asking for more would be refused and lose them.
    if (partial.isFile() && m_expected.size >= 0 && partial.size() == m_expected.size) {
        verify();
        return;
    }
    // The mark for the retry rule in onDownloadFinished(): an attempt has to grow the file past
    // this size to earn another.
    m_partialAtStart = partial.isFile() ? partial.size() : 0;
    m_downloader->setUrl(m_downloadUrl);
    m_downloader->setFilePath(m_plan.targetPath);
    m_downloader->setKeepPartial(true);
    // The rename belongs to onChecked(), so the model's name never stands for bytes that have not
    // been checked.
    m_downloader->setRenameWhenDone(false);
    m_downloader->setExpectedSize(m_expected.size);
    m_downloader->setAuthorization(m_hub->authorization(), m_hub->settings().endpoint);
    const int started = m_downloader->start();
    if (started != QDownloader::Started && started != QDownloader::AlreadyRunning)
        finish(false, QStringLiteral("%1: %2").arg(partialPath(), m_downloader->lastErrorText()));
}

void ModelFetch::onDownloadFinished()
{
    // After a stop or a finish this signal belongs to no run.
    if (!m_busy)
        return;
    if (!m_downloader->isSuccess()) {
        const qint64 onDisk = QFileInfo(partialPath()).size();
        const bool kept = m_downloader->partialKept();
        // A lost connection that brought bytes is worth another go, from the first
        // address again: a signed address it had may have expired meanwhile.
        if (kept && m_retriesLeft > 0 && onDisk > m_partialAtStart) {
            // With two retries left, an attempt that began at byte 400 and broke off at 700 leaves
            // one, and the next begins at 700. If that one also ends at 700, the run fails
            // although a retry remains.
            --m_retriesLeft;
            qCDebug(lcDownload).noquote()
                << "[download]" << m_downloader->lastErrorText() << "- resuming from byte" << onDisk;
            download();
            return;
        }
        // Looks at the disk again, because the message and the outcome promise a resume from this
        // file.
        m_outcome.partialKept = kept && QFileInfo::exists(partialPath());
        finish(
            false,
            m_outcome.partialKept
                ? QStringLiteral("%1: the download stopped (%2); %3 of %4 bytes stay for a resume")
                      .arg(partialPath(), m_downloader->lastErrorText())
                      .arg(onDisk)
                      .arg(m_expected.size)
                : QStringLiteral("%1: the download failed (%2)").arg(m_plan.targetPath, m_downloader->lastErrorText()));
        return;
    }
    verify();
}

void ModelFetch::verify()
{
    // The worker gets copies of all it needs and reads no member of this object.
    const quint64 generation = m_generation;
    // A new flag for each check, so stopping an old one cannot touch the next. The worker shares
    // ownership of it.
    m_stopCheck = std::make_shared<std::atomic_bool>(false);
    const auto stopFlag = m_stopCheck;
    const ModelCheck check = m_check;
    const QString path = partialPath();
    const ModelExpectation expected = m_expected;
    QPointer<ModelFetch> self(this);
    qCDebug(lcDownload).noquote() << "[download] verifying" << path;
    emit sig_verifying(0, expected.size);
    m_checkThread = QThread::create([self, stopFlag, check, path, expected, generation] {
        QElapsedTimer shown;
        shown.start();
        const ModelVerification v = check.verify(path, expected, stopFlag.get(), [&](qint64 done, qint64 total) {
            // Progress goes out at most every 200 ms, about five times a second, so the event
            // queue does not fill up. The last step may go unreported.
            if (shown.elapsed() < 200 || stopFlag->load())
                return;
            shown.restart();
            // Queued, so that the signal is emitted in this object's thread and not in the
            // worker's.
            QMetaObject::invokeMethod(
                self,
                [self, done, total] {
                    if (self)
                        emit self->sig_verifying(done, total);
                },
                Qt::QueuedConnection);
        });
        // A stopped check reports nothing. A result posted just before the stop is caught by the
        // generation test in onChecked().
        if (stopFlag->load())
            return;
        QMetaObject::invokeMethod(
            self,
            [self, generation, v] {
                if (self)
                    self->onChecked(generation, v);
            },
            Qt::QueuedConnection);
    });
    m_checkThread->start();
}

void ModelFetch::onChecked(quint64 generation, const ModelVerification &v)
{
    // This has to come before the thread is touched: for a stale result m_checkThread may already
    // be the thread of a newer check.
    if (generation != m_generation || !m_busy)
        return;
    if (m_checkThread) {
        // The result is posted from inside the thread's function, which may still be returning, so
        // the delete has to wait.
        m_checkThread->wait();
        delete m_checkThread;
        m_checkThread = nullptr;
    }
    m_outcome.verification = v;
    if (!v.accepted()) {
        // Bytes that are not the model are no start for a resume either.
        QFile::remove(partialPath());
        finish(false, v.message + QStringLiteral("; the download is deleted"));
        return;
    }
    // rename() replaces a file there in one step: the user agreed to it, or there was none.
    if (::rename(QFile::encodeName(partialPath()).constData(), QFile::encodeName(m_plan.targetPath).constData()) != 0) {
        finish(false, QStringLiteral("%1 cannot be renamed to %2").arg(partialPath(), m_plan.targetPath));
        return;
    }
    // The check read the bytes under the partial name, and its digest is passed on under the name
    // they have now.
    if (v.digest)
        m_check.rememberMoved(*v.digest, m_plan.targetPath);
    m_pin.sha256 = v.digest ? v.digest->sha256 : QString();
    m_pin.size = v.foundSize;
    // Failing to write the pin is logged and no more: the model is verified and in place, so the
    // run still succeeds.
    if (!m_pin.writeFor(m_plan.targetPath))
        qCDebug(lcDownload) << "[download] cannot write" << ModelSourcePin::pathFor(m_plan.targetPath);
    m_outcome.pin = m_pin;
    finish(true,
           QStringLiteral("%1: downloaded and verified (%2)")
               .arg(m_plan.targetPath, m_pin.kind == QLatin1String("hub")
                                           ? QStringLiteral("%1 %2 at %3").arg(m_pin.repo, m_pin.file, m_pin.commit)
                                           : m_pin.url));
}

void ModelFetch::finish(bool ok, const QString &message)
{
    // isBusy() turns false and outcome() is complete at once, while sig_finished follows later. A
    // start() or stop() in between drops that signal.
    m_busy = false;
    m_outcome.ok = ok;
    m_outcome.message = message;
    qCDebug(lcDownload).noquote() << "[download]" << message;
    // Always from the event loop, also when start() itself found the fault: a caller
    // sets up its page after start() and then hears the end.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, ok] {
            if (generation == m_generation)
                emit sig_finished(ok);
        },
        Qt::QueuedConnection);
}
