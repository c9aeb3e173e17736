/*
 * Moves the home page between four states for the current model: being checked, ready to start, to
 * be downloaded, and refused. A chosen model ends up in showModelState, which asks the catalogue
 * whether the file is complete and hands a complete catalogue file to a worker thread. The outcome
 * returns through the event loop to onChecked, which offers the start or the download. m_model
 * says what the page shows now, and a late outcome is measured against it. setup must run before
 * anything that touches the pages, since ui is null until then.
 */
#include "shell/homehandler.h"

#include "shell/deviceshortfall.h"
#include "shell/keyboardfocus.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "orchestration/benchsession.h"
#include "orchestration/settings.h"
#include "orchestration/formatbytesize.h"
#include "orchestration/plat.h"
#include "services/catalogmodelcheck.h"
#include "services/systeminfo.h"
#include "shell/homepage.h"
#include "shell/logcategories.h"
#include "shell/lostfocushidepushbutton.h"
#include "shell/mainwindowui.h"
#include "shell/modelname.h"
#include "shell/platpage.h"

namespace {

const char kBlue[] = "color: #3c6eff;";
const char kGrey[] = "color: #999;";
const char kNormal[] = "color: #505050;";
const char kChecking[] = "color: white; font-size: 14px;";
const char kRefused[] = "color: #ffb020; font-size: 14px;";

// Anything but OrionStar, Custom included, gives OrionStar, so the answer is always a catalogue
// model.
LlmModel otherModel(LlmModel m)
{
    return m == LlmModel::OrionStar ? LlmModel::QianWen : LlmModel::OrionStar;
}

} // namespace

HomeHandler::HomeHandler(plat &catalog, BenchSession &session, ModelSources sources, HubSettings hub, bool dualModel,
                         QObject *parent)
    : QObject(parent), m_catalog(catalog), m_session(session), m_sources(std::move(sources)), m_hub(std::move(hub)),
      m_dualModel(dualModel)
{
}

// The worker reads m_stop, m_sources and m_hub through this object, so they must outlive it. The
// flag goes up before wait(), otherwise the wait could last as long as the whole check. An outcome
// already queued is dropped by Qt together with the object.
HomeHandler::~HomeHandler()
{
    m_stop = true;
    if (m_checker)
        m_checker->wait();
}

// Call it once: a second call would connect the signals again and one click would act twice.
void HomeHandler::setup(MainWindowUi *form)
{
    ui = form;
    connect(ui->homepage, &HomePage::sig_startRequested, this, &HomeHandler::showPlatformPage);
    connect(ui->homepage, &HomePage::sig_downloadRequested, this, [this] { emit sig_downloadRequested(m_model); });
    connect(ui->homepage, &HomePage::sig_otherModelRequested, this, [this] {
        emit sig_modelChoiceReset();
        selectModel(otherModel(m_model == LlmModel::Custom ? LlmModel::QianWen : m_model));
    });
    connect(ui->platpage, &PlatPage::sig_backRequested, this,
            [this] { emit sig_pageRequested(MainWindowUi::HomePageIndex); });
    connect(ui->platpage, &PlatPage::sig_infoRequested, this,
            [this] { emit sig_infoRequested(MainWindowUi::PlatPageIndex); });

    const QString computer = computerModel();
    ui->home_computer_info_label->setText(computer);
    ui->home_computer_info_label->setVisible(!computer.isEmpty());

    const QStringList cpus = cpuNames();
    const QString cpu = cpus.isEmpty() ? QString() : cpus.first().trimmed();
    if (cpu.isEmpty()) {
        ui->platpage->plat_page_cpu_name->hide();
    } else {
        ui->platpage->plat_page_cpu_name->setText(
            QStringLiteral("%1 (%2)").arg(cpu, formatByteSize(m_catalog.totalMemory(), 0)));
    }

    // Only the first GPU is named, with its own memory in brackets; a blank name hides the label,
    // as for the CPU.
    const QList<GpuInfo> gpus = m_catalog.gpus();
    const QString gpu = gpus.isEmpty() ? QString() : gpus.first().name.trimmed();
    if (gpu.isEmpty()) {
        ui->platpage->plat_page_gpu_name->hide();
    } else {
        ui->platpage->plat_page_gpu_name->setText(
            QStringLiteral("%1 (%2)").arg(gpu, formatByteSize(gpus.first().total, 0)));
    }
}

