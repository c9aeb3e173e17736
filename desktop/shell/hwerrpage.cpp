/*
 * Tells the user that the machine cannot run the test, and why. The constructor leaves the reason
 * and the requirements empty, so describe() has to run before the page is shown. Requirements and
 * failed checks are both taken for the same model, which keeps the two texts consistent.
 */
#include "shell/hwerrpage.h"

#include "orchestration/plat.h"
#include "shell/deviceshortfall.h"
#include "shell/pagewidgets.h"

using namespace pagewidgets;

namespace {

// The model with the lowest needs decides whether the machine can run the test at all.
LlmModel smallestModel(const plat &catalog)
{
    // Only the CPU memory figures are compared: 16 against 8 picks the second model, and a tie
    // picks QianWen.
    return catalog.modelInfo(LlmModel::OrionStar).cpuRecommendedMemory <
                   catalog.modelInfo(LlmModel::QianWen).cpuRecommendedMemory
               ? LlmModel::OrionStar
               : LlmModel::QianWen;
}

} // namespace

HwErrPage::HwErrPage(QWidget *parent) : QWidget(parent)
{
    initPage(this, "hwerrpage");
    label_22 = picture(this, "label_22", QRect(350, 70, 220, 160), ":/images/content/hwerrpage/hwerr.png");
    label_23 = centred(this, "label_23", 240, 34, WindowText::tr("很抱歉，您的硬件配置无法进行测试！"));
    hwerr_reason_label = centred(this, "hwerr_reason_label", 276, 44, QString());
    hwerr_reason_label->setStyleSheet(QStringLiteral("color: rgb(248, 93, 0); font-size: 14px;"));
    result_page_pc_model_label_6 = label(this, "result_page_pc_model_label_6", QRect(250, 326, 440, 110), QString(),
                                         Qt::AlignLeft | Qt::AlignTop);
    result_page_pc_model_label_6->setWordWrap(true);
    hwerr_page_quit_btn = button(this, "hwerr_page_quit_btn", QRect(380, 446, 160, 44), WindowText::tr("退出"));
    markPrimary(hwerr_page_quit_btn);
    // MainWindow::escapeButton() otherwise falls back on names ending in "back_btn", which this
    // button's name does not.
    markEscape(hwerr_page_quit_btn);

    connect(hwerr_page_quit_btn, &QPushButton::clicked, this, &HwErrPage::sig_quitRequested);
}

QStringList HwErrPage::failedChecks(const plat &catalog)
{
    const LlmModel m = smallestModel(catalog);
    // The graphics card is the other way in: what the best one found has.
    return deviceshortfall::cpu(catalog, m) + deviceshortfall::gpu(catalog, m);
}

void HwErrPage::describe(const plat &catalog)
{
    const ModelInfo m = catalog.modelInfo(smallestModel(catalog));
    // %1 is the CPU memory and %2 the graphics memory, both from the catalogue; AVX2 and the 10 GB
    // of disk space are plain text and have to be edited here.
    result_page_pc_model_label_6->setText(
        WindowText::tr("需要：\n1、64 位 Linux 系统（x86-64）\n2、处理器支持 AVX2，且内存 ≥ %1 GB；\n"
                       "   或一块显存 ≥ %2 GB 的显卡（Vulkan、OpenCL 或 CUDA）\n3、硬盘可用空间 ≥ 10 GB")
            .arg(deviceshortfall::gigabytes(m.cpuRecommendedMemory, true), deviceshortfall::gigabytes(m.gpuRecommendedMemory, true)));
    // With no failed check the list is empty and the label stays blank.
    hwerr_reason_label->setText(failedChecks(catalog).join(WindowText::tr("；")));
}
