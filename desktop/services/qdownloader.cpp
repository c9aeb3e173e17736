#include "services/qdownloader.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <cstdio>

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

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Errors of the connection itself (dropped, reset, timed out): the bytes already on
// disk are still good and a resume continues them. Our own aborts carry a fault text.
bool isConnectionLoss(QNetworkReply::NetworkError err)
{
    return err > QNetworkReply::NoError && err < QNetworkReply::ProxyConnectionRefusedError &&
           err != QNetworkReply::OperationCanceledError && err != QNetworkReply::SslHandshakeFailedError;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// The length after "/" of a Content-Range, -1 when it is "*" or not a number.
qint64 contentRangeLength(const QByteArray &value)
{
    const int slash = value.lastIndexOf('/');
    if (slash < 0)
        return -1;
    bool ok = false;
    const qint64 length = value.mid(slash + 1).trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

// Where a redirect went, without the query: a signed address is a credential.
QString shown(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString();
}

} // namespace

QDownloader::QDownloader(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager)
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &QDownloader::onManagerFinishDownload);
    m_headerTimer.setSingleShot(true);
    connect(&m_headerTimer, &QTimer::timeout, this, &QDownloader::onHeaderTimeout);
    m_headerWatch.setInterval(50);
    connect(&m_headerWatch, &QTimer::timeout, this, &QDownloader::onHeaderWatch);
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &QDownloader::onStall);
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

void QDownloader::setAuthorization(const QByteArray &value, const QUrl &origin)
{
    m_authorization = value;
    m_authorizationOrigin = origin;
}

int QDownloader::start()
{
    if (m_running)
        return AlreadyRunning;

    QFileInfo target(m_targetPath);
    if (!target.exists() && !target.absoluteDir().exists())
        QDir().mkpath(target.absolutePath());

    // A file at the target stays as it is: it may be the user's own, and only a
    // finished transfer (or its owner, after a check) replaces it.
    const QFileInfo folder(target.absolutePath());
    if (m_targetPath.isEmpty() || target.isDir() || !folder.isDir() || !folder.isWritable()) {
        m_lastErrorText = QStringLiteral("%1 cannot be written").arg(m_targetPath);
        qCDebug(lcDownload) << "[download] cannot write" << m_targetPath;
        return TargetNotWritable;
    }

    m_partialPath = partialPath();
    m_resumeOffset = 0;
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

    m_bytesReceived = 0;
    m_bytesTotal = 0;
    m_written = 0;
    m_redirects = 0;
    m_partialKept = false;
    m_reportedOnce = false;
    m_faultText.clear();
    m_faultKeepsPartial = false;
    m_lastErrorCode = 0;
    m_lastErrorText.clear();
    m_running = true;
    m_transferTimer.start();
    m_reportTimer.start();
    sendRequest(m_url);
    return Started;
}

