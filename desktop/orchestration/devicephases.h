// Per-phase figures of one device in one run, from the runners' own timings: prompt
// processing and generation rates, time to first token, load time and the totals.
#pragma once

#include <QJsonObject>
#include <QMap>

#include "orchestration/questionresult.h"

struct DevicePhases {
    int n_questions = 0;   // questions whose record arrived
    double prompt_tps = 0; // prompt tokens per second over all questions
    double gen_tps = 0;    // generated tokens per second over all questions
    double ttft_ms = 0;    // median over questions: prompt evaluation plus the first sampled token
    double load_ms = 0;    // median model load time
    qint64 n_p_eval = 0;
    double t_p_eval_ms = 0;
    qint64 n_eval = 0;
    double t_eval_ms = 0;
    qint64 n_sample = 0;
    double t_sample_ms = 0;
    double t_load_ms = 0;
    double t_predict_ms = 0;
    qint64 t_total_ms = 0;
};

// Questions without a record take no part.
DevicePhases computePhases(const QMap<int, QuestionResult> &questions);
// Time to first token of one question; 0 without a prompt evaluation.
double timeToFirstToken(const QuestionResult &q);
QJsonObject phasesToJson(const DevicePhases &phases);
// The inverse of phasesToJson (stored documents, other front ends).
DevicePhases phasesFromJson(const QJsonObject &o);

// Median of the values (mean of the middle two for an even count); 0 when empty.
double median(QList<double> values);
