// The model download page: choosing a model, transfer with pause and resume, size and
// SHA-1 check of the finished file, and the failed and finished pages.
#pragma once

#include <QObject>
#include <QString>

#include "orchestration/catalogtypes.h"
#include "services/hashthread.h"

class DownloadPage;
class MainWindowUi;
class plat;
class QDownloader;

class DownloadHandler : public QObject {
    Q_OBJECT
public:
    explicit DownloadHandler(plat &catalog, QObject *parent = nullptr);
    ~DownloadHandler() override;

    void setup(MainWindowUi *ui);
    void downloadFromHome(LlmModel m);
    // At start-up: a model whose transfer ended but whose digest was never confirmed
    // is checked now, on the verification view; false when there is none.
    bool verifyPending();
    bool isBusy() const;
    // Ends the transfer (its partial file stays) and any digest in progress; no page
    // changes afterwards.
    void stopAll();

    LlmModel currentModel() const { return m_model; }
    QDownloader *downloader() const { return m_downloader; }

    // "01:02:05"; hours are not cut to two digits ("100:00:00").
    static QString formatDuration(qint64 seconds);
    // Letter case does not matter; an empty digest never matches.
    static bool digestMatches(const QString &computed, const QString &stored);

signals:
    // The window's page this controller's pages want shown; the window shows it.
    void sig_pageRequested(int page);
    void sig_modelDownloadStateChanged(LlmModel m);
    // The finished page's start button: the user goes on to choose devices.
    void sig_platformPageRequested();

protected slots:
    void onDownloadSlowBtnClicked();
    void onPauseBtnClicked();
    void onResumeBtnClicked();
    void onRedownloadBtnClicked();
    void onBackBtnClicked();
    void onProgress(qint64 bytesReceived, qint64 bytesTotal, qint64 bytesPerSecond, qint64 remainSeconds);
    void onFinished();
    void onFileHash(const QString &path, const QString &hash);

private:
    DownloadPage *page() const;
    void startDownload(LlmModel m);
    void resetDownloadingPage();
    void verify(const ModelInfo &info);
    void showBytesOnDisk(const ModelInfo &info);
    void fail(const ModelInfo &info);

    plat &m_catalog;
    LlmModel m_model = LlmModel::QianWen;
    MainWindowUi *m_ui = nullptr;
    HashThread m_hash;
    QDownloader *m_downloader = nullptr;
    int m_lastPermille = 0;
    // True from the start of a digest until its result is taken or the owner stops it,
    // so that a result already queued when quitting changes no page.
    bool m_verifying = false;
};
