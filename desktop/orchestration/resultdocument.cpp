/*
 * Builds the JSON document of one run from its summary, a result per device type and the questions
 * put to each device. resultDocument walks the devices, has questionArray turn a device's
 * questions into JSON and deviceErrno reduce its outcome to a code, and collects the entries under
 * "scores"; the run-wide members follow. Scores and sums are copied from the device results, not
 * worked out here. Members such as the failure reason or the layer attribution are left out when
 * there is nothing to say, so a reader must test for them.
 */
#include "orchestration/resultdocument.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "orchestration/devicephases.h"
#include "orchestration/plat.h"
#include "util/questionseed.h"

namespace {

// %g keeps six significant digits and may switch to an exponent: 1234.5678 becomes "1234.57" and
// 0.00001234 becomes "1.234e-05". Members written through this are strings in the document, not
// numbers.
QString gText(double v)
{
    return QString::asprintf("%g", v);
}

// Used for a single question and for a whole device, so both spell these members alike.
void insertAttribution(QJsonObject &o, const DeviceAttribution &a)
{
    o.insert(QStringLiteral("backend"), QString::fromStdString(a.backend));
    o.insert(QStringLiteral("device_name"), QString::fromStdString(a.device_name));
    o.insert(QStringLiteral("n_gpu_layers"), a.n_gpu_layers);
    o.insert(QStringLiteral("n_layers"), a.n_layers);
}

// 0 computed; 1 no result (not started, or no runner reported); 2 failed for failReason.
// 2 keeps its one meaning, a result that does not count (the GPU took no part); a runner that
// could not start is a device without a result, 1, and says why in "reason".
int deviceErrno(const DeviceResult &r, const QMap<int, QuestionResult> &questions)
{
    // Tested before the general failReason case, which would otherwise turn this 2 into a 1.
    if (r.failReason == QLatin1String(kFailGpuNotUsed))
        return 2;
    if (!r.failReason.isEmpty())
        return 1;
    if (!r.started)
        return 1;
    // One received question is enough for 0, however many others are missing; an empty map falls
    // through to 1.
    for (const QuestionResult &q : questions)
        if (q.received)
            return 0;
    return 1;
}

// QMap iterates in key order, so the array follows the map's keys and not the order in which
// answers arrived.
QJsonArray questionArray(const QMap<int, QuestionResult> &questions)
{
    QJsonArray list;
    for (const QuestionResult &q : questions) {
        QJsonObject o;
        o.insert(QStringLiteral("qid"), q.index);
        o.insert(QStringLiteral("qtype"), q.qtype);
        o.insert(QStringLiteral("bot_answer"), q.bot_answer);
        // Text and not a boolean: 是 is yes and 否 is no, so a reader has to compare strings.
        o.insert(QStringLiteral("correct"), q.correct ? QString::fromUtf8("是") : QString::fromUtf8("否"));
        o.insert(QStringLiteral("n_tokens_prompt"), q.n_tokens_prompt);
        o.insert(QStringLiteral("n_tokens_instruct"), q.n_tokens_instruct);
        o.insert(QStringLiteral("n_tokens_total"), q.n_tokens_total);
        o.insert(QStringLiteral("n_tokens_output"), q.n_tokens_output);
        o.insert(QStringLiteral("t_eval_ms"), q.t_eval_ms);
        o.insert(QStringLiteral("t_p_eval_ms"), q.t_p_eval_ms);
        o.insert(QStringLiteral("t_load_ms"), q.t_load_ms);
        o.insert(QStringLiteral("t_predict_ms"), q.t_predict_ms);
        o.insert(QStringLiteral("t_total_ms"), q.t_total_ms);
        // A question without a result is still listed, with the values its struct holds, so this
        // code is what tells it from a real result.
        o.insert(QStringLiteral("errno"), q.received ? 0 : 1);
        o.insert(QStringLiteral("n_words_output"), q.n_words_output);
        o.insert(QStringLiteral("overview_cosine_similarity"), q.overview_cosine_similarity);
        o.insert(QStringLiteral("overview_deviation"), q.overview_deviation);
        o.insert(QStringLiteral("overview_raw_score"), q.overview_raw_score);
        // The runner seeds each question this way when its command line names no seed, as
        // the front ends' never does.
        o.insert(QStringLiteral("seed"), qint64(question_seed(q.qver.toStdString(), q.index)));
        // Without an attribution these members are absent, which a reader can tell apart from a
        // layer count of 0.
        if (q.attribution)
            insertAttribution(o, *q.attribution);
        list.append(o);
    }
    return list;
}

} // namespace

