// Fetches one URL into one file with a single HTTP GET, through a partial file beside
// the target that a later start can continue with a byte-range request. Redirects are
// followed by hand: only to https addresses, at most kMaxRedirects of them, and the
// authorization goes only to the origin it was given for. Every start asks the first
// address again, so a signed address a redirect gave is never reused after it expired.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;

class QDownloader : public QObject {
    Q_OBJECT
public:
    enum StartResult { Started = 0, AlreadyRunning = 1, TargetNotWritable = 2, PartialNotWritable = 3 };

    explicit QDownloader(QObject *parent = nullptr);
    ~QDownloader() override;

    void setUrl(const QString &url);
    void setFilePath(const QString &path);
    void setKeepPartial(bool keep);
    // Off: a finished transfer stays in the partial file, for an owner that checks it
    // before giving it the target name.
    void setRenameWhenDone(bool rename) { m_renameWhenDone = rename; }
    // The whole file's size when it is known (-1: not known). A response that announces
    // more, or delivers more, fails at once and its partial file is deleted.
    void setExpectedSize(qint64 size) { m_expectedSize = size; }
    // "Authorization" value sent to URLs of that origin (scheme, host, port) only; never
    // logged.
    void setAuthorization(const QByteArray &value, const QUrl &origin);
    void setStallTimeoutMs(int ms) { m_stallTimeoutMs = ms; }

    int start();
    void pause();
    void resume();
    void stop();

    bool isRunning() const { return m_running; }
    bool isSuccess() const { return m_lastErrorCode == 0; }
    int percent() const;

    int lastErrorCode() const { return m_lastErrorCode; }
    QString lastErrorText() const { return m_lastErrorText; }
    QString filePath() const { return m_targetPath; }
    QString partialPath() const { return m_targetPath + QLatin1String(kPartialSuffix); }
    // After a failure: whether the partial file was kept for a resume (a dropped or
    // stalled connection) rather than deleted (a wrong answer, a write failure).
    bool partialKept() const { return m_partialKept; }
    // The address the last response came from, after redirects.
    QUrl finalUrl() const { return m_currentUrl; }

    static constexpr const char *kPartialSuffix = ".tmpdl";
    // How much of the body the HTTP layer may hold before we have written it out. Small
    // buffers measured fastest here: fewer, fuller hand-overs from the network thread.
    static constexpr qint64 kReadBufferSize = 64 * 1024;
    // The HTTP layer keeps a response header in memory until it ends, without a limit of
    // its own: a header not complete within this time, or one during which this process
    // grows by more than kHeaderMemoryLimit, fails the transfer.
    static constexpr int kHeaderTimeoutMs = 20000;
    static constexpr qint64 kHeaderMemoryLimit = 32 * 1024 * 1024;
    void setHeaderTimeoutMs(int ms) { m_headerTimeoutMs = ms; }
    // A body that brings nothing for this long fails like a dropped connection.
    static constexpr int kStallTimeoutMs = 30000;
    static constexpr int kMaxRedirects = 10;

signals:
    // Whole-file bytes; the first bytes at once, then at most once a second. Speed and
    // remaining seconds are -1 before the first second of the transfer has passed.
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal, qint64 bytesPerSecond, qint64 remainSeconds);
    void downloadFinished();

private slots:
    void onReadyRead();
    void onError(QNetworkReply::NetworkError err);
    void onFinished();
    void onManagerFinishDownload(QNetworkReply *reply);
    void onHeaderTimeout();
    void onStall();
    void onHeaderWatch();

private:
    bool checkResponseStart();
    // keep: the partial file stays for a resume.
    void failTransfer(const QString &why, bool keep = false);
    void disconnectReply();
    void sendRequest(const QUrl &url);
    // True when the reply was a redirect that is now being followed (or refused).
    bool followRedirect();
    void reportProgress();

    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_running = false;
    bool m_keepPartial = false;
    bool m_renameWhenDone = true;
    QFile m_partialFile;
    QUrl m_url;
    QUrl m_currentUrl;
    int m_redirects = 0;
    QByteArray m_authorization;
    QUrl m_authorizationOrigin;
    qint64 m_expectedSize = -1;
    qint64 m_written = 0;
    bool m_partialKept = false;
    QTimer m_stallTimer;
    int m_stallTimeoutMs = kStallTimeoutMs;
    bool m_reportedOnce = false;
    QString m_partialPath;
    QString m_targetPath;
    qint64 m_resumeOffset = 0;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesTotal = 0;
    int m_lastErrorCode = 0;
    QString m_lastErrorText;
    QElapsedTimer m_transferTimer;
    QElapsedTimer m_reportTimer;
    // Both run from the request until the final response's header is complete.
    QTimer m_headerTimer;
    QTimer m_headerWatch;
    int m_headerTimeoutMs = kHeaderTimeoutMs;
    qint64 m_residentAtRequest = 0;
    // Set once the response's status and range were found to fit the partial file.
    bool m_startChecked = false;
    // Our own reason for ending a transfer the server answered wrongly; empty otherwise.
    QString m_faultText;
    bool m_faultKeepsPartial = false;
};
