/*
 * Gathers the comparable figures of one device from several sources and formats them, and the
 * change between two of them, for display. deviceFigures() prefers the phases and falls back to
 * the device's sums or the stored mean. NaN marks an unknown figure all the way through:
 * percentChange() passes it on and the two format functions show it as a dash.
 */
#include "orchestration/runfigures.h"

#include <QCoreApplication>
#include <cmath>

#include "orchestration/modeladvice.h"

namespace runfigures {

namespace {

// A phase figure as a number, or as an object with a central value; 0 (nothing
// measured) counts as unknown.
double phaseValue(const QJsonObject &phases, std::initializer_list<const char *> names)
{
    // Names are tried in order, and the first one holding a number decides, even if that number is
    // 0 and yields NaN. An object without a numeric centre lets the search go on to the next name.
    for (const char *name : names) {
        const QJsonValue v = phases.value(QLatin1String(name));
        if (v.isDouble())
            return v.toDouble() > 0 ? v.toDouble() : qQNaN();
        if (v.isObject()) {
            for (const char *centre : {"median", "mean", "value"}) {
                const QJsonValue c = v.toObject().value(QLatin1String(centre));
                if (c.isDouble())
                    return c.toDouble() > 0 ? c.toDouble() : qQNaN();
            }
        }
    }
    return qQNaN();
}

// Milliseconds become seconds: 50 tokens in 2000 ms give 25 tokens/s. The check on ms also
// prevents a division by zero.
double rate(int tokens, int ms) { return tokens > 0 && ms > 0 ? tokens / (ms / 1000.0) : qQNaN(); }

} // namespace

double Figures::value(Figure f) const
{
    switch (f) {
    case Figure::Score:
        return score;
    case Figure::GenerationRate:
        return generationRate;
    case Figure::PromptRate:
        return promptRate;
    case Figure::TimeToFirstToken:
        return timeToFirstTokenMs;
    case Figure::LoadTime:
        return loadMs;
    }
    return qQNaN();
}

const QList<Figure> &allFigures()
{
    static const QList<Figure> list = {Figure::Score, Figure::GenerationRate, Figure::PromptRate,
                                       Figure::TimeToFirstToken, Figure::LoadTime};
    return list;
}

// The two durations are the exceptions; a new figure counts as higher-is-better unless it is added
// here.
bool higherIsBetter(Figure f) { return f != Figure::TimeToFirstToken && f != Figure::LoadTime; }

QString figureName(Figure f)
{
    switch (f) {
    case Figure::Score:
        return QCoreApplication::translate("RunFigures", "分数");
    case Figure::GenerationRate:
        return QCoreApplication::translate("RunFigures", "生成速度 (t/s)");
    case Figure::PromptRate:
        return QCoreApplication::translate("RunFigures", "提示速度 (t/s)");
    case Figure::TimeToFirstToken:
        return QCoreApplication::translate("RunFigures", "首字时间 (ms)");
    case Figure::LoadTime:
        return QCoreApplication::translate("RunFigures", "加载时间 (ms)");
    }
    return QString();
}

QString formatValue(Figure f, double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("—");
    // Rates lose their decimal from 100 on: 41.23 shows as "41.2", 180.4 as "180".
    if (f == Figure::Score || f == Figure::TimeToFirstToken || f == Figure::LoadTime || v >= 100)
        return QString::number(qRound64(v));
    return QString::number(v, 'f', 1);
}

Figures deviceFigures(const DeviceResult &r, const QJsonObject &phases, const QJsonObject &extras)
{
    Figures f;
    f.present = r.started;
    // A device that never started keeps NaN everywhere, so its default score of the record is not
    // taken for a result.
    if (!r.started)
        return f;
    f.score = r.score;
    f.generationRate = phaseValue(phases, {"generation_tps", "gen_tps", "tg_tps"});
    if (!std::isfinite(f.generationRate)) {
        const double measured = modeladvice::generationRate(r);
        // A rate of 0 becomes NaN, in line with phaseValue().
        f.generationRate = measured > 0 ? measured : qQNaN();
    }
    f.promptRate = phaseValue(phases, {"prompt_tps", "pp_tps"});
    if (!std::isfinite(f.promptRate))
        f.promptRate = rate(r.sum_n_p_eval, r.sum_t_p_eval_ms);
    // There is no fallback for this figure; without phases it stays unknown.
    f.timeToFirstTokenMs = phaseValue(phases, {"ttft_ms", "time_to_first_token_ms"});
    f.loadMs = phaseValue(phases, {"load_ms", "t_load_ms", "load_time_ms"});
    if (!std::isfinite(f.loadMs)) {
        const double mean = extras.value(QStringLiteral("avg_t_load_ms")).toDouble();
        if (mean > 0)
            f.loadMs = mean;
    }
    return f;
}

double percentChange(double from, double to)
{
    if (!std::isfinite(from) || !std::isfinite(to) || from == 0)
        return qQNaN();
    // Dividing by the absolute value keeps the sign tied to the direction: 40 to 50 gives +25, and
    // -10 to -5 gives +50.
    return (to - from) / std::fabs(from) * 100.0;
}

QString formatChange(double percent)
{
    if (!std::isfinite(percent))
        return QStringLiteral("—");
    const QString number = QString::number(std::fabs(percent), 'f', 1);
    // Compared after rounding, so -0.04 shows as "0.0 %" without a sign. The sign is otherwise
    // added by hand, because number holds the absolute value.
    if (number == QLatin1String("0.0"))
        return QStringLiteral("0.0 %");
    return (percent > 0 ? QStringLiteral("+") : QStringLiteral("−")) + number + QStringLiteral(" %");
}

} // namespace runfigures
