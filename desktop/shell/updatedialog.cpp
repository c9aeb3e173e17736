/*
 * Looks for a newer version, downloads its installer, verifies its digest and starts it, with one
 * page per stage. startCheck() sends the request, and its reply leads to page 1 (up to date), 2
 * (offer) or 6 (check failed). The update button opens page 3; the finished file is then opened,
 * hashed on a worker thread and leads to page 4, or to page 5 on failure. m_store holds the file
 * throughout, and m_hashPending tells whether a digest is awaited. stopWork() must run before the
 * file is replaced or the dialog goes away.
 */
#include "shell/updatedialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>

#include "orchestration/settings.h"
#include "services/logcategories.h"
#include "services/qdownloader.h"
#include "services/updatecheck.h"
#include "services/updatemanifest.h"
#include "shell/dialogframe.h"
#include "shell/dialogwidgets.h"
#include "shell/framestrip.h"

namespace {

using dialogwidgets::addButton;
using dialogwidgets::addLabel;

// Current frame of the checking animation; it carries on from one dialog to the next.
int g_animationFrame = 0;

const char kPageStyle[] =
    "QLabel { color: #333333; font-size: 14px; }"
    "QLabel#label_3, QLabel#label_5, QLabel#title_label, QLabel#label_12, QLabel#label_6, QLabel#check_failed_label"
    " { font-size: 18px; font-weight: bold; }"
    "QLabel#cur_ver_label, QLabel#cur_ver_label_2, QLabel#label_7, QLabel#check_reason_label"
    " { color: #999999; font-size: 12px; }"
    "QPushButton { color: white; font-size: 14px; border: none; border-radius: 20px; background: #4f6bff; }"
    "QPushButton:hover { background: #6b83ff; }"
    "QPushButton:pressed { background: #3c55d9; }"
    "QProgressBar { border: none; border-radius: 2px; background: #e6e9ff; }"
    "QProgressBar::chunk { border-radius: 2px; background: #4f6bff; }";

QLabel *addPicture(QWidget *page, const char *name, const char *image)
{
    // Centres the picture on the page: 140 left, 120 wide and 140 right make up the 400 of the
    // stack.
    QLabel *label = addLabel(page, name, QRect(140, 10, 120, 120));
    label->setPixmap(QPixmap(QStringLiteral(":/images/content/updatedialog/") + QLatin1String(image)));
    return label;
}

} // namespace

struct UpdateDialog::Ui {
    DialogFrame frame;
    QStackedWidget *tab = nullptr;
    QLabel *aniLabel = nullptr;
    QLabel *curVerLabel = nullptr;
    QPushButton *noupdateBtn = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *line1Label = nullptr;
    QLabel *line2Label = nullptr;
    QPushButton *updateBtn = nullptr;
    QLabel *updateInfoLabel = nullptr;
    QProgressBar *progressbar = nullptr;
    QPushButton *installBtn = nullptr;
    QPushButton *reupdateBtn = nullptr;
    QLabel *checkReasonLabel = nullptr;
    QPushButton *recheckBtn = nullptr;

