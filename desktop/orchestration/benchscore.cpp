/*
 * Turns the runner's records into question results, question results into one scored result per
 * device, and those into the summary of a run. withRecord() fills a question, scoreDevice() adds
 * the questions up and derives the scores, and summarise() picks the best device. The functions
 * work on copies and return them, with no shared state. scoreDevice() reads overview_raw_score and
 * does not compute it, so that field has to be set beforehand.
 */
#include "orchestration/benchscore.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "orchestration/computedby.h"
#include "orchestration/devicephases.h"

double overviewRawScore(const QuestionResult &q)
{
    const double diff = double(q.t_total_ms) - q.t_load_ms;
    // Without time outside loading there is no rate to compute, so the stored score stands.
    // Otherwise 600 tokens in 13000 ms, 1000 of them loading, give 50 tokens per second; deviation
    // 0.1 and similarity 0.8 make that 50 * 0.9 * 0.8 = 36.
    if (diff == 0)
        return q.overview_raw_score;
    return q.n_tokens_total / (diff / 1000) * (1 - q.overview_deviation) * q.overview_cosine_similarity;
}

// attribution and overview_raw_score are not touched: they keep what q came in with and have to be
// set separately.
QuestionResult withRecord(QuestionResult q, const ProgressRecord &record, DeviceType d)
{
    q.index = record.qid;
    q.qtype = record.qtype;
    q.plat = ComputePlat(record.plat);
    q.correct = record.correct != 0;
    q.n_tokens_prompt = record.n_tokens_prompt;
    q.n_tokens_instruct = record.n_tokens_instruct;
    q.n_tokens_output = record.n_tokens_output;
    q.n_tokens_total = record.n_tokens_total;
    q.t_load_ms = record.t_load_ms;
    q.t_predict_ms = record.t_predict_ms;
    q.t_total_ms = record.t_total_ms;
    q.n_eval = record.n_eval;
    q.t_eval_ms = record.t_eval_ms;
    q.n_p_eval = record.n_p_eval;
    q.t_p_eval_ms = record.t_p_eval_ms;
    q.n_sample = record.n_sample;
    q.t_sample_ms = record.t_sample_ms;
    q.n_words_output = record.n_words_output;
    q.overview_cosine_similarity = record.overview_cosine_similarity;
    q.overview_deviation = record.overview_deviation;
    q.type = d;
    q.bot_answer = QString::fromStdString(record_answer(record));
    q.received = true;
    return q;
}

namespace {

// Added in list order, as the figures were always added.
double mean(const QList<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    // An empty list would divide zero by zero; scoreDevice() checks for that first.
    return sum / values.size();
}

} // namespace

bool computedOnGpu(const QMap<int, QuestionResult> &questions)
{
    // One received question without an attribution, or with one that is not on the GPU, is enough
    // for false. With no received question the answer is true.
    for (const QuestionResult &q : questions)
        if (q.received && !(q.attribution && q.attribution->onGpu()))
            return false;
    return true;
}

