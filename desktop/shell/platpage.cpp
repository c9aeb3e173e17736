/*
 * Builds the device page from fixed positions on a 920-pixel-wide area and turns the user's ticks
 * into a start request. Each change of a device box runs refreshStartButton(), and a click on
 * start collects the ticked devices and emits them with the model set last and the state of the
 * extended box. Back and the error buttons are only passed on as signals. The owner fills in the
 * model, device names and extended time through the class's public members.
 */
#include "shell/platpage.h"

#include "shell/keyboardfocus.h"
#include "shell/pagewidgets.h"

using namespace pagewidgets;

namespace {

// Check box, tip and error button in one row, centred on the device's card: the
// button sits right after the tip whatever the language or later text, and the
// group stays centred when the tip is empty or the button hidden.
void deviceRow(QWidget *page, int cardX, const char *rowName, QCheckBox *box, const char *tipName, const char *errName,
               const QString &tipText, QLabel *&tip, QPushButton *&err)
{
    // The row is as wide as the card, so centring within the row centres on the card too.
    auto *row = make<QWidget>(page, rowName, QRect(cardX, 270, 300, 30));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    box->setParent(row);
    tip = label(row, tipName, QRect(0, 0, 120, 30), tipText);
    err = button(row, errName, QRect(0, 8, 14, 14));
    // The layout overrides the geometry given to button(), so the size has to be fixed for the
    // icon to stay 14 by 14.
    err->setFixedSize(14, 14);
    // Equal stretches at both ends take up the spare width and hold the group in the middle.
    layout->addStretch(1);
    layout->addWidget(box, 0, Qt::AlignVCenter);
    layout->addWidget(tip, 0, Qt::AlignVCenter);
    layout->addWidget(err, 0, Qt::AlignVCenter);
    layout->addStretch(1);
}

} // namespace