void QDownloader::sendRequest(const QUrl &url)
{
    m_currentUrl = url;
    m_startChecked = false;
    QNetworkRequest request(url);
    // Each hop is checked here: the HTTP layer would follow any redirect with our headers.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Byte offsets must be file offsets, so no content coding may sit in between.
    request.setRawHeader("Accept-Encoding", "identity");
    if (m_resumeOffset != 0) {
        const QByteArray range = QStringLiteral("bytes=%1-").arg(m_resumeOffset).toLatin1();
        request.setRawHeader("Range", range);
        qCDebug(lcDownload) << "range header: " << range;
    }
    if (!m_authorization.isEmpty() && sameOrigin(url, m_authorizationOrigin))
        request.setRawHeader("Authorization", m_authorization);

    m_reply = m_manager->get(request);
    m_reply->setReadBufferSize(kReadBufferSize);
    connect(m_reply, &QIODevice::readyRead, this, &QDownloader::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &QDownloader::onFinished);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &QDownloader::onError);
    connect(m_reply, &QNetworkReply::metaDataChanged, &m_headerTimer, &QTimer::stop);
    connect(m_reply, &QNetworkReply::metaDataChanged, &m_headerWatch, &QTimer::stop);
    QNetworkReply *reply = m_reply;
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!isRedirect(status))
            m_stallTimer.start(m_stallTimeoutMs);
    });
    m_headerTimer.start(m_headerTimeoutMs);
    m_residentAtRequest = qint64(platform::resident_bytes());
    m_headerWatch.start();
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
    m_stallTimer.stop();
    if (m_reply) {
        m_reply->abort();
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
// 200 carrying the whole file, which then replaces the partial content. A response
// that states a file larger than the one expected is refused before its body.
bool QDownloader::checkResponseStart()
{
    if (m_startChecked)
        return true;
    m_startChecked = true;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool lengthOk = false;
    const qint64 length = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&lengthOk);
    m_bytesTotal = lengthOk && length >= 0 ? length : -1;
    if (status == 206) {
        const QByteArray range = m_reply->rawHeader("Content-Range");
        const qint64 first = contentRangeStart(range);
        if (first != m_resumeOffset) {
            m_faultText = QStringLiteral("the server sent the range \"%1\" for a request from byte %2")
                              .arg(QString::fromLatin1(range))
                              .arg(m_resumeOffset);
            return false;
        }
        const qint64 whole = contentRangeLength(range);
        if (m_expectedSize >= 0 && whole > m_expectedSize) {
            m_faultText = QStringLiteral("the server announces a file of %1 bytes, %2 expected")
                              .arg(whole)
                              .arg(m_expectedSize);
            return false;
        }
    } else if (status == 200 && m_resumeOffset != 0) {
        qCDebug(lcDownload) << "[download] the server ignored the range (status" << status << "), starting from zero";
        if (!m_partialFile.resize(0)) {
            m_faultText = m_partialFile.errorString();
            return false;
        }
        m_resumeOffset = 0;
    }
    if ((status == 200 || status == 206) && m_expectedSize >= 0 && m_bytesTotal >= 0 &&
        m_resumeOffset + m_bytesTotal > m_expectedSize) {
        m_faultText = QStringLiteral("the server announces %1 bytes from byte %2 of a file of %3 bytes")
                          .arg(m_bytesTotal)
                          .arg(m_resumeOffset)
                          .arg(m_expectedSize);
        return false;
    }
    return true;
}

void QDownloader::failTransfer(const QString &why, bool keep)
{
    if (m_faultText.isEmpty())
        m_faultText = why;
    m_faultKeepsPartial = keep;
    qCDebug(lcDownload) << "[download] transfer failed:" << m_faultText;
    // Still connected: the abort runs through onError and onFinished like any failure.
    m_reply->abort();
}

void QDownloader::onReadyRead()
{
    if (!m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isRedirect(status)) {
        m_reply->readAll(); // a redirect's body is no part of the file
        return;
    }
    if (!checkResponseStart()) {
        failTransfer(m_faultText);
        return;
    }
    m_stallTimer.start(m_stallTimeoutMs);
    // An error page is no part of the file; the transfer fails at its end anyway.
    const bool isBody = status == 0 || (status >= 200 && status < 300);
    // readAll() hands over the HTTP layer's chunk itself when it holds just one.
    for (;;) {
        const QByteArray chunk = m_reply->readAll();
        if (chunk.isEmpty())
            break;
        if (!isBody)
            continue;
        if (m_expectedSize >= 0 && m_resumeOffset + m_written + chunk.size() > m_expectedSize) {
            failTransfer(QStringLiteral("the server sent more than the %1 bytes of the file").arg(m_expectedSize));
            return;
        }
        if (m_partialFile.write(chunk) != chunk.size()) {
            failTransfer(QStringLiteral("cannot write %1: %2").arg(m_partialPath, m_partialFile.errorString()));
            return;
        }
        m_written += chunk.size();
    }
    m_partialFile.flush();
    if (isBody && m_written > 0) {
        m_bytesReceived = m_written;
        // The first bytes are shown at once, then at most once a second.
        if (!m_reportedOnce || m_reportTimer.elapsed() > 1000)
            reportProgress();
    }
}

void QDownloader::reportProgress()
{
    const qint64 elapsed = m_transferTimer.elapsed();
    // Before a second has passed there is no rate worth stating, nor a time left.
    qint64 speed = -1;
    qint64 remaining = -1;
    if (elapsed >= 1000) {
        speed = qint64(double(m_written) / (double(elapsed) / 1000.0));
        // Without a stated length there is nothing to count down.
        remaining = 0;
        if (speed > 0 && m_bytesTotal >= m_written)
            remaining = qint64(double(m_bytesTotal - m_written) / double(speed));
    }
    m_reportedOnce = true;
    emit downloadProgress(m_resumeOffset + m_written, m_resumeOffset + m_bytesTotal, speed, remaining);
    m_reportTimer.restart();
}

