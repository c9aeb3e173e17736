// What the hardware check takes from a probe's standard output: the first line with
// three "|"-separated fields, as name, total and free memory in bytes.
#pragma once

#include <QString>
#include <optional>

#include "orchestration/catalogtypes.h"

// Empty when no line qualifies. A memory field that is not a decimal number of bytes
// (a sign, a fraction, too large for its type) reads as 0: no probe prints one, and a
// wrong figure must not pass the memory rules.
std::optional<GpuInfo> firstProbeLine(const QString &output, ComputePlat plat);
