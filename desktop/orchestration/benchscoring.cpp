// Scoring side of BenchSession: storing runner records, then applying the value functions
// of benchscore and resultdocument to them when the run ends.
#include <QDebug>
#include <utility>

#include "orchestration/benchhandoff.h"
#include "orchestration/benchscore.h"
#include "orchestration/benchsession.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/logcategories.h"
#include "orchestration/plat.h"
#include "orchestration/repetitions.h"
#include "orchestration/resultdocument.h"
#include "orchestration/workloadfigures.h"
#include "util/log.h"

// The connections carry no uniqueness flag, so calling this twice with one receiver would deliver
// each record twice and append each workload twice.
void BenchSession::listenTo(const IPCManager &receiver)
{
    connect(&receiver, &IPCManager::recordReceived, this, &BenchSession::notifyScore);
    connect(&receiver, &IPCManager::attributionReceived, this, &BenchSession::notifyAttribution);
    connect(&receiver, &IPCManager::workloadReceived, this, &BenchSession::notifyWorkload);
}

void BenchSession::notifyWorkload(const WorkloadFigures &figures)
{
    qCDebug(lcBench).nospace() << "[bench] plat " << figures.plat << " workload " << workload_name(figures.kind) << ", "
                               << figures.steps.size() << " steps";
    m_workloads.append(figures);
    m_benchThread.noteRecord();
}

void BenchSession::notifyAttribution(const DeviceAttribution &attribution)
{
    qCDebug(lcBench).nospace() << "[bench] plat " << attribution.plat << " computed by " << attribution.backend.c_str()
                               << " (" << attribution.device_name.c_str() << "), " << attribution.n_gpu_layers << "/"
                               << attribution.n_layers << " layers on the GPU";
    // One slot only: a second attribution before a record replaces the first. notifyScore takes it
    // out, and onQuestionStarted empties it when no record came.
    m_pendingAttribution = attribution;
    m_benchThread.noteRecord();
}

// Finds the question by the device class of record.plat and by record.qid. A record for a class or
// question this run does not have changes no result.
void BenchSession::notifyScore(const ProgressRecord &record)
{
    // Before the lookups, so the bench thread also hears of a record that matches no question.
    m_benchThread.noteRecord();
    const DeviceType d = isGpuPlatform(record.plat) ? DeviceType::GPU : DeviceType::CPU;
    auto map = m_questionResults.find(d);
    if (map == m_questionResults.end())
        return;
    auto it = map->find(record.qid);
    if (it == map->end())
        return;
    qCDebug(lcBench) << "notifyScore" << int(d) << record.qid;

    QuestionResult &q = *it;
    q = withRecord(q, record, d);
    // The exchange empties the slot, so one attribution cannot end up on two questions. It is then
    // dropped again if its platform is not the record's.
    q.attribution = std::exchange(m_pendingAttribution, std::nullopt);
    if (q.attribution && q.attribution->plat != record.plat)
        q.attribution.reset();

    log_write_impl(true, __FILE__, __LINE__, "BenchHandler::notifyScore", "",
                   "qid:%d qtype:%d plat:%d n_tokens_prompt:%d n_tokens_instruct:%d n_tokens_output:%d "
                   "n_tokens_total:%d t_load_ms:%f t_predict_ms:%lf t_total_ms:%d n_words_output:%d \n",
                   q.index, q.qtype, int(q.plat), q.n_tokens_prompt, q.n_tokens_instruct, q.n_tokens_output,
                   q.n_tokens_total, q.t_load_ms, q.t_predict_ms, q.t_total_ms, q.n_words_output);
}

// Goes from the questions to the devices to the summary, each step reading what the one before
// stored. The end time and the catalogue's GPU list must be current before the call.
void BenchSession::computeScores()
{
    MachineFacts machine;
    machine.gpus = m_catalog.gpus();
    machine.totalMemory = m_catalog.totalMemory();
    machine.availableMemory = m_catalog.availableMemory();
    if (m_handoff) {
        machine.cpuNames = m_handoff->cpuNames();
        machine.gpuNames = m_handoff->gpuNames();
    }
    // Raw scores are filled in first because scoreDevice expects the overview questions to carry
    // them already.
    for (auto qm = m_questionResults.begin(); qm != m_questionResults.end(); ++qm) {
        // The document reports each overview question's raw score.
        for (QuestionResult &q : *qm)
            if (q.qtype != 0)
                q.overview_raw_score = overviewRawScore(q);
        // The sums of the result passed in are continued, so it has to be the fresh one
        // rebuildQuestionMaps made for this pass.
        m_deviceResults[qm.key()] = scoreDevice(m_deviceResults.value(qm.key()), qm.key(), m_model, *qm, machine);
        // Of the whole start: a repetition after the first goes straight to the platform that ran.
        m_deviceResults[qm.key()].startFailures = m_startFailures.value(qm.key());
    }
    m_summary = summarise(m_summary, m_model, m_deviceTypes, m_deviceResults, m_benchThread.questionSetVersion(),
                          machine);
    // Set after summarise, whose return value replaces the whole summary.
    m_summary.workloads = workloadsJson(m_workloads);
    m_summary.workloadsNotRun = m_workloadsNotRun;
}

void BenchSession::buildResultDocument(QJsonObject &document) const
{
    QJsonObject built = resultDocument(m_summary, m_model, m_deviceResults, m_questionResults,
                                       m_handoff ? m_handoff->nvidiaSmiOutput() : QString(), m_debugMode);
    // A single pass has no spread to state, so the member is then absent. Of the final document
    // only this member is taken.
    if (m_passDocuments.size() > 1)
        built.insert(QStringLiteral("repetitions"),
                     finalDocument(m_passDocuments, QJsonObject()).value(QStringLiteral("repetitions")));
    if (m_identity.isValid())
        built.insert(QStringLiteral("model_identity"), m_identity.toJson());
    // Scored, the summary holds them (over the repetitions when there were several).
    const QJsonArray workloads = m_summary.workloads.isEmpty() ? workloadsJson(m_workloads) : m_summary.workloads;
    // Without workloads the member is left out instead of written as an empty array.
    if (!workloads.isEmpty())
        built.insert(QStringLiteral("workloads"), workloads);
    // Copied key by key: what the caller's document already holds under other keys stays, and
    // equal keys are overwritten.
    for (auto it = built.begin(); it != built.end(); ++it)
        document.insert(it.key(), it.value());
}
