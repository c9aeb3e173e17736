/*
 * Compares the catalogue's memory figures with a model's recommended ones and words each shortfall
 * as a line of text. Both checks return an empty list when nothing is short.
 */
#include "shell/deviceshortfall.h"

#include <cmath>

#include "orchestration/plat.h"
#include "shell/pagewidgets.h"

using pagewidgets::WindowText;

namespace deviceshortfall {

QString gigabytes(qint64 bytes, bool roundUp)
{
    const double tenths = double(bytes) * 10 / double(Q_INT64_C(1) << 30);
    // 7.65 GB is 76.5 tenths and shows as 7.6 when found, 7.7 when needed. The 1e-9 keeps
    // floating-point error from moving an exact tenth one step further.
    const double shown = (roundUp ? std::ceil(tenths - 1e-9) : std::floor(tenths + 1e-9)) / 10;
    return QString::number(shown, 'f', 1);
}

QStringList cpu(const plat &catalog, LlmModel model)
{
    const ModelInfo m = catalog.modelInfo(model);
    QStringList failed;
    // The two tests are independent, so both lines can appear together.
    if (!hasAvx2())
        failed << WindowText::tr("处理器不支持 AVX2");
    if (catalog.totalMemory() < m.cpuRecommendedMemory)
        failed << WindowText::tr("内存 %1 GB，需要 %2 GB")
                      .arg(gigabytes(catalog.totalMemory(), false), gigabytes(m.cpuRecommendedMemory, true));
    return failed;
}

QStringList gpu(const plat &catalog, LlmModel model)
{
    const ModelInfo m = catalog.modelInfo(model);
    const QList<GpuInfo> gpus = catalog.gpus();
    if (gpus.isEmpty())
        return {WindowText::tr("未找到可用的显卡")};
    // On equal memory the earlier card is kept, as only a larger total replaces it.
    GpuInfo best = gpus.first();
    for (const GpuInfo &g : gpus)
        if (g.total > best.total)
            best = g;
    if (best.total >= m.gpuRecommendedMemory)
        return {};
    return {WindowText::tr("显卡 %1 显存 %2 GB，需要 %3 GB")
                .arg(best.name.trimmed(), gigabytes(best.total, false), gigabytes(m.gpuRecommendedMemory, true))};
}

} // namespace deviceshortfall