// The sums add to whatever r holds on entry, so its counters must come in at zero; passing a
// scored result in again would count its questions twice.
DeviceResult scoreDevice(DeviceResult r, DeviceType d, LlmModel model, const QMap<int, QuestionResult> &questions,
                         const MachineFacts &machine)
{
    r.devicetype = int(d);
    r.model = int(model);
    if (d == DeviceType::GPU) {
        if (!machine.gpus.isEmpty()) {
            r.devicename = machine.gpus.first().name;
            r.totalmem = machine.gpus.first().total;
            r.freemem = qint64(machine.gpus.first().free);
        }
    } else {
        r.totalmem = machine.totalMemory;
        r.freemem = machine.availableMemory;
        if (!machine.cpuNames.isEmpty())
            r.devicename = machine.cpuNames.first().trimmed();
    }

    int nChoice = 0;
    int nCorrect = 0;
    QList<double> overviewScores;
    QList<double> speeds;
    // received isn't checked here: each question in the map counts, so a choice question not
    // marked correct still enlarges nChoice. Three correct of four give an accuracy of 0.75.
    for (const QuestionResult &q : questions) {
        if (q.qtype == 0) {
            ++nChoice;
            r.choice_sum_n_tokens_total += q.n_tokens_total;
            r.choice_sum_t_total_ms += q.t_total_ms;
            r.choice_sum_t_load_ms = truncate32(r.choice_sum_t_load_ms + q.t_load_ms);
            if (q.correct)
                ++nCorrect;
        } else {
            overviewScores.append(q.overview_raw_score);
        }
        // A question with no prediction time is left out and doesn't count as 0. Speeds of 30 (120
        // tokens in 4000 ms) and 50 (50 tokens in 1000 ms) average to 40, not to 170 / 5 = 34.
        if (q.t_predict_ms > 0)
            speeds.append(q.n_tokens_total / (q.t_predict_ms / 1000));
        r.sum_t_load_ms = truncate32(r.sum_t_load_ms + q.t_load_ms);
        r.sum_t_predict_ms = truncate32(r.sum_t_predict_ms + q.t_predict_ms);
        r.sum_t_total_ms += q.t_total_ms;
        r.sum_n_tokens_prompt += q.n_tokens_prompt;
        r.sum_n_tokens_instruct += q.n_tokens_instruct;
        r.sum_n_tokens_output += q.n_tokens_output;
        r.sum_n_tokens_total += q.n_tokens_total;
        r.sum_n_eval += q.n_eval;
        r.sum_t_eval_ms = truncate32(r.sum_t_eval_ms + q.t_eval_ms);
        r.sum_n_p_eval += q.n_p_eval;
        r.sum_t_p_eval_ms = truncate32(r.sum_t_p_eval_ms + q.t_p_eval_ms);
        r.sum_n_sample += q.n_sample;
        r.sum_t_sample_ms = truncate32(r.sum_t_sample_ms + q.t_sample_ms);
        if (q.t_load_ms > 0)
            ++r.n_valid_questions;
    }
    r.n_choice = nChoice;
    r.n_correct = nCorrect;
    if (nChoice > 0)
        r.accuracy = double(nCorrect) / nChoice;
    if (!overviewScores.isEmpty())
        r.overview_raw_speed_score = overviewSpeedScore(std::vector<double>(overviewScores.begin(), overviewScores.end()));
    // The members are given by position: keep this order, as two swapped numbers could still
    // compile.
    const DeviceScore scored = deviceScore({r.accuracy, r.choice_sum_n_tokens_total, r.choice_sum_t_total_ms,
                                            r.choice_sum_t_load_ms, r.overview_raw_speed_score, r.sum_t_load_ms,
                                            r.n_valid_questions});
    if (scored.hasChoiceSpeed)
        r.choice_raw_speed_score = scored.choiceRawSpeedScore;
    r.raw_speed_score = scored.rawSpeedScore;
    if (scored.hasLoad) {
        r.avg_t_load_ms = scored.avgLoadMs;
        r.raw_load_score = scored.rawLoadScore;
    }
    r.score = scored.score;
    if (!speeds.isEmpty())
        r.speed = truncate32(mean(speeds));
    r.phases = computePhases(questions);
    if (d == DeviceType::GPU && r.failReason.isEmpty() && !computedOnGpu(questions)) {
        // CPU figures under a GPU platform's name are no GPU score.
        r.failReason = QString::fromLatin1(kFailGpuNotUsed);
        for (const QuestionResult &q : questions)
            if (q.received && q.attribution) {
                r.computedBy = computedByLabel(QStringLiteral("GPU"), true, q.attribution);
                break;
            }
        // With 0 this device can't become the best in summarise(), which takes only scores above
        // 0. Sums, accuracy and phases stay as measured. A result that already had a failReason
        // keeps it and skips this block.
        r.score = 0;
        r.speed = 0;
        r.choice_raw_speed_score = r.overview_raw_speed_score = r.raw_speed_score = r.raw_load_score = 0;
    }
    return r;
}

ScoreTerms scoreTerms(const DeviceResult &r)
{
    const DeviceScoreTerms d = deviceScoreTerms(r.choice_raw_speed_score, r.overview_raw_speed_score, r.raw_load_score);
    ScoreTerms t;
    t.choice = d.choice;
    t.overview = d.overview;
    t.load = d.load;
    return t;
}

BenchSummary summarise(BenchSummary s, LlmModel model, const QList<DeviceType> &types,
                       const QMap<DeviceType, DeviceResult> &devices, const QString &qver, const MachineFacts &machine)
{
    int bestScore = 0;
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        // A tie keeps the earlier key: 500, 800, 800 picks the second entry. With nothing above 0,
        // bestDeviceType stays as it came in and the score is 0.
        if (it->score > bestScore) {
            bestScore = it->score;
            s.bestDeviceType = it.key();
        }
    }
    s.model = model;
    s.deviceTypes = types;
    s.score = bestScore;
    s.qver = qver;
    s.deviceResults = devices;
    s.totalMemory = machine.totalMemory;
    if (!machine.cpuNames.isEmpty())
        s.cpuName = machine.cpuNames.first().trimmed();
    // The first listed adapter counts. Names alone give no memory size, so gpuMemory then stays as
    // it came in.
    if (!machine.gpus.isEmpty()) {
        s.gpuName = machine.gpus.first().name.trimmed();
        s.gpuMemory = machine.gpus.first().total;
    } else if (!machine.gpuNames.isEmpty()) {
        s.gpuName = machine.gpuNames.first().trimmed();
    }
    return s;
}
