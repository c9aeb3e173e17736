// The score of one device from the figures its run sums up. The desktop and the console
// score a run with it, and the report service recomputes a report's scores with it, so a
// score on the leaderboard means what it means on the machine that measured it.
#pragma once

#include <vector>

struct DeviceScoreFigures {
    double accuracy = 0;             // share of the choice questions answered right
    long long choiceTokens = 0;      // tokens of the choice questions
    long long choiceTotalMs = 0;     // their whole time
    long long choiceLoadMs = 0;      // of which loading
    double overviewSpeedScore = 0;   // overviewSpeedScore() of the overview questions
    long long loadMs = 0;            // loading time of all questions
    long long validQuestions = 0;    // questions whose model load was measured
};

struct DeviceScore {
    bool hasChoiceSpeed = false;     // the choice questions took time beyond loading
    double choiceRawSpeedScore = 0;
    double rawSpeedScore = 0;
    bool hasLoad = false;            // a load time was measured
    double avgLoadMs = 0;
    double rawLoadScore = 0;
    int score = 0;
};

// Toward zero into signed 32 bits; out-of-range values saturate, NaN gives 0.
int truncate32(double v);

// The mean of the overview questions' raw scores, added smallest first.
double overviewSpeedScore(std::vector<double> rawScores);

DeviceScore deviceScore(const DeviceScoreFigures &figures);

// The three parts a score is the sum of (before truncation), for showing what makes it:
// the choice questions' rate times their accuracy, the overview questions' quality-weighted
// rate, each weighted and scaled as in deviceScore, and the load term.
struct DeviceScoreTerms {
    double choice = 0;
    double overview = 0;
    double load = 0;
};
DeviceScoreTerms deviceScoreTerms(double choiceRawSpeedScore, double overviewSpeedScore, double rawLoadScore);
