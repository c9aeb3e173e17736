#include "shell/downloadhandler.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include "orchestration/formatbytesize.h"
#include "orchestration/modelsourcepin.h"
#include "orchestration/plat.h"
#include "services/databasehandler.h"
#include "services/logcategories.h"
#include "services/modelfetch.h"
#include "services/qdownloader.h"
#include "shell/downloadpage.h"
#include "shell/mainwindowui.h"
#include "shell/manualdownloaddialog.h"
#include "shell/modelname.h"

namespace {

constexpr int DownloadingPage = DownloadPage::DownloadingPage;
constexpr int FailedPage = DownloadPage::FailedPage;
constexpr int FinishedPage = DownloadPage::FinishedPage;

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

DownloadHandler::DownloadHandler(plat &catalog, const Settings &settings, ModelCheck check, HubSettings hub,
                                 QObject *parent)
    : QObject(parent), m_catalog(catalog), m_settings(settings), m_fetch(new ModelFetch(std::move(check), std::move(hub), this))
{
    registerCatalogMetaTypes();
    connect(m_fetch, &ModelFetch::sig_progress, this, &DownloadHandler::onProgress);
    connect(m_fetch, &ModelFetch::sig_verifying, this, &DownloadHandler::showVerifying);
    connect(m_fetch, &ModelFetch::sig_finished, this, &DownloadHandler::onFetchFinished);
    connect(m_fetch, &ModelFetch::sig_sourceResolved, this,
            [this](qint64, const QString &sha256, const QString &) { m_hubSha256.insert(m_model, sha256); });
    m_askExisting = [this](const QString &path, qint64 size) {
        QMessageBox box(m_ui && m_ui->downloadpage ? m_ui->downloadpage->window() : nullptr);
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(tr("模型文件已存在"));
        box.setText(tr("“%1”（%2）已在模型文件夹中，但不是校验通过的模型文件。替换它吗？")
                        .arg(QFileInfo(path).fileName(), formatByteSize(size, 2)));
        box.setInformativeText(tr("替换：下载校验通过后才会替换该文件。保留：该文件改名为“%1”后再下载。")
                                   .arg(QFileInfo(asidePath(path)).fileName()));
        QPushButton *replace = box.addButton(tr("替换"), QMessageBox::AcceptRole);
        QPushButton *aside = box.addButton(tr("保留并下载"), QMessageBox::ActionRole);
        box.addButton(tr("取消"), QMessageBox::RejectRole);
        box.exec();
        return box.clickedButton() == replace ? ExistingFile::Replace
               : box.clickedButton() == aside ? ExistingFile::KeepAside
                                              : ExistingFile::Cancel;
    };
    m_askCancel = [this](const QString &path, qint64 bytes) {
        QMessageBox box(m_ui && m_ui->downloadpage ? m_ui->downloadpage->window() : nullptr);
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(tr("取消下载"));
        box.setText(
            tr("取消下载并删除已下载的 %1（%2）吗？").arg(QFileInfo(path).fileName(), formatByteSize(bytes, 2)));
        QPushButton *yes = box.addButton(tr("取消下载"), QMessageBox::DestructiveRole);
        box.addButton(tr("继续下载"), QMessageBox::RejectRole);
        box.exec();
        return box.clickedButton() == yes;
    };
}

DownloadHandler::DownloadHandler(plat &catalog, const Settings &settings, QObject *parent)
    : DownloadHandler(catalog, settings, ModelCheck(DatabaseHandler::defaultFilePath(settings)),
                      HubSettings::from(QString(), QProcessEnvironment::systemEnvironment()), parent)
{
}

DownloadHandler::~DownloadHandler()
{
    stopAll();
}

QDownloader *DownloadHandler::downloader() const
{
    return m_fetch->downloader();
}

void DownloadHandler::setup(MainWindowUi *ui)
{
    m_ui = ui;
    DownloadPage *page = ui->downloadpage;
    connect(page, &DownloadPage::sig_downloadRequested, this, &DownloadHandler::downloadFromHome);
    connect(page, &DownloadPage::sig_redownloadRequested, this, &DownloadHandler::onRedownloadBtnClicked);
    connect(page, &DownloadPage::sig_manualDownloadRequested, this, &DownloadHandler::onDownloadSlowBtnClicked);
    connect(page, &DownloadPage::sig_backRequested, this, &DownloadHandler::onBackBtnClicked);
    connect(page, &DownloadPage::sig_startRequested, this, &DownloadHandler::sig_platformPageRequested);
    connect(page, &DownloadPage::sig_pauseRequested, this, &DownloadHandler::onPauseBtnClicked);
    connect(page, &DownloadPage::sig_resumeRequested, this, &DownloadHandler::onResumeBtnClicked);
    connect(page, &DownloadPage::sig_cancelRequested, this, &DownloadHandler::onCancelBtnClicked);
    // The layout's text is a placeholder; each model states its own download size.
    page->qianwen_size_label->setText(tr("约占用%1空间").arg(m_catalog.modelInfo(LlmModel::QianWen).sizeText));
    page->orionstar_size_label->setText(tr("约占用%1空间").arg(m_catalog.modelInfo(LlmModel::OrionStar).sizeText));
    page->refreshDownloadButton();
}

DownloadPage *DownloadHandler::page() const
{
    return m_ui->downloadpage;
}

QString DownloadHandler::asidePath(const QString &path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = path + QStringLiteral(".user-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".user-") + stamp + QLatin1Char('-') + QString::number(n);
    return aside;
}

bool DownloadHandler::clearTheWay(const ModelInfo &info)
{
    m_replace = false;
    const QFileInfo existing(info.localPath);
    if (!existing.exists())
        return true;
    // A file this program downloaded and verified (its pin beside it still describes it)
    // is its own to replace; only someone else's file needs the user's word. A file of the
    // same size copied over it later is someone else's: once a check has read it (the home
    // page checks it before it offers this), its digest must be the pin's.
    const std::optional<ModelSourcePin> pin = ModelSourcePin::readRecorded(info.localPath);
    const std::optional<ModelDigest> seen = m_fetch->modelCheck().rememberedDigestOf(info.localPath);
    if (pin && pin->size == existing.size() && (!seen || seen->sha256 == pin->sha256)) {
        m_replace = true;
        return true;
    }
    switch (m_askExisting(info.localPath, existing.size())) {
    case ExistingFile::Replace:
        // Replaced only by a download that passed its check, never before.
        m_replace = true;
        return true;
    case ExistingFile::KeepAside: {
        const QString aside = asidePath(info.localPath);
        if (!QFile::rename(info.localPath, aside)) {
            qCDebug(lcDownload) << "[download] cannot keep" << info.localPath << "aside as" << aside;
            return false;
        }
        qCDebug(lcDownload) << "[download] the file that was there is kept as" << aside;
        return true;
    }
    case ExistingFile::Cancel:
        break;
    }
    return false;
}

void DownloadHandler::downloadFromHome(LlmModel m)
{
    if (!m_ui)
        return;
    const ModelInfo info = m_catalog.modelInfo(m);
    if (!clearTheWay(info))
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
        if (!hasUncheckedFile(info) || QFileInfo::exists(info.localPath))
            continue;
        qCDebug(lcDownload) << "[download] checking" << info.fileName << "again: its digest was never confirmed";
        emit sig_pageRequested(MainWindowUi::DownloadPageIndex);
        page()->downloadtab->setCurrentIndex(DownloadingPage);
        startDownload(m);
        return true;
    }
    return false;
}

bool DownloadHandler::isBusy() const
{
    return m_fetch->isBusy();
}

void DownloadHandler::stopAll()
{
    m_fetch->stop();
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
    page()->cancel_btn->setVisible(true);
    page()->varify_label->setText(tr("正在下载大模型资源包..."));
    page()->download_progressbar->setValue(0);
    // Otherwise a first report equal to the last value before would leave the bar at 0.
    m_lastPermille = 0;
    page()->download_speed_label->clear();
    page()->remain_time_label->clear();
}

qint64 DownloadHandler::expectedSize(const ModelInfo &info) const
{
    const qint64 known = m_fetch->expectedSize();
    return known > 0 ? known : info.fileSize;
}

void DownloadHandler::startDownload(LlmModel m)
{
    resetDownloadingPage();
    page()->downloadtab->setCurrentIndex(DownloadingPage);
    m_model = m;
    const ModelInfo info = m_catalog.modelInfo(m);
    const QString source = info.hostConfigured ? info.url : info.hubRepo;
    page()->download_model_label->setText(
        source.isEmpty() ? QStringLiteral("%1 · %2").arg(modelDisplayName(m), info.fileName)
                         : QStringLiteral("%1 · %2 · %3").arg(modelDisplayName(m), info.fileName, source));
    if (!info.hasSource()) {
        // Said plainly instead of a download that could only fail.
        showFailed(tr("该模型还没有下载来源"), tr("可以点“下载慢/无法下载？”查看手动获取的方法"), false);
        return;
    }
    startFetch(info);
}

void DownloadHandler::startFetch(const ModelInfo &info)
{
    // All bytes are there already: only the check is left.
    if (hasUncheckedFile(info))
        showVerifying(0, info.fileSize);
    else
        showBytesOnDisk(info);
    m_fetch->start(FetchPlan::forCatalogModel(info, m_replace));
}

void DownloadHandler::showBytesOnDisk(const ModelInfo &info)
{
    // Until the first report the page shows what a resumed transfer already holds.
    const qint64 onDisk = QFileInfo(partialPathOf(info)).size();
    const qint64 total = expectedSize(info);
    if (onDisk <= 0 || total <= 0)
        return;
    m_lastPermille = int(qBound(0.0, double(onDisk) * 1000.0 / double(total), 1000.0));
    page()->download_progressbar->setValue(m_lastPermille);
    page()->download_speed_label->setText(
        QStringLiteral("%1 / %2").arg(formatByteSize(onDisk, 2), formatByteSize(total, 2)));
}

void DownloadHandler::showVerifying(qint64 done, qint64 total)
{
    page()->download_progressbar->setValue(page()->download_progressbar->maximum());
    page()->pause_btn->setVisible(false);
    page()->resume_btn->setVisible(false);
    page()->cancel_btn->setVisible(false);
    page()->remain_time_label->clear();
    page()->varify_label->setText(tr("正在较验文件..."));
    if (total > 0)
        page()->download_speed_label->setText(QStringLiteral("%1 %").arg(done * 100 / total));
}

void DownloadHandler::showFailed(const QString &title, const QString &detail, bool resumable)
{
    page()->varify_label_2->setText(title);
    page()->cur_ver_label_2->setText(detail);
    // A kept partial file is continued, not fetched again.
    page()->redown_btn->setText(resumable ? tr("继续下载") : tr("重新下载"));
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
    // Before the first second no rate is known: the bytes alone, and no time left.
    if (bytesPerSecond < 0) {
        page()->download_speed_label->setText(QStringLiteral("%1 / %2").arg(formatByteSize(bytesReceived, 2), total));
        page()->remain_time_label->clear();
        return;
    }
    page()->download_speed_label->setText(
        QStringLiteral("%1 / %2 (%3/s)")
            .arg(formatByteSize(bytesReceived, 2), total, formatByteSize(bytesPerSecond, 2)));
    page()->remain_time_label->setText(remainSeconds < 0 ? QString()
                                                         : tr("剩余时间：%1").arg(formatDuration(remainSeconds)));
}

void DownloadHandler::onFetchFinished(bool ok)
{
    const FetchOutcome &out = m_fetch->outcome();
    qCDebug(lcDownload).noquote() << "[download]" << out.message;
    if (ok) {
        emit sig_modelDownloadStateChanged(m_model);
        page()->downloadtab->setCurrentIndex(FinishedPage);
        return;
    }
    if (out.verification && !out.verification->accepted() &&
        out.verification->verdict != ModelVerification::Verdict::Cancelled) {
        const ModelVerification &v = *out.verification;
        showFailed(tr("文件校验失败"),
                   v.verdict == ModelVerification::Verdict::DigestMismatch ? tr("%1 不符，下载的文件已删除").arg(v.what)
                                                                           : tr("下载的文件不是该模型，已删除"),
                   false);
        return;
    }
    showFailed(tr("下载失败"), tr("请检查网络连接或存储空间"), out.partialKept);
}

void DownloadHandler::onPauseBtnClicked()
{
    m_fetch->pause();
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
    resetDownloadingPage();
    startFetch(m_catalog.modelInfo(m_model));
}

void DownloadHandler::onCancelBtnClicked()
{
    const ModelInfo info = m_catalog.modelInfo(m_model);
    const qint64 onDisk = QFileInfo(partialPathOf(info)).size();
    if (!m_askCancel(info.localPath, onDisk))
        return;
    m_fetch->stop();
    // Only the partial file this program wrote goes; a file under the model's name stays.
    QFile::remove(partialPathOf(info));
    emit sig_modelDownloadStateChanged(m_model);
    emit sig_pageRequested(MainWindowUi::HomePageIndex);
}

void DownloadHandler::onRedownloadBtnClicked()
{
    const ModelInfo info = m_catalog.modelInfo(m_model);
    // A failure that kept the partial file continues it; any other starts afresh.
    if (!m_fetch->outcome().partialKept)
        QFile::remove(partialPathOf(info));
    startDownload(m_model);
}

void DownloadHandler::onBackBtnClicked()
{
    emit sig_modelDownloadStateChanged(m_model);
    emit sig_pageRequested(MainWindowUi::HomePageIndex);
}

void DownloadHandler::onDownloadSlowBtnClicked()
{
    ManualDownloadDialog dialog(m_settings, page()->window());
    dialog.setModel(m_model);
    // A browser fetches from the model's own source: the catalogue's host, else the hub.
    dialog.setBrowserUrls(m_fetch->browserUrl(FetchPlan::forCatalogModel(m_catalog.modelInfo(LlmModel::QianWen))),
                          m_fetch->browserUrl(FetchPlan::forCatalogModel(m_catalog.modelInfo(LlmModel::OrionStar))));
    const ModelInfo info = m_catalog.modelInfo(m_model);
    // The digest a file put there by hand is checked against: the catalogue's SHA-1, else
    // the hub's SHA-256 once the hub has stated it.
    if (!info.sha1.isEmpty())
        dialog.setFileDetails(QFileInfo(info.localPath).absolutePath(), info.fileName, info.fileSize,
                              QStringLiteral("SHA-1"), info.sha1);
    else
        dialog.setFileDetails(QFileInfo(info.localPath).absolutePath(), info.fileName, expectedSize(info),
                              QStringLiteral("SHA-256"), m_hubSha256.value(m_model));
    dialog.exec();
}
