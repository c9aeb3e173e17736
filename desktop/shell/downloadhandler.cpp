#include "shell/downloadhandler.h"

#include <QCheckBox>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include "orchestration/formatbytesize.h"
#include "orchestration/plat.h"
#include "services/qdownloader.h"
#include "shell/downloadpage.h"
#include "shell/mainwindowui.h"
#include "shell/manualdownloaddialog.h"
#include "services/logcategories.h"

namespace {

constexpr int DownloadingPage = DownloadPage::DownloadingPage;
constexpr int FailedPage = DownloadPage::FailedPage;
constexpr int FinishedPage = DownloadPage::FinishedPage;

void removeIfExists(const QString &path)
{
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

QString partialPathOf(const ModelInfo &info)
{
    return info.localPath + QLatin1String(QDownloader::kPartialSuffix);
}

// A partial file of full size: a transfer that ended but whose digest was never
// confirmed (the program quit or died while checking it).
bool hasUncheckedFile(const ModelInfo &info)
{
    const QFileInfo partial(partialPathOf(info));
    return partial.isFile() && partial.size() == info.fileSize;
}

} // namespace

DownloadHandler::DownloadHandler(plat &catalog, QObject *parent)
    : QObject(parent), m_catalog(catalog), m_hash(this), m_downloader(new QDownloader(this))
{
    registerCatalogMetaTypes();
}

DownloadHandler::~DownloadHandler()
{
    stopAll();
}

void DownloadHandler::setup(MainWindowUi *ui)
{
    m_ui = ui;
    DownloadPage *page = ui->downloadpage;
    connect(page, &DownloadPage::sig_downloadRequested, this, &DownloadHandler::startDownload);
    connect(page, &DownloadPage::sig_redownloadRequested, this, &DownloadHandler::onRedownloadBtnClicked);
    connect(page, &DownloadPage::sig_manualDownloadRequested, this, &DownloadHandler::onDownloadSlowBtnClicked);
    connect(page, &DownloadPage::sig_backRequested, this, &DownloadHandler::onBackBtnClicked);
    connect(page, &DownloadPage::sig_startRequested, this, &DownloadHandler::sig_platformPageRequested);
    connect(page, &DownloadPage::sig_pauseRequested, this, &DownloadHandler::onPauseBtnClicked);
    connect(page, &DownloadPage::sig_resumeRequested, this, &DownloadHandler::onResumeBtnClicked);
    connect(m_downloader, &QDownloader::downloadProgress, this, &DownloadHandler::onProgress);
    connect(m_downloader, &QDownloader::downloadFinished, this, &DownloadHandler::onFinished);
    connect(&m_hash, &HashThread::sig_fileHash, this, &DownloadHandler::onFileHash);
    // The layout's text is a placeholder; each model states its own download size.
    page->qianwen_size_label->setText(tr("约占用%1空间").arg(m_catalog.modelInfo(LlmModel::QianWen).sizeText));
    page->orionstar_size_label->setText(tr("约占用%1空间").arg(m_catalog.modelInfo(LlmModel::OrionStar).sizeText));
    page->refreshDownloadButton();
}

DownloadPage *DownloadHandler::page() const
{
    return m_ui->downloadpage;
}

void DownloadHandler::downloadFromHome(LlmModel m)
{
    if (!m_ui)
        return;
    emit sig_pageRequested(MainWindowUi::DownloadPageIndex);
    page()->downloadtab->setCurrentIndex(DownloadingPage);
    startDownload(m);
}

bool DownloadHandler::verifyPending()
{
    if (!m_ui)
        return false;
    for (LlmModel m : {LlmModel::OrionStar, LlmModel::QianWen}) {
        const ModelInfo info = m_catalog.modelInfo(m);
        if (!hasUncheckedFile(info))
            continue;
        qCDebug(lcDownload) << "[download] checking" << info.fileName << "again: its digest was never confirmed";
        m_model = m;
        emit sig_pageRequested(MainWindowUi::DownloadPageIndex);
        resetDownloadingPage();
        page()->downloadtab->setCurrentIndex(DownloadingPage);
        verify(info);
        return true;
    }
    return false;
}

bool DownloadHandler::isBusy() const
{
    return m_downloader->isRunning() || m_hash.isRunning();
}

void DownloadHandler::stopAll()
{
    m_downloader->stop();
    m_verifying = false;
    if (m_hash.isRunning()) {
        m_hash.cancel();
        m_hash.wait();
    }
}

QString DownloadHandler::formatDuration(qint64 seconds)
{
    const auto part = [](qint64 v) {
        const QString text = QString::number(v);
        return text.size() == 1 ? QLatin1Char('0') + text : text;
    };
    return QStringLiteral("%1:%2:%3").arg(part(seconds / 3600), part((seconds % 3600) / 60), part(seconds % 60));
}

bool DownloadHandler::digestMatches(const QString &computed, const QString &stored)
{
    return !computed.isEmpty() && computed.compare(stored, Qt::CaseInsensitive) == 0;
}

void DownloadHandler::resetDownloadingPage()
{
    page()->pause_btn->setVisible(true);
    page()->resume_btn->setVisible(false);
    page()->varify_label->setText(tr("正在下载大模型资源包..."));
    page()->download_progressbar->setValue(0);
    // Otherwise a first report equal to the last value before would leave the bar at 0.
    m_lastPermille = 0;
    page()->download_speed_label->clear();
    page()->remain_time_label->clear();
}

void DownloadHandler::startDownload(LlmModel m)
{
    // A digest of an earlier file must not speak for the one about to arrive.
    m_verifying = false;
    if (m_hash.isRunning()) {
        m_hash.cancel();
        m_hash.wait();
    }
    resetDownloadingPage();
    page()->downloadtab->setCurrentIndex(DownloadingPage);
    m_model = m;
    const ModelInfo info = m_catalog.modelInfo(m);
    // All bytes are there already: asking for more would be refused and lose them.
    if (hasUncheckedFile(info)) {
        verify(info);
        return;
    }
    m_downloader->setUrl(info.url);
    m_downloader->setFilePath(info.localPath);
    m_downloader->setKeepPartial(true);
    // The file takes the model's name only once its digest matched.
    m_downloader->setRenameWhenDone(false);
    const int result = m_downloader->start();
    qCDebug(lcDownload) << "[download] start" << info.fileName << "result" << result;
    if (result == QDownloader::TargetNotWritable || result == QDownloader::PartialNotWritable)
        page()->downloadtab->setCurrentIndex(FailedPage);
    else
        showBytesOnDisk(info);
}

void DownloadHandler::showBytesOnDisk(const ModelInfo &info)
{
    // Until the first report (a second away, or never on a stalled line) the page
    // shows what a resumed transfer already holds.
    const qint64 onDisk = QFileInfo(partialPathOf(info)).size();
    if (onDisk <= 0 || info.fileSize <= 0)
        return;
    m_lastPermille = int(qBound(0.0, double(onDisk) * 1000.0 / double(info.fileSize), 1000.0));
    page()->download_progressbar->setValue(m_lastPermille);
    page()->download_speed_label->setText(
        QStringLiteral("%1 / %2").arg(formatByteSize(onDisk, 2), formatByteSize(info.fileSize, 2)));
}

void DownloadHandler::verify(const ModelInfo &info)
{
    page()->download_progressbar->setValue(page()->download_progressbar->maximum());
    page()->pause_btn->setVisible(false);
    page()->resume_btn->setVisible(false);
    page()->remain_time_label->clear();
    page()->varify_label->setText(tr("正在较验文件..."));
    m_verifying = true;
    m_hash.setFilePath(partialPathOf(info));
    m_hash.start();
}

void DownloadHandler::fail(const ModelInfo &info)
{
    removeIfExists(partialPathOf(info));
    removeIfExists(info.localPath);
    page()->downloadtab->setCurrentIndex(FailedPage);
}

void DownloadHandler::onProgress(qint64 bytesReceived, qint64 bytesTotal, qint64 bytesPerSecond, qint64 remainSeconds)
{
    // Without a stated length there is no fraction to show: the total then lies below
    // what arrived (the resume offset less one), which would read as a full bar.
    if (bytesTotal > 0 && bytesTotal >= bytesReceived) {
        const int permille = int(qBound(0.0, double(bytesReceived) * 1000.0 / double(bytesTotal), 1000.0));
        if (permille != m_lastPermille) {
            m_lastPermille = permille;
            page()->download_progressbar->setValue(permille);
            page()->download_progressbar->repaint();
        }
    }
    // A server that states no length gives a total below what arrived: no total to show.
    const QString total = bytesTotal >= bytesReceived ? formatByteSize(bytesTotal, 2) : QStringLiteral("?");
    page()->download_speed_label->setText(
        QStringLiteral("%1 / %2 (%3/s)")
            .arg(formatByteSize(bytesReceived, 2), total, formatByteSize(bytesPerSecond, 2)));
    page()->remain_time_label->setText(tr("剩余时间：%1").arg(formatDuration(remainSeconds)));
}

void DownloadHandler::onFinished()
{
    const ModelInfo info = m_catalog.modelInfo(m_model);
    if (!m_downloader->isSuccess()) {
        qCDebug(lcDownload) << "[download] failed:" << m_downloader->lastErrorText();
        fail(info);
        return;
    }
    const qint64 size = QFileInfo(partialPathOf(info)).size();
    if (size != info.fileSize) {
        qCDebug(lcDownload) << "[download] size" << size << "instead of" << info.fileSize;
        fail(info);
        return;
    }
    verify(info);
}

void DownloadHandler::onFileHash(const QString &path, const QString &hash)
{
    qCDebug(lcDownload) << "[download] digest of" << path << hash;
    if (!m_verifying)
        return;
    m_verifying = false;
    const ModelInfo info = m_catalog.modelInfo(m_model);
    if (!digestMatches(hash, info.sha1)) {
        fail(info);
        return;
    }
    removeIfExists(info.localPath);
    if (!QFile::rename(partialPathOf(info), info.localPath)) {
        qCDebug(lcDownload) << "[download] cannot rename" << partialPathOf(info) << "to" << info.localPath;
        fail(info);
        return;
    }
    emit sig_modelDownloadStateChanged(m_model);
    page()->downloadtab->setCurrentIndex(FinishedPage);
}

void DownloadHandler::onPauseBtnClicked()
{
    m_downloader->pause();
    page()->pause_btn->setVisible(false);
    page()->resume_btn->setVisible(true);
    page()->varify_label->setText(tr("已暂停下载"));
    // Nothing moves while paused: no speed, no time left, only what is on disk.
    page()->download_speed_label->clear();
    page()->remain_time_label->clear();
    showBytesOnDisk(m_catalog.modelInfo(m_model));
}

void DownloadHandler::onResumeBtnClicked()
{
    m_downloader->resume();
    resetDownloadingPage();
    // A folder or partial file that can no longer be written must not leave a
    // downloading page that never moves.
    if (!m_downloader->isRunning())
        page()->downloadtab->setCurrentIndex(FailedPage);
    else
        showBytesOnDisk(m_catalog.modelInfo(m_model));
}

void DownloadHandler::onRedownloadBtnClicked()
{
    startDownload(m_model);
}

void DownloadHandler::onBackBtnClicked()
{
    emit sig_modelDownloadStateChanged(m_model);
    emit sig_pageRequested(MainWindowUi::HomePageIndex);
}

void DownloadHandler::onDownloadSlowBtnClicked()
{
    ManualDownloadDialog dialog(page()->window());
    dialog.setModel(m_model);
    dialog.setBrowserUrls(m_catalog.modelInfo(LlmModel::QianWen).url, m_catalog.modelInfo(LlmModel::OrionStar).url);
    dialog.exec();
}
