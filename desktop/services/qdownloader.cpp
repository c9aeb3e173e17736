/*
 * Runs one HTTP GET at a time and appends the body to a partial file, which is renamed to the
 * target on success unless the owner turned that off. start() prepares the files and sends the
 * request, onReadyRead() checks the response and writes the chunks, and onFinished() settles the
 * partial file, calls stop() and emits downloadFinished(). Faults detected here are noted in
 * m_faultText and abort the reply, so they end on the same path as network errors. m_resumeOffset,
 * the file position of the first body byte, ties together the range request, the response check
 * and the progress figures.
 */
#include "services/qdownloader.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include "platform/process.h"
#include "services/contentrange.h"
#include "services/logcategories.h"

namespace {

// valueToKey() returns null for a number outside the enum, hence the fallback text.
const char *errorName(QNetworkReply::NetworkError err)
{
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(err);
    return name ? name : "UnknownError";
}

} // namespace

QDownloader::QDownloader(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager)
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &QDownloader::onManagerFinishDownload);
    m_headerTimer.setSingleShot(true);
    connect(&m_headerTimer, &QTimer::timeout, this, &QDownloader::onHeaderTimeout);
    m_headerWatch.setInterval(50);
    connect(&m_headerWatch, &QTimer::timeout, this, &QDownloader::onHeaderWatch);
}

// The manager was created without a parent, so it has to be released here.
QDownloader::~QDownloader()
{
    stop();
    m_manager->deleteLater();
}

void QDownloader::setUrl(const QString &url)
{
    m_url = QUrl(url, QUrl::TolerantMode);
}

// A running transfer keeps the partial path fixed in start(), and onFinished() derives the target
// from that, so a new path counts from the next start().
void QDownloader::setFilePath(const QString &path)
{
    m_targetPath = path;
}

void QDownloader::setKeepPartial(bool keep)
{
    m_keepPartial = keep;
}

// Any result other than Started means this call sent no request, so no downloadFinished() follows
// from it.
int QDownloader::start()
{
    if (m_running)
        return AlreadyRunning;

    QFileInfo target(m_targetPath);
    if (!target.exists() && !target.absoluteDir().exists())
        QDir().mkpath(target.absolutePath());

    // Proves the target is writable, and removes a complete file left from before.
    QFile probe(m_targetPath);
    if (!probe.open(QIODevice::WriteOnly)) {
        m_lastErrorText = probe.errorString();
        qCDebug(lcDownload) << "[download] cannot write" << m_targetPath << m_lastErrorText;
        return TargetNotWritable;
    }
    probe.close();
    probe.remove();

    m_partialPath = partialPath();
    m_resumeOffset = 0;
    // A leftover is continued only with m_keepPartial set; otherwise it is deleted and the
    // transfer begins at byte zero.
    if (QFileInfo::exists(m_partialPath)) {
        if (m_keepPartial)
            m_resumeOffset = QFileInfo(m_partialPath).size();
        else
            QFile::remove(m_partialPath);
    }

    m_partialFile.setFileName(m_partialPath);
    // Unbuffered: every chunk goes to the kernel at once, so a killed program leaves a
    // partial file exactly as long as what it wrote.
    if (!m_partialFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_lastErrorText = m_partialFile.errorString();
        qCDebug(lcDownload) << "[download] cannot open" << m_partialPath << m_lastErrorText;
        m_resumeOffset = 0;
        return PartialNotWritable;
    }

    // A reason left in m_faultText from an earlier transfer would make onFinished() treat this one
    // as failed.
    m_bytesReceived = 0;
    m_bytesTotal = 0;
    m_startChecked = false;
    m_faultText.clear();
    m_running = true;

    QNetworkRequest request(m_url);
    // Byte offsets must be file offsets, so no content coding may sit in between.
    request.setRawHeader("Accept-Encoding", "identity");
    // A partial file of 1000 bytes holds offsets 0 to 999, so the request asks for "bytes=1000-",
    // up to the end.
    if (m_resumeOffset != 0) {
        const QByteArray range = QStringLiteral("bytes=%1-").arg(m_resumeOffset).toLatin1();
        request.setRawHeader("Range", range);
        qCDebug(lcDownload) << "range header: " << range;
    }

    m_reply = m_manager->get(request);
    m_reply->setReadBufferSize(kReadBufferSize);
    connect(m_reply, &QIODevice::readyRead, this, &QDownloader::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &QDownloader::onFinished);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &QDownloader::onDownloadProgress);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &QDownloader::onError);
    connect(m_reply, &QNetworkReply::metaDataChanged, &m_headerTimer, &QTimer::stop);
    connect(m_reply, &QNetworkReply::metaDataChanged, &m_headerWatch, &QTimer::stop);
    m_headerTimer.start(m_headerTimeoutMs);
    // Baseline for onHeaderWatch(); a reading of zero switches that check off.
    m_residentAtRequest = qint64(platform::resident_bytes());
    m_headerWatch.start();

    m_transferTimer.start();
    m_reportTimer.start();
    return Started;
}

