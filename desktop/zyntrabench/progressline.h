// The progress line on standard error while a run goes: redrawn in place on a
// terminal, one line per question otherwise (logs, pipes).
#pragma once

#include <QString>
#include <cstdio>
#include <optional>

#include "orchestration/computedby.h"

// "[3/10] CPU AVX2  41.2 t/s  eta 0:42"; a question without a rate shows "no result".
QString progressLine(int done, int total, const QString &device, const QString &platform, double tokensPerSecond,
                     qint64 etaSeconds);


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
