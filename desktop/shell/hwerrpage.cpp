#include "shell/hwerrpage.h"

#include <cmath>

#include "orchestration/plat.h"
#include "shell/pagewidgets.h"

using namespace pagewidgets;

namespace {

// Binary gigabytes with one decimal, as the system monitor shows them. What was found
// rounds down and what is needed rounds up, so that a shortfall never reads as enough.
QString gigabytes(qint64 bytes, bool roundUp)
{
    const double tenths = double(bytes) * 10 / double(Q_INT64_C(1) << 30);
    const double shown = (roundUp ? std::ceil(tenths - 1e-9) : std::floor(tenths + 1e-9)) / 10;
    return QString::number(shown, 'f', 1);
}

// The model with the lowest needs decides whether the machine can run the test at all.
ModelInfo smallestModel(const plat &catalog)
{
    const ModelInfo q = catalog.modelInfo(LlmModel::QianWen);
    const ModelInfo o = catalog.modelInfo(LlmModel::OrionStar);
    return o.cpuRecommendedMemory < q.cpuRecommendedMemory ? o : q;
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
    markEscape(hwerr_page_quit_btn);

    connect(hwerr_page_quit_btn, &QPushButton::clicked, this, &HwErrPage::sig_quitRequested);
}

QStringList HwErrPage::failedChecks(const plat &catalog)
{
    const ModelInfo m = smallestModel(catalog);
    QStringList failed;
    if (!hasAvx2())
        failed << WindowText::tr("处理器不支持 AVX2");
    if (catalog.totalMemory() < m.cpuRecommendedMemory)
        failed << WindowText::tr("内存 %1 GB，需要 %2 GB")
                      .arg(gigabytes(catalog.totalMemory(), false), gigabytes(m.cpuRecommendedMemory, true));
    // The graphics card is the other way in: name what the best one found has.
    const QList<GpuInfo> gpus = catalog.gpus();
    if (gpus.isEmpty()) {
        failed << WindowText::tr("未找到可用的显卡");
    } else {
        GpuInfo best = gpus.first();
        for (const GpuInfo &g : gpus)
            if (g.total > best.total)
                best = g;
        if (best.total < m.gpuRecommendedMemory)
            failed << WindowText::tr("显卡 %1 显存 %2 GB，需要 %3 GB")
                          .arg(best.name.trimmed(), gigabytes(best.total, false), gigabytes(m.gpuRecommendedMemory, true));
    }
    return failed;
}

void HwErrPage::describe(const plat &catalog)
{
    const ModelInfo m = smallestModel(catalog);
    result_page_pc_model_label_6->setText(
        WindowText::tr("需要：\n1、64 位 Linux 系统（x86-64）\n2、处理器支持 AVX2，且内存 ≥ %1 GB；\n"
                       "   或一块显存 ≥ %2 GB 的显卡（Vulkan、OpenCL 或 CUDA）\n3、硬盘可用空间 ≥ 10 GB")
            .arg(gigabytes(m.cpuRecommendedMemory, true), gigabytes(m.gpuRecommendedMemory, true)));
    hwerr_reason_label->setText(failedChecks(catalog).join(WindowText::tr("；")));
}
