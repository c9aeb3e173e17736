/*
 * Condenses the question results of one device into totals, token rates and typical latencies, and
 * converts that summary to and from JSON. Rates come from the summed counts and times, latencies
 * from medians over the single questions. Zero stands for a value that could not be measured, and
 * a single member table drives both JSON directions.
 */
#include "orchestration/devicephases.h"

#include <algorithm>

// Sorts its own copy. {400, 100, 300, 200} gives (200 + 300) / 2 = 250; an empty list gives 0.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

double timeToFirstToken(const QuestionResult &q)
{
    if (q.n_p_eval <= 0 || q.t_p_eval_ms <= 0)
        return 0;
    // The first token is on screen once the prompt is evaluated and one token sampled.
    const double firstSample = q.n_sample > 0 ? q.t_sample_ms / q.n_sample : 0;
    return q.t_p_eval_ms + firstSample;
}

DevicePhases computePhases(const QMap<int, QuestionResult> &questions)
{
    DevicePhases p;
    QList<double> ttft;
    QList<double> load;
    for (const QuestionResult &q : questions) {
        // A question without a result would otherwise count in n_questions with nothing measured.
        if (!q.received)
            continue;
        ++p.n_questions;
        p.n_p_eval += q.n_p_eval;
        p.t_p_eval_ms += q.t_p_eval_ms;
        p.n_eval += q.n_eval;
        p.t_eval_ms += q.t_eval_ms;
        p.n_sample += q.n_sample;
        p.t_sample_ms += q.t_sample_ms;
        p.t_load_ms += q.t_load_ms;
        p.t_predict_ms += q.t_predict_ms;
        p.t_total_ms += q.t_total_ms;
        // Zero means unknown and would pull the median down, so it is left out; the load time
        // below is treated alike.
        if (const double t = timeToFirstToken(q); t > 0)
            ttft.append(t);
        if (q.t_load_ms > 0)
            load.append(q.t_load_ms);
    }
    // Long questions weigh more than in a mean of rates: 100 tokens in 1 s and 100 in 4 s give 200
    // / 5 = 40, not 62.5.
    if (p.t_p_eval_ms > 0)
        p.prompt_tps = p.n_p_eval / (p.t_p_eval_ms / 1000);
    if (p.t_eval_ms > 0)
        p.gen_tps = p.n_eval / (p.t_eval_ms / 1000);
    p.ttft_ms = median(ttft);
    p.load_ms = median(load);
    return p;
}

namespace {
// One list of members, so the writer and the reader cannot drift apart.
struct Member {
    const char *key;
    double DevicePhases::*real;
    qint64 DevicePhases::*whole;
};
// The keys are the stored names: after a renaming, the value in older JSON reads as 0.
const Member kMembers[] = {
    {"prompt_tps", &DevicePhases::prompt_tps, nullptr}, {"gen_tps", &DevicePhases::gen_tps, nullptr},
    {"ttft_ms", &DevicePhases::ttft_ms, nullptr},       {"load_ms", &DevicePhases::load_ms, nullptr},
    {"n_p_eval", nullptr, &DevicePhases::n_p_eval},     {"t_p_eval_ms", &DevicePhases::t_p_eval_ms, nullptr},
    {"n_eval", nullptr, &DevicePhases::n_eval},         {"t_eval_ms", &DevicePhases::t_eval_ms, nullptr},
    {"n_sample", nullptr, &DevicePhases::n_sample},     {"t_sample_ms", &DevicePhases::t_sample_ms, nullptr},
    {"t_load_ms", &DevicePhases::t_load_ms, nullptr},   {"t_predict_ms", &DevicePhases::t_predict_ms, nullptr},
    {"t_total_ms", nullptr, &DevicePhases::t_total_ms},
};
} // namespace

QJsonObject phasesToJson(const DevicePhases &phases)
{
    QJsonObject o;
    o.insert(QStringLiteral("n_questions"), phases.n_questions);
    for (const Member &m : kMembers) {
        if (m.real)
            o.insert(QLatin1String(m.key), phases.*m.real);
        else
            o.insert(QLatin1String(m.key), phases.*m.whole);
    }
    return o;
}

DevicePhases phasesFromJson(const QJsonObject &o)
{
    DevicePhases p;
    // Not in the table, so it is handled by hand in both directions.
    p.n_questions = o.value(QStringLiteral("n_questions")).toInt();
    for (const Member &m : kMembers) {
        // A missing key or a value of another type yields 0, so incomplete JSON still gives a
        // usable summary.
        const QJsonValue v = o.value(QLatin1String(m.key));
        if (m.real)
            p.*m.real = v.toDouble();
        else
            p.*m.whole = v.toInteger();
    }
    return p;
}