PlatPage::PlatPage(QWidget *parent) : QWidget(parent)
{
    initPage(this, "platpage");
    centred(this, "plat_title_label", 62, 34, WindowText::tr("选择测试设备"));
    // The cards are created before the pictures, rows and names because later siblings are painted
    // on top. They span 150 to 450 and 470 to 770, which leaves 150 free on either side of the
    // page.
    make<QLabel>(this, "gpu_card", QRect(150, 112, 300, 260));
    make<QLabel>(this, "cpu_card", QRect(470, 112, 300, 260));
    // Centred on its card: 150 + (300 - 104) / 2 = 248, and likewise 470 + 98 = 568 for the CPU
    // picture.
    label_27 = picture(this, "label_27", QRect(248, 128, 104, 130), ":/images/content/platpage/gpu.png");
    label_30 = picture(this, "label_30", QRect(568, 128, 104, 130), ":/images/content/platpage/cpu.png");
    gpu_checkbox = make<QCheckBox>(this, "gpu_checkbox", QRect(0, 0, 84, 30));
    gpu_checkbox->setText(WindowText::tr("  GPU "));
    gpu_checkbox->setCursor(Qt::PointingHandCursor);
    deviceRow(this, 150, "gpu_row", gpu_checkbox, "gpu_tip_label", "gpu_err_btn", WindowText::tr("(不支持)"),
              gpu_tip_label, gpu_err_btn);
    cpu_checkbox = make<QCheckBox>(this, "cpu_checkbox", QRect(0, 0, 84, 30));
    cpu_checkbox->setText(WindowText::tr("  CPU "));
    cpu_checkbox->setCursor(Qt::PointingHandCursor);
    deviceRow(this, 470, "cpu_row", cpu_checkbox, "cpu_tip_label", "cpu_err_btn", WindowText::tr("(不支持)"),
              cpu_tip_label, cpu_err_btn);
    plat_page_gpu_name = label(this, "plat_page_gpu_name", QRect(160, 308, 280, 44), QString(), Qt::AlignCenter);
    plat_page_gpu_name->setWordWrap(true);
    plat_page_cpu_name = label(this, "plat_page_cpu_name", QRect(480, 308, 280, 44), QString(), Qt::AlignCenter);
    plat_page_cpu_name->setWordWrap(true);
    // The extended tests run long: off unless asked for, with what they add beside them.
    auto *extendedRow = make<QWidget>(this, "extended_row", QRect(150, 380, 620, 30));
    auto *extendedLayout = new QHBoxLayout(extendedRow);
    extendedLayout->setContentsMargins(0, 0, 0, 0);
    extendedLayout->setSpacing(6);
    extended_checkbox = make<QCheckBox>(extendedRow, "extended_checkbox", QRect(0, 0, 120, 30));
    extended_checkbox->setText(WindowText::tr("扩展测试"));
    extended_checkbox->setCursor(Qt::PointingHandCursor);
    extended_checkbox->setChecked(false);
    extended_checkbox->setToolTip(
        WindowText::tr("长文档首字时间、长回答的生成速度和多路并发，在计分题目之后进行，不计入得分"));
    extended_tip_label = label(extendedRow, "extended_tip_label", QRect(0, 0, 480, 30));
    extended_tip_label->setStyleSheet(QStringLiteral("color: #999;"));
    extendedLayout->addStretch(1);
    extendedLayout->addWidget(extended_checkbox, 0, Qt::AlignVCenter);
    extendedLayout->addWidget(extended_tip_label, 0, Qt::AlignVCenter);
    extendedLayout->addStretch(1);
    // Shows the text for an unknown time until the owner passes a measured one; the tip label must
    // exist by now.
    setExtendedSeconds(0);
    plat_page_start_btn = button(this, "plat_page_start_btn", QRect(290, 420, 160, 44), WindowText::tr("开始测试"));
    plat_page_back_btn = button(this, "plat_page_back_btn", QRect(470, 420, 160, 44), WindowText::tr("返回首页"));
    markPrimary(plat_page_start_btn);
    keyboardfocus::nameIconButton(gpu_err_btn, WindowText::tr("为什么不支持 GPU"));
    keyboardfocus::nameIconButton(cpu_err_btn, WindowText::tr("为什么不支持 CPU"));

    connect(plat_page_start_btn, &QPushButton::clicked, this, &PlatPage::onPlatPageStartBtnClicked);
    connect(plat_page_back_btn, &QPushButton::clicked, this, &PlatPage::sig_backRequested);
    connect(gpu_checkbox, &QCheckBox::stateChanged, this, &PlatPage::refreshStartButton);
    connect(cpu_checkbox, &QCheckBox::stateChanged, this, &PlatPage::refreshStartButton);
    // Both error buttons raise the same signal without saying which device was meant.
    connect(gpu_err_btn, &QPushButton::clicked, this, &PlatPage::sig_infoRequested);
    connect(cpu_err_btn, &QPushButton::clicked, this, &PlatPage::sig_infoRequested);
}

void PlatPage::refreshStartButton()
{
    plat_page_start_btn->setEnabled(gpu_checkbox->isChecked() || cpu_checkbox->isChecked());
}

void PlatPage::setExtendedSeconds(qint64 seconds)
{
    // Rounds up to whole minutes: 60 seconds give (60 + 59) / 60 = 1, and 61 give 120 / 60 = 2.
    // Zero or a negative value selects the text for an unknown time instead.
    const qint64 minutes = (seconds + 59) / 60;
    extended_tip_label->setText(seconds <= 0 ? WindowText::tr("（时长待本机首次测试后估计）")
                                             : WindowText::tr("（预计多用约 %1 分钟）").arg(std::max<qint64>(1, minutes)));
}

void PlatPage::onPlatPageStartBtnClicked()
{
    // The order of these two tests is the order of the list that receivers get, GPU first.
    QList<DeviceType> devices;
    if (gpu_checkbox->isChecked())
        devices << DeviceType::GPU;
    if (cpu_checkbox->isChecked())
        devices << DeviceType::CPU;
    // Keeps the signal's promise of a list that is never empty, whatever state the button was in.
    if (devices.isEmpty())
        return;
    emit sig_startRequested(m_model, devices, extended_checkbox->isChecked());
}