// Leaves the partial file in place, but resume() continues it only with m_keepPartial set, since
// start() deletes it otherwise.
void QDownloader::pause()
{
    stop();
}

void QDownloader::resume()
{
    if (!m_running)
        start();
}

void QDownloader::disconnectReply()
{
    if (m_reply)
        disconnect(m_reply, nullptr, this, nullptr);
}

void QDownloader::stop()
{
    if (!m_running)
        return;
    // Disconnected first, so the aborted reply calls none of our slots.
    disconnectReply();
    m_headerTimer.stop();
    m_headerWatch.stop();
    if (m_reply) {
        m_reply->abort();
        // Deferred because onFinished() calls stop() from within a signal of this same reply.
        m_reply->deleteLater();
    }
    m_reply = nullptr;
    m_resumeOffset = 0;
    if (m_partialFile.isOpen())
        m_partialFile.close();
    m_running = false;
}

// Counts the resumed part as done: offset 600, 100 of 400 bytes received gives 700 * 100 / 1000 =
// 70. Without an offset, an unknown length of -1 gives 0.
int QDownloader::percent() const
{
    const float whole = float(m_resumeOffset + m_bytesTotal);
    if (whole <= 0.0f)
        return 0;
    const float value = float(m_resumeOffset + m_bytesReceived) * 100.0f / whole;
    return value >= 100.0f ? 100 : (value <= 0.0f ? 0 : int(value));
}

// The response must continue the partial file: a 206 from exactly our offset, or a
// 200 carrying the whole file, which then replaces the partial content.
bool QDownloader::checkResponseStart()
{
    if (m_startChecked)
        return true;
    // Set before the outcome is known, so later calls return true even after a refusal;
    // m_faultText is what keeps the transfer failed.
    m_startChecked = true;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 206) {
        const QByteArray range = m_reply->rawHeader("Content-Range");
        const qint64 first = contentRangeStart(range);
        // Appending a range that begins elsewhere would shift every byte after the join. A 206 to
        // a request without a range must therefore begin at 0.
        if (first != m_resumeOffset) {
            m_faultText = QStringLiteral("the server sent the range \"%1\" for a request from byte %2")
                              .arg(QString::fromLatin1(range))
                              .arg(m_resumeOffset);
            return false;
        }
    } else if (status == 200 && m_resumeOffset != 0) {
        qCDebug(lcDownload) << "[download] the server ignored the range (status" << status << "), starting from zero";
        // The file is open for appending, so once it is emptied the next write lands at byte zero.
        if (!m_partialFile.resize(0)) {
            m_faultText = m_partialFile.errorString();
            return false;
        }
        m_resumeOffset = 0;
    }
    // A status such as 404 passes too: onReadyRead() drops its body and the reply's own error
    // fails the transfer.
    return true;
}

// The first reason is kept. abort() emits finished before it returns, so onFinished() has already
// run and cleared m_reply by then; callers must return at once without touching the reply.
void QDownloader::failTransfer(const QString &why)
{
    if (m_faultText.isEmpty())
        m_faultText = why;
    qCDebug(lcDownload) << "[download] transfer failed:" << m_faultText;
    // Still connected: the abort runs through onError and onFinished like any failure.
    m_reply->abort();
}

void QDownloader::onReadyRead()
{
    if (!m_reply)
        return;
    if (!checkResponseStart()) {
        failTransfer(m_faultText);
        return;
    }
    // An error page is no part of the file; the transfer fails at its end anyway.
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply without an HTTP status, as for a file URL, converts to 0 and counts as body.
    const bool isBody = status == 0 || (status >= 200 && status < 300);
    // readAll() hands over the HTTP layer's chunk itself when it holds just one.
    for (;;) {
        // Unwanted bytes are read as well: the read buffer is limited, and a reply left undrained
        // would stall before its end.
        const QByteArray chunk = m_reply->readAll();
        if (chunk.isEmpty())
            break;
        if (isBody && m_partialFile.write(chunk) != chunk.size()) {
            failTransfer(QStringLiteral("cannot write %1: %2").arg(m_partialPath, m_partialFile.errorString()));
            return;
        }
    }
    m_partialFile.flush();
}