    explicit Ui(QDialog *dialog) : frame(dialog, UpdateDialog::tr("沃力克AI大模型评测"), DialogFrame::Kind::Dialog)
    {
        tab = new QStackedWidget(frame.panel());
        tab->setObjectName(QStringLiteral("tab"));
        tab->setGeometry(100, 40, 400, 321);
        tab->setStyleSheet(QLatin1String(kPageStyle));
        // The order is fixed, since showPage() is called with bare indices: 0 checking, 1 up to
        // date, 2 offer, 3 downloading, 4 ready to install, 5 download failed, 6 check failed. A
        // page put in between would shift the rest.
        const char *pageNames[] = {"page", "page_2", "page_3", "page_4", "page_5", "page_6", "page_7"};
        QWidget *pages[7];
        for (int i = 0; i < 7; ++i) {
            pages[i] = new QWidget(tab);
            pages[i]->setObjectName(QLatin1String(pageNames[i]));
            tab->addWidget(pages[i]);
        }

        aniLabel = addLabel(pages[0], "ani_label", QRect(95, 20, 210, 210));
        addLabel(pages[0], "label_3", QRect(0, 250, 400, 28), UpdateDialog::tr("正在检测新版本..."));

        addPicture(pages[1], "label_4", "noupdate.png");
        addLabel(pages[1], "label_5", QRect(0, 140, 400, 28), UpdateDialog::tr("已经是最新版本"));
        // The %1 stays in the text only until startCheck() writes the version.
        curVerLabel = addLabel(pages[1], "cur_ver_label", QRect(0, 172, 400, 20), UpdateDialog::tr("当前版本号：%1"));
        noupdateBtn = addButton(pages[1], "noupdate_btn", QRect(135, 230, 130, 40), UpdateDialog::tr("我知道了"));

        addPicture(pages[2], "label_13", "newver.png");
        // These three texts are placeholders, replaced from the manifest before the user reads the
        // page.
        titleLabel = addLabel(pages[2], "title_label", QRect(0, 136, 400, 28), QStringLiteral("title"));
        line1Label = addLabel(pages[2], "line1_label", QRect(0, 168, 400, 22), QStringLiteral("line1"));
        line2Label = addLabel(pages[2], "line2_label", QRect(0, 192, 400, 22), QStringLiteral("line2"));
        // The changelog comes from the server: shown as text, never as markup.
        for (QLabel *label : {titleLabel, line1Label, line2Label})
            label->setTextFormat(Qt::PlainText);
        updateBtn = addButton(pages[2], "update_btn", QRect(135, 240, 130, 40), UpdateDialog::tr("现在更新"));

        addPicture(pages[3], "label_9", "update_downloading.png");
        updateInfoLabel = addLabel(pages[3], "update_info_label", QRect(0, 150, 400, 24));
        progressbar = new QProgressBar(pages[3]);
        progressbar->setObjectName(QStringLiteral("progressbar"));
        progressbar->setGeometry(87, 190, 226, 4);
        progressbar->setRange(0, 100);
        progressbar->setTextVisible(false);

        addPicture(pages[4], "label_11", "update_finish.png");
        addLabel(pages[4], "label_12", QRect(0, 140, 400, 28), UpdateDialog::tr("下载完成"));
        installBtn = addButton(pages[4], "install_btn", QRect(115, 190, 170, 40), UpdateDialog::tr("立即安装新版本"));
        addLabel(pages[4], "label_7", QRect(0, 242, 400, 20), UpdateDialog::tr("安装过程将退出，安装完成后请重启"));

        addPicture(pages[5], "label_8", "err.png");
        addLabel(pages[5], "label_6", QRect(0, 140, 400, 28), UpdateDialog::tr("下载失败"));
        addLabel(pages[5], "cur_ver_label_2", QRect(0, 172, 400, 20), UpdateDialog::tr("请检查网络连接或存储空间"));
        reupdateBtn = addButton(pages[5], "reupdate_btn", QRect(135, 230, 130, 40), UpdateDialog::tr("重新下载"));

        addPicture(pages[6], "label_14", "err.png");
        addLabel(pages[6], "check_failed_label", QRect(0, 140, 400, 28), UpdateDialog::tr("无法检查更新"));
        checkReasonLabel = addLabel(pages[6], "check_reason_label", QRect(0, 172, 400, 20));
        // The reason can be an error text from Qt, which must not be taken for markup either.
        checkReasonLabel->setTextFormat(Qt::PlainText);
        recheckBtn = addButton(pages[6], "recheck_btn", QRect(135, 230, 130, 40), UpdateDialog::tr("重试"));
    }
};

