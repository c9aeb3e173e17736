/*
 * Computes a device's score as a weighted speed part plus a load part, cut to an int at the end. A
 * part without a usable measurement stays 0 and adds nothing.
 */
#include "score/devicescore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// The weights of the two speed terms and the scales of speed and load.
constexpr double kChoiceWeight = 0.8;
constexpr double kOverviewWeight = 0.2;
constexpr double kSpeedScale = 8000;
constexpr double kLoadScale = 80000;
} // namespace

int truncate32(double v)
{
    if (std::isnan(v))
        return 0;
    // Compared before the cast, since converting an out-of-range double to int is undefined.
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

double overviewSpeedScore(std::vector<double> rawScores)
{
    if (rawScores.empty())
        return 0;
    // A fixed order of adding makes the rounded sum independent of the order of the questions.
    std::sort(rawScores.begin(), rawScores.end());
    double sum = 0;
    for (double v : rawScores)
        sum += v;
    return sum / double(rawScores.size());
}

DeviceScore deviceScore(const DeviceScoreFigures &f)
{
    DeviceScore s;
    if (f.choiceTotalMs != f.choiceLoadMs) {
        s.hasChoiceSpeed = true;
        // 100 tokens in 6000 ms, 1000 of them loading, at accuracy 0.5 give 100 / 5 * 0.5 = 10.
        s.choiceRawSpeedScore =
            double(f.choiceTokens) / ((double(f.choiceTotalMs) - double(f.choiceLoadMs)) / 1000) * f.accuracy;
    }
    s.rawSpeedScore = (s.choiceRawSpeedScore * kChoiceWeight + f.overviewSpeedScore * kOverviewWeight) * kSpeedScale;
    if (f.loadMs != 0 && f.validQuestions != 0) {
        s.hasLoad = true;
        s.avgLoadMs = double(f.loadMs) / double(f.validQuestions);
        // Shorter loads score higher: an average of 2000 ms gives 40000, 1000 ms gives 80000.
        s.rawLoadScore = 1 / s.avgLoadMs * 1000 * kLoadScale;
    }
    s.score = truncate32(s.rawSpeedScore + s.rawLoadScore);
    return s;
}

DeviceScoreTerms deviceScoreTerms(double choiceRawSpeedScore, double overviewSpeedScore, double rawLoadScore)
{
    return {choiceRawSpeedScore * kChoiceWeight * kSpeedScale, overviewSpeedScore * kOverviewWeight * kSpeedScale,
            rawLoadScore};
}
