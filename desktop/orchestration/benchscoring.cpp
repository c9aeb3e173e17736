// Scoring side of BenchSession: storing runner records, the scores, the result document.
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "orchestration/appenv.h"
#include "orchestration/benchhandoff.h"
#include "orchestration/benchsession.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/plat.h"
#include "util/log.h"

namespace {

// Toward zero into signed 32 bits; out-of-range values saturate instead of being undefined.
int truncate32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

QString gText(double v)
{
    return QString::asprintf("%g", v);
}

void insertAttribution(QJsonObject &o, const DeviceAttribution &a)
{
    o.insert(QStringLiteral("backend"), QString::fromStdString(a.backend));
    o.insert(QStringLiteral("device_name"), QString::fromStdString(a.device_name));
    o.insert(QStringLiteral("n_gpu_layers"), a.n_gpu_layers);
    o.insert(QStringLiteral("n_layers"), a.n_layers);
}

// 0 computed; 1 no result (not started, or no runner reported); 2 failed for failReason.
int deviceErrno(const DeviceResult &r, const BenchSession::QuestionMap &questions)
{
    if (!r.failReason.isEmpty())
        return 2;
    if (!r.started)
        return 1;
    for (const QuestionResult &q : questions)
        if (q.received)
            return 0;
    return 1;
}

QJsonArray questionArray(const BenchSession::QuestionMap &questions)
{
    QJsonArray list;
    for (const QuestionResult &q : questions) {
        QJsonObject o;
        o.insert(QStringLiteral("qid"), q.index);
        o.insert(QStringLiteral("qtype"), q.qtype);
        o.insert(QStringLiteral("bot_answer"), q.bot_answer);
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
        o.insert(QStringLiteral("errno"), q.received ? 0 : 1);
        o.insert(QStringLiteral("n_words_output"), q.n_words_output);
        o.insert(QStringLiteral("overview_cosine_similarity"), q.overview_cosine_similarity);
        o.insert(QStringLiteral("overview_deviation"), q.overview_deviation);
        o.insert(QStringLiteral("overview_raw_score"), q.overview_raw_score);
        if (q.attribution)
            insertAttribution(o, *q.attribution);
        list.append(o);
    }
    return list;
}

// False when a received question's runner did not put its layers on a GPU, or did not say.
bool computedOnGpu(const BenchSession::QuestionMap &questions)
{
    for (const QuestionResult &q : questions)
        if (q.received && !(q.attribution && q.attribution->onGpu()))
            return false;
    return true;
}

} // namespace

void BenchSession::listenTo(const IPCManager &receiver)
{
    connect(&receiver, &IPCManager::recordReceived, this, &BenchSession::notifyScore);
    connect(&receiver, &IPCManager::attributionReceived, this, &BenchSession::notifyAttribution);
}

void BenchSession::notifyAttribution(const DeviceAttribution &attribution)
{
    qDebug().nospace() << "[bench] plat " << attribution.plat << " computed by " << attribution.backend.c_str()
                       << " (" << attribution.device_name.c_str() << "), " << attribution.n_gpu_layers << "/"
                       << attribution.n_layers << " layers on the GPU";
    m_pendingAttribution = attribution;
}

void BenchSession::notifyScore(const ProgressRecord &record)
{
    const DeviceType d = isGpuPlatform(record.plat) ? DeviceType::GPU : DeviceType::CPU;
    auto map = m_questionResults.find(d);
    if (map == m_questionResults.end())
        return;
    auto it = map->find(record.qid);
    if (it == map->end())
        return;
    qDebug() << "notifyScore" << int(d) << record.qid;

    QuestionResult &q = *it;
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
    q.attribution = std::exchange(m_pendingAttribution, std::nullopt);
    if (q.attribution && q.attribution->plat != record.plat)
        q.attribution.reset();

    log_write_impl(true, __FILE__, __LINE__, "BenchHandler::notifyScore", "",
                   "qid:%d qtype:%d plat:%d n_tokens_prompt:%d n_tokens_instruct:%d n_tokens_output:%d "
                   "n_tokens_total:%d t_load_ms:%f t_predict_ms:%lf t_total_ms:%d n_words_output:%d \n",
                   q.index, q.qtype, int(q.plat), q.n_tokens_prompt, q.n_tokens_instruct, q.n_tokens_output,
                   q.n_tokens_total, q.t_load_ms, q.t_predict_ms, q.t_total_ms, q.n_words_output);
}

