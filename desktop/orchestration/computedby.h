// The name of the device that computed, for labels that must not claim more than the
// runner measured.
#pragma once

#include <QString>
#include <optional>

#include "record/deviceattribution.h"

// The one that computed, as the runner attributed it. A GPU platform's runner whose layers
// stayed on the processor computed on the CPU, and says so with the CPU's own name
// ("CPU (AMD EPYC 7B13)"); without an attribution, the device class.
QString computedByLabel(const QString &deviceClass, bool gpuClass, const std::optional<DeviceAttribution> &attribution);
