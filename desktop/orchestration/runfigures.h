// The figures a stored run is compared by, per device: score, generation and prompt
// rate, time to first token and load time. The rates come from the runner's own
// timings in the summary; time to first token and the median load time from the
// result document's per-device phases when the run has them. Unknown is NaN, never 0.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include "orchestration/deviceresult.h"

namespace runfigures {

enum class Figure { Score, GenerationRate, PromptRate, TimeToFirstToken, LoadTime };

struct Figures {
    bool present = false; // the run has a started device of this class
    double score = qQNaN();
    double generationRate = qQNaN(); // tokens/s
    double promptRate = qQNaN();     // tokens/s
    double timeToFirstTokenMs = qQNaN();
    double loadMs = qQNaN();

    double value(Figure f) const;
};

const QList<Figure> &allFigures();
bool higherIsBetter(Figure f);
// Label with unit (translated, context "RunFigures").
QString figureName(Figure f);
// "41.2", "180" …; "—" when unknown.
QString formatValue(Figure f, double v);

// phases: the document's "phases" of this device (may be empty); extras: the
// stored n_valid_questions and avg_t_load_ms of this device (may be empty).
Figures deviceFigures(const DeviceResult &r, const QJsonObject &phases, const QJsonObject &extras);

// Change from `from` to `to` in per cent; NaN when either is unknown or from is 0.
double percentChange(double from, double to);
// "+12.3 %", "−4.0 %", "—".
QString formatChange(double percent);

} // namespace runfigures
