#include "shell/homehandler.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "orchestration/appenv.h"
#include "orchestration/formatbytesize.h"
#include "orchestration/plat.h"
#include "services/systeminfo.h"
#include "shell/lostfocushidepushbutton.h"
#include "shell/mainwindowui.h"

namespace {

const char kBlue[] = "color: #3c6eff;";
const char kGrey[] = "color: #999;";
const char kNormal[] = "color: #505050;";

// The catalogue's display names, looked up in this context so the English
// translation can name the models too.
[[maybe_unused]] const char *const kModelNames[] = {QT_TRANSLATE_NOOP("HomeHandler", "猎户星空大模型"),
                                                    QT_TRANSLATE_NOOP("HomeHandler", "通义千问大模型")};

LlmModel otherModel(LlmModel m)
{
    return m == LlmModel::OrionStar ? LlmModel::QianWen : LlmModel::OrionStar;
}

} // namespace

HomeHandler::HomeHandler(plat &catalog, QObject *parent) : QObject(parent), m_catalog(catalog) {}

QString HomeHandler::displayName(LlmModel m)
{
    return QCoreApplication::translate("HomeHandler", modelTable().value(int(m)).displayName.toUtf8().constData());
}

QString HomeHandler::modelLabel(LlmModel m)
{
    return displayName(m) + (m == LlmModel::OrionStar ? QStringLiteral(" 14B") : QStringLiteral(" 7B"));
}

void HomeHandler::setup(MainWindowUi *form)
{
    ui = form;
    connect(ui->home_page_start_btn, &QPushButton::clicked, this, &HomeHandler::onHomePageStartBtnClicked);
    connect(ui->home_download_btn, &QPushButton::clicked, this, &HomeHandler::onHomePageDownloadBtnClicked);
    connect(ui->select_model_btn, &QPushButton::clicked, this, &HomeHandler::onSelectModelBtnClicked);
    connect(ui->select_new_model_btn, &QPushButton::clicked, this, &HomeHandler::onSelectNewModelBtnClicked);
    connect(ui->plat_page_start_btn, &QPushButton::clicked, this, &HomeHandler::onPlatPageStartBtnClicked);
    connect(ui->plat_page_back_btn, &QPushButton::clicked, this, &HomeHandler::onPlatPageBackBtnClicked);
    connect(ui->gpu_checkbox, &QCheckBox::stateChanged, this, &HomeHandler::onGPUCheckStateChanged);
    connect(ui->cpu_checkbox, &QCheckBox::stateChanged, this, &HomeHandler::onCPUCheckStateChanged);
    connect(ui->gpu_err_btn, &QPushButton::clicked, this, &HomeHandler::onGPUErrorTipBtnClicked);
    connect(ui->cpu_err_btn, &QPushButton::clicked, this, &HomeHandler::onCPUErrorTipBtnClicked);

    const QString computer = computerModel();
    ui->home_computer_info_label->setText(computer);
    ui->home_computer_info_label->setVisible(!computer.isEmpty());

    const QStringList cpus = cpuNames();
    const QString cpu = cpus.isEmpty() ? QString() : cpus.first().trimmed();
    if (cpu.isEmpty()) {
        ui->plat_page_cpu_name->hide();
    } else {
        ui->plat_page_cpu_name->setText(
            QStringLiteral("%1 (%2)").arg(cpu, formatByteSize(m_catalog.totalMemory(), 0)));
    }

    const QList<GpuInfo> gpus = m_catalog.gpus();
    const QString gpu = gpus.isEmpty() ? QString() : gpus.first().name.trimmed();
    if (gpu.isEmpty()) {
        ui->plat_page_gpu_name->hide();
    } else {
        ui->plat_page_gpu_name->setText(QStringLiteral("%1 (%2)").arg(gpu, formatByteSize(gpus.first().total, 0)));
    }
}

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
    if (!appEnv().isDualModel()) {
        pickSingleModel();
        return;
    }
    chooseModel();
    ui->tab->setCurrentIndex(MainWindowUi::HomePage);
}

void HomeHandler::restart()
{
    goHome();
    if (ui->home_page_start_btn->isVisibleTo(ui->homepage))
        showPlatformPage();
}

void HomeHandler::pickSingleModel()
{
    for (const ModelInfo &info : modelTable()) {
        if (!m_catalog.isModelSupported(info.model))
            continue;
        if (info.model == LlmModel::OrionStar && !m_catalog.isGpuSupported(LlmModel::OrionStar))
            continue;
        ui->select_model_btn->setText(modelLabel(info.model));
        ui->select_model_btn->setIcon(QIcon());
        ui->select_model_btn->setEnabled(false);
        ui->select_model_btn->show();
        ui->select_new_model_btn->hide();
        showModelState(info.model);
        break;
    }
    ui->tab->setCurrentIndex(MainWindowUi::HomePage);
}