// A ready model wins over one that is merely supported: with QianWen ready and OrionStar not,
// QianWen is shown even where OrionStar could run. With neither ready, the page offers OrionStar
// if supported, else QianWen.
void HomeHandler::chooseModel()
{
    const bool orionReady = m_catalog.isModelReady(LlmModel::OrionStar);
    const bool qianwenReady = m_catalog.isModelReady(LlmModel::QianWen);
    if (orionReady)
        selectModel(LlmModel::OrionStar);
    else if (qianwenReady)
        selectModel(LlmModel::QianWen);
    else
        selectModel(m_catalog.isModelSupported(LlmModel::OrionStar) ? LlmModel::OrionStar : LlmModel::QianWen);
}

void HomeHandler::goHome()
{
    emit sig_modelChoiceReset();
    // pickSingleModel asks for the home page itself, so returning here keeps the request from
    // going out twice.
    if (!m_dualModel) {
        pickSingleModel();
        return;
    }
    chooseModel();
    emit sig_pageRequested(MainWindowUi::HomePageIndex);
}

// goHome comes first because it may start the check, and showing a model without one clears
// m_platformsAfterCheck. While a check runs the wish is only noted, and onChecked carries it out.
void HomeHandler::restart()
{
    goHome();
    if (m_checker)
        m_platformsAfterCheck = true;
    else if (ui->homepage->home_page_start_btn->isVisibleTo(ui->homepage))
        showPlatformPage();
}

// Takes the first supported model in catalogue order and stops there. If none qualifies, m_model
// and the buttons stay as they were, and the home page is still requested.
void HomeHandler::pickSingleModel()
{
    for (const ModelInfo &info : m_catalog.models()) {
        if (!m_catalog.isModelSupported(info.model))
            continue;
        // OrionStar needs more than general support here: without a supported GPU the loop goes on
        // to the next model.
        if (info.model == LlmModel::OrionStar && !m_catalog.isGpuSupported(LlmModel::OrionStar))
            continue;
        ui->homepage->select_model_btn->setText(modelLabel(info.model));
        ui->homepage->select_model_btn->setIcon(QIcon());
        ui->homepage->select_model_btn->setEnabled(false);
        ui->homepage->select_model_btn->show();
        ui->homepage->select_new_model_btn->hide();
        showModelState(info.model);
        break;
    }
    emit sig_pageRequested(MainWindowUi::HomePageIndex);
}

// The chosen model's name goes on the main button and the other's on the second one, which is
// disabled when that model is unsupported and hidden after each choice.
void HomeHandler::selectModel(LlmModel m)
{
    m_model = m;
    for (const ModelInfo &info : m_catalog.models()) {
        if (info.model == m) {
            ui->homepage->select_model_btn->setText(modelLabel(info.model));
            continue;
        }
        const bool supported = m_catalog.isModelSupported(info.model);
        ui->homepage->select_new_model_btn->setText(modelLabel(info.model) + (supported ? QString() : tr(" (不支持)")));
        ui->homepage->select_new_model_btn->setEnabled(supported);
        ui->homepage->select_new_model_btn->hide();
    }
    showModelState(m);
}

// No check is started for the user's file. One still running for a catalogue model goes on, but
// its outcome no longer matches m_model and is dropped.
void HomeHandler::showCustomModel(const QString &name)
{
    ui->homepage->select_model_btn->setText(tr("%1（自定义模型）").arg(name));
    ui->homepage->select_new_model_btn->hide();
    showModelState(LlmModel::Custom);
}

void HomeHandler::showModelState(LlmModel m)
{
    m_model = m;
    ui->homepage->home_check_label->hide();
    const bool present = m_catalog.isModelFileComplete(m);
    // A file of the right size is not yet the model: 开始测试 waits for its digests. A
    // file of the user's choice was checked when it was chosen.
    if (present && m != LlmModel::Custom) {
        ui->homepage->home_page_start_btn->hide();
        ui->homepage->home_download_btn->hide();
        ui->homepage->home_time_label->hide();
        ui->homepage->home_time_icon->hide();
        ui->homepage->home_check_label->setStyleSheet(QLatin1String(kChecking));
        ui->homepage->home_check_label->setText(tr("正在校验模型文件…"));
        ui->homepage->home_check_label->show();
        startCheck(m);
        return;
    }
    // No check will follow on this path, so a pending wish to go on to the devices must not linger
    // and fire after some later check.
    m_platformsAfterCheck = false;
    ui->homepage->home_page_start_btn->setVisible(present);
    ui->homepage->home_download_btn->setVisible(!present);
    if (present) {
        ui->homepage->home_time_label->hide();
        ui->homepage->home_time_icon->hide();
    } else {
        // Bytes of an earlier transfer wait in the partial file: the button continues it.
        const bool partial = QFileInfo(m_catalog.modelInfo(m).localPath + QStringLiteral(".tmpdl")).size() > 0;
        ui->homepage->home_download_btn->setText(partial ? tr("继续下载") : tr("开始下载"));
        // The size is that of the whole file, also when part of it has already been transferred.
        ui->homepage->home_time_label->setText(
            tr("预计占用%1空间").arg(formatByteSize(m_catalog.modelInfo(m).fileSize, 1)));
        ui->homepage->home_time_label->show();
        ui->homepage->home_time_icon->show();
    }
}