UpdateDialog::UpdateDialog(const Settings &settings, QWidget *parent)
    : QDialog(parent), m_settings(settings), ui(std::make_unique<Ui>(this)), m_manifestClient(new QNetworkAccessManager(this)),
      m_downloader(new QDownloader(this))
{
    m_animation = new FrameStrip(ui->aniLabel, QStringLiteral(":/images/content/updatedialog/updateing_animation.png"),
                                 421, 7, g_animationFrame, this);
    connect(ui->frame.closeButton(), &QPushButton::clicked, this, &UpdateDialog::onCloseBtnClicked);
    connect(ui->updateBtn, &QPushButton::clicked, this, &UpdateDialog::onUpdateBtnClicked);
    // A repeated download takes the same way as the first one, from a newly prepared file on.
    connect(ui->reupdateBtn, &QPushButton::clicked, this, &UpdateDialog::onUpdateBtnClicked);
    connect(ui->noupdateBtn, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->installBtn, &QPushButton::clicked, this, &UpdateDialog::onInstallBtnClicked);
    connect(ui->recheckBtn, &QPushButton::clicked, this, &UpdateDialog::startCheck);
    connect(m_manifestClient, &QNetworkAccessManager::finished, this, &UpdateDialog::onNetworkManagerFinished);
    connect(m_downloader, &QDownloader::downloadProgress, this, &UpdateDialog::onDownloadProgress);
    connect(m_downloader, &QDownloader::downloadFinished, this, &UpdateDialog::onDownloadFinished);
    // The signal comes from the worker's thread; queued, the slot runs in the dialog's own thread,
    // where it may touch widgets. A result can therefore arrive after the work was stopped, which
    // onFileHash() has to allow for.
    connect(&m_hashWorker, &HashThread::sig_fileHash, this, &UpdateDialog::onFileHash, Qt::QueuedConnection);
    // The check starts with construction, before the dialog is on screen.
    startCheck();
}

UpdateDialog::~UpdateDialog()
{
    m_animation->stop();
    // Needed for a dialog that is destroyed without passing through done(): the worker is a
    // member, and a thread object must not be destroyed while its thread runs.
    stopWork();
}

void UpdateDialog::startCheck()
{
    // Must be set before the reply arrives, as isNewerVersion() compares the offered version with
    // it.
    m_currentVersion = m_settings.versionText();
    // Filled in from the pattern each time, not from the label, where the %1 is already gone when
    // the user tries again.
    ui->curVerLabel->setText(tr("当前版本号：%1").arg(m_currentVersion));
    showPage(0);
    m_animation->start();
    QNetworkRequest request(QUrl(UpdateCheck::manifestUrl(UpdateCheck::updateHost(m_settings))));
    // A peer that takes the connection and then says nothing must not keep the dialog
    // checking for ever: the request ends as an error, which the failure page names.
    request.setTransferTimeout(UpdateCheck::checkTimeoutMs(m_settings));
    m_manifestClient->get(request);
}

void UpdateDialog::showPage(int index)
{
    ui->tab->setCurrentIndex(index);
    // The page's one button is the dialog's default: Return presses it.
    if (QPushButton *main = ui->tab->currentWidget()->findChild<QPushButton *>()) {
        // Pages 0 and 3 have no button, so nothing changes there.
        main->setDefault(true);
        // Moves the focus as well, because a push button that has the focus takes Return ahead of
        // the default one.
        if (isVisible())
            main->setFocus(Qt::OtherFocusReason);
    }
}

void UpdateDialog::failCheck(const QString &reason)
{
    qCDebug(lcUpdate) << "[update] check failed:" << reason;
    showPage(6);
    dialogwidgets::setElidedText(ui->checkReasonLabel, reason);
}

QString UpdateDialog::checkFailure(const QNetworkReply &reply)
{
    switch (reply.error()) {
    // A transfer timeout aborts the request, and Qt can report that as a cancelled operation. Both
    // codes therefore mean that the server did not answer in time.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return tr("更新服务器没有应答");
    case QNetworkReply::ContentNotFoundError:
        return tr("更新服务器上没有版本信息");
    default:
        // Qt's own text names the cause (refused, host not found, certificate, ...).
        return reply.errorString();
    }
}

// Signs with the current time in seconds, so the result belongs to this moment;
// onUpdateBtnClicked() signs again for each download instead of keeping a signed address.
QString UpdateDialog::signUrl(const QString &url) const
{
    const qint64 expires = QDateTime::currentSecsSinceEpoch();
    const QString result = UpdateCheck::signUrl(url, UpdateCheck::signText(m_settings), expires);
    qCDebug(lcUpdate) << "[update] signUrl" << url << "expires" << expires << "->" << result;
    return result;
}