void HomeHandler::selectModel(LlmModel m)
{
    m_model = m;
    for (const ModelInfo &info : modelTable()) {
        if (info.model == m) {
            ui->select_model_btn->setText(modelLabel(info.model));
            continue;
        }
        const bool supported = m_catalog.isModelSupported(info.model);
        ui->select_new_model_btn->setText(modelLabel(info.model) + (supported ? QString() : tr(" (不支持)")));
        ui->select_new_model_btn->setEnabled(supported);
        ui->select_new_model_btn->hide();
    }
    showModelState(m);
}

void HomeHandler::showModelState(LlmModel m)
{
    m_model = m;
    const bool present = m_catalog.isModelFileComplete(m);
    ui->home_page_start_btn->setVisible(present);
    ui->home_download_btn->setVisible(!present);
    if (present) {
        ui->home_time_label->hide();
        ui->home_time_icon->hide();
    } else {
        ui->home_time_label->setText(
            tr("预计占用%1空间").arg(formatByteSize(m_catalog.modelInfo(m).fileSize, 1)));
        ui->home_time_label->show();
        ui->home_time_icon->show();
    }
}

void HomeHandler::showPlatformPage()
{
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
    if (g || c) {
        if (g)
            setDevice(ui->gpu_checkbox, ui->gpu_tip_label, ui->gpu_err_btn, ui->plat_page_gpu_name, true, true,
                      c ? tr("(推荐)") : QString(), c ? kBlue : kNormal, false, kNormal);
        else
            setDevice(ui->gpu_checkbox, ui->gpu_tip_label, ui->gpu_err_btn, ui->plat_page_gpu_name, false, false,
                      tr("(不支持)"), kGrey, true, kGrey);
        if (c)
            setDevice(ui->cpu_checkbox, ui->cpu_tip_label, ui->cpu_err_btn, ui->plat_page_cpu_name, true, !g, QString(),
                      kNormal, false, kNormal);
        else
            setDevice(ui->cpu_checkbox, ui->cpu_tip_label, ui->cpu_err_btn, ui->plat_page_cpu_name, false, false,
                      tr("(不支持)"), kGrey, true, kGrey);
        // The pictures follow the devices' state.
        ui->label_27->setPixmap(QPixmap(g ? QStringLiteral(":/images/content/platpage/gpu.png")
                                          : QStringLiteral(":/images/content/platpage/gpu_off.png")));
        ui->label_30->setPixmap(QPixmap(c ? QStringLiteral(":/images/content/platpage/cpu.png")
                                          : QStringLiteral(":/images/content/platpage/cpu_off.png")));
    }
    updateStartButton();
    ui->tab->setCurrentIndex(MainWindowUi::PlatPage);
}

void HomeHandler::updateStartButton()
{
    ui->plat_page_start_btn->setEnabled(ui->gpu_checkbox->isChecked() || ui->cpu_checkbox->isChecked());
}

void HomeHandler::onHomePageStartBtnClicked()
{
    showPlatformPage();
}

void HomeHandler::onHomePageDownloadBtnClicked()
{
    emit sig_downloadRequested(m_model);
}

void HomeHandler::onSelectModelBtnClicked()
{
    if (ui->select_new_model_btn->isVisible()) {
        ui->select_new_model_btn->hide();
        return;
    }
    ui->select_new_model_btn->show();
    ui->select_new_model_btn->raise();
    ui->select_new_model_btn->setFocus(Qt::PopupFocusReason);
}

void HomeHandler::onSelectNewModelBtnClicked()
{
    ui->select_new_model_btn->hide();
    selectModel(otherModel(m_model));
}

void HomeHandler::onModelDownloadedStatusChanged(LlmModel m)
{
    if (!m_catalog.isModelFileComplete(m))
        return;
    if (appEnv().isDualModel())
        selectModel(m);
    else
        showModelState(m);
}

void HomeHandler::onPlatPageBackBtnClicked()
{
    ui->tab->setCurrentIndex(MainWindowUi::HomePage);
}

void HomeHandler::onGPUCheckStateChanged(int state)
{
    Q_UNUSED(state);
    updateStartButton();
}

void HomeHandler::onCPUCheckStateChanged(int state)
{
    Q_UNUSED(state);
    updateStartButton();
}

void HomeHandler::onPlatPageStartBtnClicked()
{
    QList<DeviceType> types;
    if (ui->gpu_checkbox->isChecked())
        types << DeviceType::GPU;
    if (ui->cpu_checkbox->isChecked())
        types << DeviceType::CPU;
    if (types.isEmpty())
        return;
    emit sig_startRequested(m_model, types);
}

void HomeHandler::onGPUErrorTipBtnClicked()
{
    emit sig_infoRequested(MainWindowUi::PlatPage);
}

void HomeHandler::onCPUErrorTipBtnClicked()
{
    emit sig_infoRequested(MainWindowUi::PlatPage);
}