void HomeHandler::startCheck(LlmModel m)
{
    if (m_checker) {
        // Only the latest request is kept. If A is being checked and B is shown, A is told to
        // stop, and its outcome makes onChecked start B. Going back to A in the meantime replaces
        // B, and A is checked afresh.
        m_checkNext = m;
        m_stop = true;
        return;
    }
    // The flag may still be up from a check that was cut short; left so, it would stop the new one
    // too.
    m_stop = false;
    // Copied on this thread, so the worker does not touch the catalogue.
    const ModelInfo info = m_catalog.modelInfo(m);
    // Several gigabytes are read once; later starts find the outcome in the check's memory.
    m_checker.reset(QThread::create([this, m, info] {
        const ModelCheck check(m_sources.databaseFile);
        Checked checked;
        checked.verification = verifyCatalogModel(check, m_hub, info, &m_stop);
        // The header is read only once the digests have passed; a refused file gets no identity.
        if (checked.verification.accepted())
            checked.identity = inspectCatalogModelFile(check, m_sources.runnerPath, info.localPath, &m_stop).identity;
        // Queued, so that onChecked runs on this object's thread, where widgets may be touched.
        QMetaObject::invokeMethod(this, [this, m, checked] { onChecked(m, checked); }, Qt::QueuedConnection);
    }));
    m_checker->start();
}

void HomeHandler::onChecked(LlmModel m, const Checked &checked)
{
    // The outcome is posted from inside the thread, which may not have finished yet, and a QThread
    // must not be destroyed while running. After the reset, isChecking() is false and a new check
    // can start.
    m_checker->wait();
    m_checker.reset();
    // The waiting model is taken out in any case, but checked only if the page still shows it. The
    // outcome in hand is then discarded, even for the same model, since that check had been told
    // to stop.
    if (const std::optional<LlmModel> next = std::exchange(m_checkNext, std::nullopt); next && *next == m_model) {
        startCheck(*next);
        return;
    }
    // The page went on to another model meanwhile.
    if (m != m_model)
        return;
    const ModelVerification &v = checked.verification;
    ui->homepage->home_check_label->hide();
    if (v.accepted()) {
        // The run is named by this file's own digest and header, never by the settings.
        m_session.setModelIdentity(checked.identity ? *checked.identity : ModelIdentity());
        ui->homepage->home_page_start_btn->show();
        ui->homepage->home_download_btn->hide();
        emit sig_modelChecked(m, true, v.message);
        // m_checker is already empty here, so showPlatformPage goes ahead instead of postponing
        // itself again.
        if (std::exchange(m_platformsAfterCheck, false))
            showPlatformPage();
        return;
    }
    m_platformsAfterCheck = false;
    // An identity left by an earlier accepted catalogue file must not name a run now; that of the
    // user's own file is kept.
    if (m_session.modelIdentity().isValid() && !m_session.modelIdentity().custom)
        m_session.setModelIdentity(ModelIdentity());
    qCWarning(lcShell).noquote() << "[models]" << v.message;
    if (v.verdict == ModelVerification::Verdict::Missing || v.verdict == ModelVerification::Verdict::WrongSize)
        showModelState(m); // changed since it was looked at: no longer of the model's size
    else
        showRefused(v);
    emit sig_modelChecked(m, false, v.message);
}

