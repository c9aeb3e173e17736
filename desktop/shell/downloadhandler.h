// The model download page: choosing a model, transfer with pause, resume and cancel,
// the one check of every model file, and the failed and finished pages. The work itself
// is ModelFetch's (services); this controller only shows it and asks the user.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

#include "orchestration/catalogtypes.h"
#include "orchestration/hubsettings.h"
#include "orchestration/settings.h"
#include "services/modelcheck.h"

class DownloadPage;
class MainWindowUi;
class ModelFetch;
class plat;
class QDownloader;

class DownloadHandler : public QObject {
    Q_OBJECT
public:
    // What to do with a file at the model's path that this program did not write.
    enum class ExistingFile { Replace, KeepAside, Cancel };
    // Asks the user; the default shows a question box with the file's name and size.
    using AskExisting = std::function<ExistingFile(const QString &path, qint64 size)>;
    // Asks whether a download may be cancelled and its partial file removed.
    using AskCancel = std::function<bool(const QString &path, qint64 bytes)>;

    // The check's memory in memcache.dat and the hub settings of the installation.
    DownloadHandler(plat &catalog, const Settings &settings, ModelCheck check, HubSettings hub,
                    QObject *parent = nullptr);
    // Tests: the installation's memcache.dat and the hub settings of the environment.
    DownloadHandler(plat &catalog, const Settings &settings, QObject *parent = nullptr);
    ~DownloadHandler() override;

    void setup(MainWindowUi *ui);
    void downloadFromHome(LlmModel m);
    // At start-up: a model whose transfer ended but whose digest was never confirmed
    // is checked now, on the verification view; false when there is none.
    bool verifyPending();
    bool isBusy() const;
    // Ends the transfer (its partial file stays) and any check in progress; no page
    // changes afterwards.
    void stopAll();

    void setAskExisting(AskExisting ask) { m_askExisting = std::move(ask); }
    void setAskCancel(AskCancel ask) { m_askCancel = std::move(ask); }

    LlmModel currentModel() const { return m_model; }
    QDownloader *downloader() const;
    ModelFetch *fetch() const { return m_fetch; }

    // "01:02:05"; hours are not cut to two digits ("100:00:00").
    static QString formatDuration(qint64 seconds);
    // Letter case does not matter; an empty digest never matches.
    static bool digestMatches(const QString &computed, const QString &stored);
    // "<file>.user-<UTC>", not yet taken.
    static QString asidePath(const QString &path);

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
    void onCancelBtnClicked();
    void onRedownloadBtnClicked();
    void onBackBtnClicked();
    void onProgress(qint64 bytesReceived, qint64 bytesTotal, qint64 bytesPerSecond, qint64 remainSeconds);
    void onFetchFinished(bool ok);

private:
    DownloadPage *page() const;
    void startDownload(LlmModel m);
    void startFetch(const ModelInfo &info);
    void resetDownloadingPage();
    void showVerifying(qint64 done, qint64 total);
    void showBytesOnDisk(const ModelInfo &info);
    void showFailed(const QString &title, const QString &detail, bool resumable);
    // False when the user kept the file or cancelled.
    bool clearTheWay(const ModelInfo &info);
    qint64 expectedSize(const ModelInfo &info) const;

    plat &m_catalog;
    const Settings m_settings; // the manual download dialog's links and folder
    LlmModel m_model = LlmModel::QianWen;
    MainWindowUi *m_ui = nullptr;
    ModelFetch *m_fetch = nullptr;
    int m_lastPermille = 0;
    // The user agreed to replace the file at the model's path with the verified download.
    bool m_replace = false;
    // What the hub stated, per model, for the manual download dialog.
    QHash<LlmModel, QString> m_hubSha256;
    AskExisting m_askExisting;
    AskCancel m_askCancel;
};