void QDownloader::onError(QNetworkReply::NetworkError err)
{
    qCDebug(lcDownload) << "onError" << errorName(err) << (m_reply ? m_reply->errorString() : QString());
    m_lastErrorCode = err;
}

void QDownloader::onManagerFinishDownload(QNetworkReply *reply)
{
    if (reply != m_reply)
        return; // an earlier hop, or a reply already given up
    m_lastErrorCode = reply->error();
    m_lastErrorText = reply->errorString();
    if (!m_faultText.isEmpty()) {
        m_lastErrorCode = QNetworkReply::ProtocolFailure;
        m_lastErrorText = m_faultText;
    }
    qCDebug(lcDownload) << "onManagerFinishDownload" << errorName(reply->error()) << m_lastErrorText;
}

bool QDownloader::followRedirect()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_reply->error() != QNetworkReply::NoError || !m_faultText.isEmpty() || !isRedirect(status))
        return false;
    const QByteArray location = m_reply->rawHeader("Location");
    const QUrl next = m_currentUrl.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
    if (location.isEmpty() || !next.isValid())
        m_faultText = QStringLiteral("a redirect (%1) without a usable address").arg(status);
    else if (++m_redirects > kMaxRedirects)
        m_faultText = QStringLiteral("more than %1 redirects (a loop?), the last to %2").arg(kMaxRedirects).arg(shown(next));
    else if (next.scheme() != QLatin1String("https"))
        m_faultText = QStringLiteral("refused a redirect to %1: only https addresses are followed").arg(shown(next));
    if (!m_faultText.isEmpty())
        return false;
    qCDebug(lcDownload) << "[download] redirected to" << shown(next);
    disconnectReply();
    m_headerTimer.stop();
    m_headerWatch.stop();
    m_reply->deleteLater();
    sendRequest(next);
    return true;
}

void QDownloader::onFinished()
{
    if (followRedirect())
        return;
    m_headerTimer.stop();
    m_headerWatch.stop();
    m_stallTimer.stop();
    const QNetworkReply::NetworkError error = m_reply->error();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qCDebug(lcDownload) << "onFinished statusCode" << status;

    bool failed = error != QNetworkReply::NoError || !m_faultText.isEmpty();
    if (!failed && (isRedirect(status) || !checkResponseStart())) {
        failed = true;
    }
    if (failed && !m_faultText.isEmpty()) {
        m_lastErrorCode = QNetworkReply::ProtocolFailure;
        m_lastErrorText = m_faultText;
    } else if (failed) {
        m_lastErrorCode = error;
        m_lastErrorText = m_reply->errorString();
    }
    if (failed) {
        qCDebug(lcDownload) << QStringLiteral("__________") + m_lastErrorText;
        const bool resumable = m_faultText.isEmpty() ? isConnectionLoss(error) : m_faultKeepsPartial;
        m_partialFile.close();
        if (m_keepPartial && resumable && QFileInfo(m_partialPath).size() > 0) {
            m_partialKept = true;
            qCDebug(lcDownload) << "[download] the partial file stays for a resume:" << m_partialPath;
        } else if (m_partialFile.exists()) {
            m_partialFile.remove();
        }
    } else if (m_partialFile.exists() && !m_renameWhenDone) {
        m_partialFile.close();
    } else if (m_partialFile.exists()) {
        m_partialFile.close();
        const QString target = m_partialPath.left(m_partialPath.lastIndexOf(QLatin1String(kPartialSuffix)));
        // rename() replaces the target in one step; no moment without either file.
        if (::rename(QFile::encodeName(m_partialPath).constData(), QFile::encodeName(target).constData()) != 0)
            qCDebug(lcDownload) << "[download] cannot rename" << m_partialPath << "to" << target;
        else
            qCDebug(lcDownload) << m_partialPath << " -> " << target;
    }
    stop();
    emit downloadFinished();
}

void QDownloader::onHeaderTimeout()
{
    if (m_running && m_reply)
        failTransfer(QStringLiteral("no complete response header within %1 ms").arg(m_headerTimeoutMs));
}

void QDownloader::onStall()
{
    if (m_running && m_reply)
        failTransfer(QStringLiteral("no data for %1 s: the connection is taken as lost").arg(m_stallTimeoutMs / 1000.0),
                     true);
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