bool UpdateDialog::isNewerVersion(const QString &offered) const
{
    return UpdateCheck::isNewerVersion(m_currentVersion, offered);
}

void UpdateDialog::onNetworkManagerFinished(QNetworkReply *reply)
{
    qCDebug(lcUpdate) << "onNetworkManagerFinished"
                      << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
    // The network manager leaves its replies to the receiver. Deletion waits for the event loop,
    // since the reply is still sending its signal and is read below.
    reply->deleteLater();
    m_animation->stop();
    // "Up to date" only after a manifest was read and its version compared: a failed
    // check says so, with its cause, and offers another try.
    if (reply->error() != QNetworkReply::NoError) {
        failCheck(checkFailure(*reply));
        return;
    }
    const std::optional<UpdateManifest> manifest = UpdateManifest::parse(reply->readAll());
    if (!manifest) {
        qCDebug(lcUpdate) << "[update] manifest without a string version";
        failCheck(tr("更新服务器的版本信息无法读取"));
        return;
    }
    // An equal version ends here too if the comparison does not call it newer, and nothing of the
    // manifest is kept.
    if (!isNewerVersion(manifest->version)) {
        showPage(1);
        return;
    }
    // The manifest ends with this method, while the download, the verification and the start of
    // the installer happen in later events, so their values are copied into members.
    m_downloadUrl = manifest->url;
    m_installerSize = manifest->fileSize;
    m_fileName = manifest->fileName;
    m_installerArgument = manifest->params;
    m_expectedDigest = manifest->hash;
    m_title = manifest->title;
    m_line1 = manifest->line1;
    m_line2 = manifest->line2;
    showPage(2);
    // After the page change, so the labels measure in the page's fonts.
    dialogwidgets::setElidedText(ui->titleLabel, m_title);
    dialogwidgets::setElidedText(ui->line1Label, m_line1);
    dialogwidgets::setElidedText(ui->line2Label, m_line2);
}

void UpdateDialog::onUpdateBtnClicked()
{
    // A digest still under way belongs to the file about to be replaced; its late result
    // must not vouch for the new one.
    stopWork();
    ui->updateInfoLabel->setText(tr("正在下载新版本..."));
    ui->progressbar->setValue(0);
    ui->progressbar->show();
    // Shown before the file is prepared, so that a failure below can still switch to page 5 as the
    // last change.
    showPage(3);

    if (!m_store.prepare(m_settings.tempDir, m_fileName)) {
        showPage(5);
        return;
    }
    // Read only after prepare() has succeeded, as the store settles the path from the directory
    // and the manifest's file name.
    m_localPath = m_store.localPath();
    qCDebug(lcUpdate) << "[update] download" << m_downloadUrl << "to" << m_localPath;
    m_downloader->setUrl(signUrl(m_downloadUrl));
    m_downloader->setFilePath(m_localPath);
    m_downloader->setKeepPartial(false);
    const int started = m_downloader->start();
    // These two results go straight to the failure page. After any other, page 3 stays until a
    // signal of the downloader moves things on.
    if (started == QDownloader::TargetNotWritable || started == QDownloader::PartialNotWritable)
        showPage(5);
}

void UpdateDialog::onDownloadProgress(qint64, qint64, qint64, qint64)
{
    // The byte counts in the signal are not used; the downloader works out the percentage, which
    // fits the bar's range of 0 to 100.
    ui->progressbar->setValue(m_downloader->percent());
}