// Keeps the counters current for percent() at each call, but emits at most about once a second.
// The last report may therefore fall short of the total; the end is told by downloadFinished().
void QDownloader::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    m_bytesReceived = bytesReceived;
    m_bytesTotal = bytesTotal;
    if (m_reportTimer.elapsed() <= 1000)
        return;

    const qint64 elapsed = m_transferTimer.elapsed();
    qint64 speed = 0;
    qint64 remaining = 0;
    if (elapsed > 0) {
        // An average over this request, without resumed bytes: 5000000 bytes in 2000 ms is 2500000
        // per second, and 5000000 more to come gives 2 seconds remaining.
        speed = qint64(double(bytesReceived) / (double(elapsed) / 1000.0));
        // Without a stated length there is nothing to count down.
        if (speed > 0 && bytesTotal >= bytesReceived)
            remaining = qint64(double(bytesTotal - bytesReceived) / double(speed));
    }
    emit downloadProgress(m_resumeOffset + bytesReceived, m_resumeOffset + bytesTotal, speed, remaining);
    m_reportTimer.restart();
}

void QDownloader::onError(QNetworkReply::NetworkError err)
{
    qCDebug(lcDownload) << "onError" << errorName(err) << (m_reply ? m_reply->errorString() : QString());
    m_lastErrorCode = err;
}

void QDownloader::onManagerFinishDownload(QNetworkReply *reply)
{
    m_lastErrorCode = reply->error();
    m_lastErrorText = reply->errorString();
    // An aborted reply reports only that it was cancelled, so our own reason replaces its code and
    // text.
    if (reply == m_reply && !m_faultText.isEmpty()) {
        m_lastErrorCode = QNetworkReply::ProtocolFailure;
        m_lastErrorText = m_faultText;
    }
    qCDebug(lcDownload) << "onManagerFinishDownload" << errorName(reply->error()) << m_lastErrorText;
}

void QDownloader::onFinished()
{
    qCDebug(lcDownload) << "onFinished";
    qCDebug(lcDownload) << "statusCode" << m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    bool failed = m_reply->error() != QNetworkReply::NoError || !m_faultText.isEmpty();
    // A response with an empty body may never trigger onReadyRead(), so its start is checked here
    // at the latest.
    if (!failed && !checkResponseStart()) {
        failed = true;
        m_lastErrorCode = QNetworkReply::ProtocolFailure;
        m_lastErrorText = m_faultText;
    }
    if (failed) {
        qCDebug(lcDownload) << QStringLiteral("__________") +
                                   (m_faultText.isEmpty() ? m_reply->errorString() : m_faultText);
        // A failed transfer loses its partial file even with m_keepPartial set.
        if (m_partialFile.exists()) {
            m_partialFile.close();
            m_partialFile.remove();
        }
    } else if (m_partialFile.exists() && !m_renameWhenDone) {
        m_partialFile.close();
    } else if (m_partialFile.exists()) {
        m_partialFile.close();
        // Cuts at the last suffix, so "a.tmpdl/b.bin.tmpdl" gives "a.tmpdl/b.bin".
        const QString target = m_partialPath.left(m_partialPath.lastIndexOf(QLatin1String(kPartialSuffix)));
        // QFile::rename() does not overwrite, so a file that appeared under the target name since
        // start() must go first.
        QFile::remove(target);
        m_partialFile.rename(target);
        qCDebug(lcDownload) << m_partialPath << " -> " << target;
    }
    // Must come before the signal: a receiver that calls start() from its slot would otherwise get
    // AlreadyRunning.
    stop();
    emit downloadFinished();
}

void QDownloader::onHeaderTimeout()
{
    if (m_running && m_reply)
        failTransfer(QStringLiteral("no complete response header within %1 ms").arg(m_headerTimeoutMs));
}

// The HTTP layer shows nothing of a header before its end, so the growth of this
// process while one is pending stands in for the header's size.
void QDownloader::onHeaderWatch()
{
    // Signed, because the process can also shrink below the baseline; a negative growth never
    // reaches the limit.
    const qint64 grown = qint64(platform::resident_bytes()) - m_residentAtRequest;
    if (m_running && m_reply && m_residentAtRequest > 0 && grown > kHeaderMemoryLimit) {
        m_headerWatch.stop();
        failTransfer(QStringLiteral("the response header grew past %1 MiB").arg(kHeaderMemoryLimit >> 20));
    }
}

void QDownloader::onRedirected(const QUrl &url)
{
    qCDebug(lcDownload) << "onRedirected" << url;
    m_redirectUrl = url;
}