QJsonObject resultDocument(const BenchSummary &summary, LlmModel model, const QMap<DeviceType, DeviceResult> &devices,
                           const QMap<DeviceType, QMap<int, QuestionResult>> &questionResults,
                           const QString &nvidiaSmi, bool debug)
{
    QJsonObject document;
    QJsonArray scores;
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        const DeviceResult &r = it.value();
        // value() gives an empty map for a device without an entry. Such a device is still listed,
        // with an empty question array and errno 1, or 2 if its failReason is that the GPU was not
        // used.
        const QMap<int, QuestionResult> questionMap = questionResults.value(it.key());
        const QJsonArray questions = questionArray(questionMap);
        QJsonObject o;
        o.insert(QStringLiteral("errno"), deviceErrno(r, questionMap));
        if (!r.failReason.isEmpty())
            o.insert(QStringLiteral("reason"), r.failReason);
        // Written whatever the errno is, so a device that scored can still list platforms that did
        // not start.
        if (!r.startFailures.isEmpty()) {
            QJsonArray failures;
            for (const PlatformStartFailure &f : r.startFailures)
                failures.append(QJsonObject{{QStringLiteral("platform"), platformName(f.platform)},
                                            {QStringLiteral("reason"), f.detail}});
            o.insert(QStringLiteral("start_failures"), failures);
        }
        // Extended tests asked for but not run on a platform that scored: a reader of the
        // document learns it without the console's standard error.
        QJsonArray notRun;
        // The summary keeps these for all devices together; the comparison picks out this device's
        // own.
        for (const WorkloadsNotRun &w : summary.workloadsNotRun)
            if (int(w.device) == r.devicetype)
                notRun.append(QJsonObject{{QStringLiteral("platform"), platformName(w.platform)},
                                          {QStringLiteral("reason"), w.reason}});
        if (!notRun.isEmpty())
            o.insert(QStringLiteral("workloads_not_run"), notRun);
        // The first question with an attribution, in key order, speaks for the whole device; a
        // later one that differs shows only in its own question entry.
        for (const QuestionResult &q : questionMap) {
            if (q.attribution) {
                insertAttribution(o, *q.attribution);
                break;
            }
        }
        o.insert(QStringLiteral("devicename"), r.devicename);
        o.insert(QStringLiteral("devicetype"), r.devicetype);
        o.insert(QStringLiteral("platform"), platformName(r.platform));
        // Memory figures go out as strings, digit for digit, so a reader that holds JSON numbers
        // as doubles does not round them.
        o.insert(QStringLiteral("totalmem"), QString::number(r.totalmem));
        o.insert(QStringLiteral("freemem"), QString::number(r.freemem));
        o.insert(QStringLiteral("score"), r.score);
        o.insert(QStringLiteral("speed"), r.speed);
        o.insert(QStringLiteral("accuracy"), r.accuracy);
        o.insert(QStringLiteral("starttime"), r.starttime);
        o.insert(QStringLiteral("endtime"), r.endtime);
        o.insert(QStringLiteral("interval"), r.endtime - r.starttime);
        o.insert(QStringLiteral("sum_n_tokens_prompt"), r.sum_n_tokens_prompt);
        o.insert(QStringLiteral("sum_n_tokens_instruct"), r.sum_n_tokens_instruct);
        o.insert(QStringLiteral("sum_n_tokens_output"), r.sum_n_tokens_output);
        o.insert(QStringLiteral("sum_n_tokens_total"), r.sum_n_tokens_total);
        o.insert(QStringLiteral("sum_t_eval_ms"), r.sum_t_eval_ms);
        o.insert(QStringLiteral("sum_t_p_eval_ms"), r.sum_t_p_eval_ms);
        o.insert(QStringLiteral("sum_t_predict_ms"), r.sum_t_predict_ms);
        o.insert(QStringLiteral("sum_t_total_ms"), r.sum_t_total_ms);
        o.insert(QStringLiteral("sum_t_load_ms"), r.sum_t_load_ms);
        // This average and the raw scores below go through gText, so they are rounded strings next
        // to sums inserted as they are.
        o.insert(QStringLiteral("avg_t_load_ms"), gText(r.avg_t_load_ms));
        o.insert(QStringLiteral("n_valid_questions"), r.n_valid_questions);
        o.insert(QStringLiteral("choice_sum_n_tokens_total"), r.choice_sum_n_tokens_total);
        o.insert(QStringLiteral("choice_sum_t_total_ms"), r.choice_sum_t_total_ms);
        o.insert(QStringLiteral("choice_sum_t_load_ms"), r.choice_sum_t_load_ms);
        o.insert(QStringLiteral("choice_raw_speed_score"), gText(r.choice_raw_speed_score));
        o.insert(QStringLiteral("overview_raw_speed_score"), gText(r.overview_raw_speed_score));
        o.insert(QStringLiteral("raw_speed_score"), gText(r.raw_speed_score));
        o.insert(QStringLiteral("raw_load_score"), gText(r.raw_load_score));
        // The array is stored as compact JSON text inside a string member, so a reader must parse
        // it a second time. With debug set, the same data is added as a real array.
        o.insert(QStringLiteral("questions"),
                 QString::fromUtf8(QJsonDocument(questions).toJson(QJsonDocument::Compact)));
        if (debug)
            o.insert(QStringLiteral("questions-stylish"), questions);
        o.insert(QStringLiteral("phases"), phasesToJson(r.phases));
        scores.append(o);
    }
    // Inserted after the loop because the document takes the array by value; entries appended
    // later would not reach it.
    document.insert(QStringLiteral("scores"), scores);
    document.insert(QStringLiteral("model"), int(model));
    document.insert(QStringLiteral("qver"), summary.qver);
    // Which kind of run this is: each question sampled from its own fixed seed (see
    // util/questionseed.h). Documents without the member came from runners that seeded
    // from the clock, so their answers, and the quality part of the score, were random.
    document.insert(QStringLiteral("seed"), QStringLiteral("question"));
    document.insert(QStringLiteral("score"), summary.score);
    document.insert(QStringLiteral("starttime"), summary.starttime);
    document.insert(QStringLiteral("endtime"), summary.endtime);
    document.insert(QStringLiteral("interval"), summary.endtime - summary.starttime);
    document.insert(QStringLiteral("nvidia_smi"), nvidiaSmi);
    return document;
}
