// Why a device cannot run a model, in one line each, with the figures the catalogue
// found and the ones the model needs: the platform page's "?" and the hardware-error page.
#pragma once

#include <QStringList>

#include "orchestration/catalogtypes.h"

class plat;

namespace deviceshortfall {

// Binary gigabytes with one decimal, as the system monitor shows them. What was found
// rounds down and what is needed rounds up, so that a shortfall never reads as enough.
QString gigabytes(qint64 bytes, bool roundUp);

// "处理器不支持 AVX2", "内存 7.6 GB，需要 7.9 GB"; empty when the processor can run it.
QStringList cpu(const plat &catalog, LlmModel model);
// "未找到可用的显卡" or "显卡 X 显存 4.0 GB，需要 5.9 GB" (the card with the most memory);
// empty when a card can run it.
QStringList gpu(const plat &catalog, LlmModel model);

} // namespace deviceshortfall
