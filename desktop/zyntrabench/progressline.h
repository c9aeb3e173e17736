// The progress line on standard error while a run goes: redrawn in place on a
// terminal, one line per question otherwise (logs, pipes).
#pragma once

#include <QString>
#include <cstdio>
#include <optional>

#include "record/deviceattribution.h"

// "[3/10] CPU AVX2  41.2 t/s  eta 0:42"; a question without a rate shows "no result".
QString progressLine(int done, int total, const QString &device, const QString &platform, double tokensPerSecond,
                     qint64 etaSeconds);

// The device the line names: the one that computed, as the runner attributed it. A GPU
// platform's runner whose layers stayed on the processor computed on the CPU, and says so
// with the CPU's own name ("CPU (AMD EPYC 7B13)"); without an attribution, the device class.
QString computedByLabel(const QString &deviceClass, bool gpuClass, const std::optional<DeviceAttribution> &attribution);

class ProgressWriter {
public:
    explicit ProgressWriter(FILE *to);
    void show(const QString &line);
    // Ends a line drawn in place, so that what follows starts on a fresh line.
    void finish();

private:
    FILE *m_to;
    bool m_inPlace;
    bool m_open = false;
};