void HomeHandler::showRefused(const ModelVerification &v)
{
    const QString file = QDir::toNativeSeparators(v.path);
    QString why;
    switch (v.verdict) {
    case ModelVerification::Verdict::DigestMismatch:
        why = tr("%1 不是该模型的文件：%2 应为 %3，实为 %4").arg(file, v.what, v.expected, v.found);
        break;
    case ModelVerification::Verdict::NoDigestConfigured:
        why = tr("无法确认 %1 是该模型的文件：没有可以核对的摘要").arg(file);
        break;
    case ModelVerification::Verdict::NotGguf:
        why = tr("%1 不是 GGUF 模型文件").arg(file);
        break;
    // Missing and WrongSize do not get here, as onChecked sends them back to showModelState.
    default:
        why = tr("无法读取 %1").arg(file);
        break;
    }
    // The file stays as it is: only a download that passed its check replaces it, and
    // someone else's file only with the user's word.
    // Below the notice of the last run when that shows too.
    QLabel *notice = ui->homepage->home_notice_label;
    QRect place = ui->homepage->home_check_label->geometry();
    // QRect::bottom() is top + height - 1: a notice at 440 with height 20 ends at 459, which puts
    // this label at 465. Without a notice it sits at 446.
    place.moveTop(notice->isVisibleTo(ui->homepage) ? notice->geometry().bottom() + 6 : 446);
    ui->homepage->home_check_label->setGeometry(place);
    ui->homepage->home_check_label->setStyleSheet(QLatin1String(kRefused));
    ui->homepage->home_check_label->setText(why + tr("。文件未作改动，可重新下载替换。"));
    ui->homepage->home_check_label->show();
    ui->homepage->home_page_start_btn->hide();
    ui->homepage->home_download_btn->setText(tr("重新下载"));
    ui->homepage->home_download_btn->show();
}

void HomeHandler::showPlatformPage()
{
    // The download page's 开始测试 may come before the new file's check has named it.
    if (m_checker && m_model != LlmModel::Custom) {
        m_platformsAfterCheck = true;
        return;
    }
    PlatPage *page = ui->platpage;
    const bool g = m_catalog.isGpuSupported(m_model);
    const bool c = m_catalog.isCpuSupported(m_model);
    auto setDevice = [](QCheckBox *box, QLabel *tip, QPushButton *err, QLabel *name, bool enabled, bool checked,
                        const QString &tipText, const char *tipStyle, bool errShown, const char *nameStyle) {
        box->setEnabled(enabled);
        box->setChecked(checked);
        tip->setText(tipText);
        tip->setStyleSheet(QLatin1String(tipStyle));
        err->setVisible(errShown);
        name->setStyleSheet(QLatin1String(nameStyle));
    };
    // With both devices supported the GPU is ticked and recommended, and the CPU is enabled but
    // unticked. With only one supported, that one is ticked and the other is greyed, disabled and
    // given its "?" button.
    if (g || c) {
        if (g)
            setDevice(page->gpu_checkbox, page->gpu_tip_label, page->gpu_err_btn, page->plat_page_gpu_name, true, true,
                      c ? tr("(推荐)") : QString(), c ? kBlue : kNormal, false, kNormal);
        else
            setDevice(page->gpu_checkbox, page->gpu_tip_label, page->gpu_err_btn, page->plat_page_gpu_name, false,
                      false, tr("(不支持)"), kGrey, true, kGrey);
        if (c)
            setDevice(page->cpu_checkbox, page->cpu_tip_label, page->cpu_err_btn, page->plat_page_cpu_name, true, !g,
                      QString(), kNormal, false, kNormal);
        else
            setDevice(page->cpu_checkbox, page->cpu_tip_label, page->cpu_err_btn, page->plat_page_cpu_name, false,
                      false, tr("(不支持)"), kGrey, true, kGrey);
        // The "?" beside an unsupported device says why, with the figures.
        const QString gpuWhy = deviceshortfall::gpu(m_catalog, m_model).join(tr("；"));
        const QString cpuWhy = deviceshortfall::cpu(m_catalog, m_model).join(tr("；"));
        // The plain question stands in when the device is supported or no shortfall is reported,
        // so the icon button always has a name.
        keyboardfocus::nameIconButton(page->gpu_err_btn, g || gpuWhy.isEmpty() ? tr("为什么不支持 GPU") : gpuWhy);
        keyboardfocus::nameIconButton(page->cpu_err_btn, c || cpuWhy.isEmpty() ? tr("为什么不支持 CPU") : cpuWhy);
        // The pictures follow the devices' state.
        page->label_27->setPixmap(QPixmap(g ? QStringLiteral(":/images/content/platpage/gpu.png")
                                            : QStringLiteral(":/images/content/platpage/gpu_off.png")));
        page->label_30->setPixmap(QPixmap(c ? QStringLiteral(":/images/content/platpage/cpu.png")
                                            : QStringLiteral(":/images/content/platpage/cpu_off.png")));
    }
    page->setModel(m_model);
    page->refreshStartButton();
    emit sig_pageRequested(MainWindowUi::PlatPageIndex);
}

// With two models the page switches to the one just completed, even if the other was shown. Either
// way the new file goes through the check before the start is offered.
void HomeHandler::onModelDownloadedStatusChanged(LlmModel m)
{
    if (!m_catalog.isModelFileComplete(m))
        return;
    if (m_dualModel)
        selectModel(m);
    else
        showModelState(m);
}
