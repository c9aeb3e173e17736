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

// The CUDA probe's "driver|<version>" line: the CUDA version the driver supports, as
// cudaDriverGetVersion gives it (13000 for 13.0); empty when the probe printed none.
std::optional<int> probeDriverVersion(const QString &output);

// Whether a driver that supports CUDA driverVersion runs a build of toolkit toolkitVersion
// (both as 1000 * major + 10 * minor): from CUDA 11 on, a build runs on any driver of its own
// major line or a later one.
bool driverRunsToolkit(int driverVersion, int toolkitVersion);