void BenchSession::computeScores()
{
    const QStringList cpuNames = m_handoff ? m_handoff->cpuNames() : QStringList();
    const QStringList gpuNames = m_handoff ? m_handoff->gpuNames() : QStringList();
    const QList<GpuInfo> gpus = m_catalog.gpus();
    int bestScore = 0;

    for (auto qm = m_questionResults.begin(); qm != m_questionResults.end(); ++qm) {
        const DeviceType d = qm.key();
        DeviceResult &r = m_deviceResults[d];
        r.devicetype = int(d);
        r.model = int(m_model);
        if (d == DeviceType::GPU) {
            if (!gpus.isEmpty()) {
                r.devicename = gpus.first().name;
                r.totalmem = gpus.first().total;
                r.freemem = qint64(gpus.first().free);
            }
        } else {
            r.totalmem = m_catalog.totalMemory();
            r.freemem = m_catalog.availableMemory();
            if (!cpuNames.isEmpty())
                r.devicename = cpuNames.first().trimmed();
        }

        int nChoice = 0;
        int nCorrect = 0;
        QList<double> overviewScores;
        QList<double> speeds;
        for (QuestionResult &q : *qm) {
            if (q.qtype == 0) {
                ++nChoice;
                r.choice_sum_n_tokens_total += q.n_tokens_total;
                r.choice_sum_t_total_ms += q.t_total_ms;
                r.choice_sum_t_load_ms = truncate32(r.choice_sum_t_load_ms + q.t_load_ms);
                if (q.correct)
                    ++nCorrect;
            } else {
                const double diff = double(q.t_total_ms) - q.t_load_ms;
                if (diff != 0)
                    q.overview_raw_score =
                        q.n_tokens_total / (diff / 1000) * (1 - q.overview_deviation) * q.overview_cosine_similarity;
                overviewScores.append(q.overview_raw_score);
            }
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
        if (nChoice > 0)
            r.accuracy = double(nCorrect) / nChoice;
        if (r.choice_sum_t_total_ms != r.choice_sum_t_load_ms)
            r.choice_raw_speed_score = r.choice_sum_n_tokens_total /
                                       ((double(r.choice_sum_t_total_ms) - r.choice_sum_t_load_ms) / 1000) * r.accuracy;
        if (!overviewScores.isEmpty()) {
            std::sort(overviewScores.begin(), overviewScores.end());
            double sum = 0;
            for (double s : overviewScores)
                sum += s;
            r.overview_raw_speed_score = sum / overviewScores.size();
        }
        r.raw_speed_score = (r.choice_raw_speed_score * 0.8 + r.overview_raw_speed_score * 0.2) * 8000;
        if (r.sum_t_load_ms != 0 && r.n_valid_questions != 0) {
            r.avg_t_load_ms = double(r.sum_t_load_ms) / r.n_valid_questions;
            r.raw_load_score = 1 / r.avg_t_load_ms * 1000 * 80000;
        }
        r.score = truncate32(r.raw_speed_score + r.raw_load_score);
        if (!speeds.isEmpty()) {
            double sum = 0;
            for (double s : speeds)
                sum += s;
            r.speed = truncate32(sum / speeds.size());
        }
        r.phases = computePhases(*qm);
        if (d == DeviceType::GPU && !computedOnGpu(*qm)) {
            // CPU figures under a GPU platform's name are no GPU score.
            r.failReason = QString::fromLatin1(kFailGpuNotUsed);
            r.score = 0;
            r.speed = 0;
            r.choice_raw_speed_score = r.overview_raw_speed_score = r.raw_speed_score = r.raw_load_score = 0;
        }
        if (r.score > bestScore) {
            bestScore = r.score;
            m_summary.bestDeviceType = d;
        }
    }

    m_summary.model = m_model;
    m_summary.deviceTypes = m_deviceTypes;
    m_summary.score = bestScore;
    m_summary.qver = m_benchThread.questionSetVersion();
    m_summary.deviceResults = m_deviceResults;
    m_summary.totalMemory = m_catalog.totalMemory();
    if (!cpuNames.isEmpty())
        m_summary.cpuName = cpuNames.first().trimmed();
    if (!gpus.isEmpty()) {
        m_summary.gpuName = gpus.first().name.trimmed();
        m_summary.gpuMemory = gpus.first().total;
    } else if (!gpuNames.isEmpty()) {
        m_summary.gpuName = gpuNames.first().trimmed();
    }
}

void BenchSession::buildResultDocument(QJsonObject &document) const
{
    const bool debug = appEnv().debugMode;
    QJsonArray scores;
    for (auto it = m_deviceResults.cbegin(); it != m_deviceResults.cend(); ++it) {
        const DeviceResult &r = it.value();
        const BenchSession::QuestionMap questionMap = m_questionResults.value(it.key());
        const QJsonArray questions = questionArray(questionMap);
        QJsonObject o;
        o.insert(QStringLiteral("errno"), deviceErrno(r, questionMap));
        if (!r.failReason.isEmpty())
            o.insert(QStringLiteral("reason"), r.failReason);
        for (const QuestionResult &q : questionMap) {
            if (q.attribution) {
                insertAttribution(o, *q.attribution);
                break;
            }
        }
        o.insert(QStringLiteral("devicename"), r.devicename);
        o.insert(QStringLiteral("devicetype"), r.devicetype);
        o.insert(QStringLiteral("platform"), platformName(r.platform));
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
        o.insert(QStringLiteral("avg_t_load_ms"), gText(r.avg_t_load_ms));
        o.insert(QStringLiteral("n_valid_questions"), r.n_valid_questions);
        o.insert(QStringLiteral("choice_sum_n_tokens_total"), r.choice_sum_n_tokens_total);
        o.insert(QStringLiteral("choice_sum_t_total_ms"), r.choice_sum_t_total_ms);
        o.insert(QStringLiteral("choice_sum_t_load_ms"), r.choice_sum_t_load_ms);
        o.insert(QStringLiteral("choice_raw_speed_score"), gText(r.choice_raw_speed_score));
        o.insert(QStringLiteral("overview_raw_speed_score"), gText(r.overview_raw_speed_score));
        o.insert(QStringLiteral("raw_speed_score"), gText(r.raw_speed_score));
        o.insert(QStringLiteral("raw_load_score"), gText(r.raw_load_score));
        o.insert(QStringLiteral("questions"),
                 QString::fromUtf8(QJsonDocument(questions).toJson(QJsonDocument::Compact)));
        if (debug)
            o.insert(QStringLiteral("questions-stylish"), questions);
        o.insert(QStringLiteral("phases"), phasesToJson(r.phases));
        scores.append(o);
    }
    document.insert(QStringLiteral("scores"), scores);
    document.insert(QStringLiteral("model"), int(m_model));
    document.insert(QStringLiteral("qver"), m_summary.qver);
    document.insert(QStringLiteral("score"), m_summary.score);
    document.insert(QStringLiteral("starttime"), m_summary.starttime);
    document.insert(QStringLiteral("endtime"), m_summary.endtime);
    document.insert(QStringLiteral("interval"), m_summary.endtime - m_summary.starttime);
    document.insert(QStringLiteral("nvidia_smi"), m_handoff ? m_handoff->nvidiaSmiOutput() : QString());
}
