// Fetches one URL into one file with a single HTTP GET, through a partial file beside
// the target that a later start can continue with a byte-range request.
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

signals:
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal, qint64 bytesPerSecond, qint64 remainSeconds);
    void downloadFinished();

private slots:
    void onReadyRead();
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onError(QNetworkReply::NetworkError err);
    void onFinished();
    void onManagerFinishDownload(QNetworkReply *reply);
    void onRedirected(const QUrl &url);
    void onHeaderTimeout();
    void onHeaderWatch();

private:
    bool checkResponseStart();
    void failTransfer(const QString &why);
    void disconnectReply();

    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_running = false;
    bool m_keepPartial = false;
    bool m_renameWhenDone = true;
    QFile m_partialFile;
    QUrl m_url;
    QUrl m_redirectUrl;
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
};