void UpdateDialog::onDownloadFinished()
{
    if (!m_downloader->isSuccess()) {
        qCDebug(lcUpdate) << "onDownloadFinished"
                 << "error";
        failDownload();
        return;
    }
    qCDebug(lcUpdate) << "onDownloadFinished"
             << "success";
    ui->updateInfoLabel->setText(tr("正在较验文件..."));
    ui->progressbar->setValue(ui->progressbar->maximum());
    QString why;
    // A finished transfer is not enough: the file must also open with the size from the manifest.
    // This comes before hashing because the worker is given the path of the opened file.
    if (!m_store.open(m_installerSize, &why)) {
        qCDebug(lcUpdate) << "file not exist or file size not match." << why;
        failDownload();
        return;
    }
    // The worker reads the opened file itself, not whatever the name points to later.
    m_hashWorker.setFilePath(m_store.openedPath());
    // Set before the worker starts, so its result finds the flag in place.
    m_hashPending = true;
    m_hashWorker.start();
}

void UpdateDialog::onFileHash(const QString &path, const QString &hash)
{
    qCDebug(lcUpdate) << "[update] onFileHash" << path << hash;
    // The flag alone is not enough: a result queued before stopWork() can arrive when the digest
    // of a new download is already pending. Comparing the path as well turns away one that names
    // another file.
    if (!m_hashPending || !m_store.isOpen() || path != m_store.openedPath())
        return; // a result for a file this dialog no longer holds
    // One result settles the matter; a second delivery would find the flag cleared and be dropped.
    m_hashPending = false;
    // An empty digest (unreadable file, or none in the manifest) proves nothing.
    if (hash.isEmpty() || hash.compare(m_expectedDigest, Qt::CaseInsensitive) != 0) {
        qCDebug(lcUpdate) << "file sha1 not match.";
        failDownload();
        return;
    }
    // Follows the matching digest, so a file that failed the comparison never gets this far. If
    // the step fails, the installer could not be started, and it counts as a failed download.
    if (!m_store.markVerified()) {
        qCDebug(lcUpdate) << "[update] cannot make the installer executable";
        failDownload();
        return;
    }
    ui->updateInfoLabel->setText(tr("下载完成"));
    showPage(4);
}

void UpdateDialog::failDownload()
{
    // Gives up the rejected file before the page offers another download, which begins with a
    // fresh prepare().
    m_store.discard();
    showPage(5);
}

void UpdateDialog::onInstallBtnClicked()
{
    qint64 pid = 0;
    // If the start fails, page 4 stays as it is and the button can be pressed again.
    if (!m_store.startDetached(m_installerArgument, &pid)) {
        qCDebug(lcUpdate) << "[update] cannot start the installer" << m_localPath;
        return;
    }
    qCDebug(lcUpdate) << "[update] installer started, pid" << pid;
    // Ends the main event loop and with it the program, as page 4 announces. The installer was
    // started detached and goes on running.
    QCoreApplication::exit(0);
}

void UpdateDialog::onCloseBtnClicked()
{
    // For a visible dialog Qt turns this into reject(), which ends in done(), where the work is
    // stopped.
    close();
}

void UpdateDialog::stopWork()
{
    // Cleared first, so a digest already queued by the worker is ignored when it is delivered.
    m_hashPending = false;
    if (m_downloader && m_downloader->isRunning())
        m_downloader->stop();
    if (m_hashWorker.isRunning()) {
        m_hashWorker.cancel();
        // Blocks the interface until the worker has noticed the cancel and returned; only then may
        // its file be replaced. A second call, as from the destructor after done(), finds nothing
        // running.
        m_hashWorker.wait();
    }
}

// Accepting and rejecting both pass through here, so the download and the hashing end before the
// dialog closes, whichever way it was left.
void UpdateDialog::done(int result)
{
    m_animation->stop();
    stopWork();
    QDialog::done(result);
}

void UpdateDialog::keyPressEvent(QKeyEvent *event)
{
    // In debug mode F3 opens the temporary directory and F4 steps through the pages without doing
    // their work, from the last back to the first: (6 + 1) % 7 is 0. Both return early, so the
    // base class does not see the key.
    if (m_settings.debugMode && event->key() == Qt::Key_F3) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_settings.tempDir));
        return;
    }
    if (m_settings.debugMode && event->key() == Qt::Key_F4) {
        showPage((ui->tab->currentIndex() + 1) % ui->tab->count());
        return;
    }
    QDialog::keyPressEvent(event);
}
