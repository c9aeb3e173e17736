// The self-update dialog: checks the update server's manifest, offers a newer version,
// downloads and verifies its installer, and starts it.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "orchestration/settings.h"
#include "services/hashthread.h"
#include "services/installerstore.h"

class FrameStrip;
class QDownloader;
class QKeyEvent;
class QNetworkAccessManager;
class QNetworkReply;

class UpdateDialog : public QDialog {
    Q_OBJECT

public:
    explicit UpdateDialog(const Settings &settings, QWidget *parent = nullptr);
    ~UpdateDialog() override;

    QString signUrl(const QString &url) const;
    bool isNewerVersion(const QString &offered) const;

    // Every way of closing (button, Escape, "我知道了") ends the transfer and the hash
    // worker first, so neither outlives the dialog.
    void done(int result) override;

protected slots:
    void onCloseBtnClicked();
    // Asks the update server for its manifest (at construction and on "重试").
    void startCheck();
    void onUpdateBtnClicked();
    void onInstallBtnClicked();
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal, qint64 bytesPerSecond, qint64 remainSeconds);
    void onDownloadFinished();
    void onNetworkManagerFinished(QNetworkReply *reply);
    void onFileHash(const QString &path, const QString &hash);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    const Settings m_settings;
    struct Ui;
    void showPage(int index);
    void failCheck(const QString &reason);
    static QString checkFailure(const QNetworkReply &reply);
    void failDownload();
    void stopWork();

    std::unique_ptr<Ui> ui;
    FrameStrip *m_animation = nullptr;
    QString m_currentVersion;
    QString m_downloadUrl;
    qint64 m_installerSize = 0;
    QString m_fileName;
    QString m_localPath;
    QString m_installerArgument;
    QString m_expectedDigest;
    QString m_title;
    QString m_line1;
    QString m_line2;
    QNetworkAccessManager *m_manifestClient = nullptr;
    QDownloader *m_downloader = nullptr;
    HashThread m_hashWorker;
    bool m_hashPending = false; // a digest was asked for and not yet answered
    InstallerStore m_store;
};
