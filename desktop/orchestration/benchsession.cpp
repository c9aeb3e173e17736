/*
 * Drives a benchmark as a chain of thread endings handled on the session's own thread: start()
 * launches the hardware check, the end of the check launches the bench thread, and the end of that
 * thread scores, stores and reports. During a pass the loaded question list builds the per-device
 * maps, which the platform signals and runner records then fill. m_awaitingCheck and m_stopBench
 * decide whether a thread's end leads to the next stage. With repetitions the bench thread is
 * started again from its own finished handler, and the central pass's values are put back before
 * anything is stored.
 */
#include "orchestration/benchsession.h"

#include <QDateTime>
#include <QDebug>
#include <utility>

#include "orchestration/settings.h"
#include "orchestration/benchhandoff.h"
#include "orchestration/logcategories.h"
#include "orchestration/plat.h"
#include "orchestration/repetitions.h"
#include "orchestration/resultdocument.h"

namespace {
// Whole seconds of wall-clock time, so a stage shorter than a second can start and end on the same
// value.
qint64 nowSeconds()
{
    return QDateTime::currentDateTime().toSecsSinceEpoch();
}

} // namespace

BenchSummary historySummary(BenchSummary s)
{
    for (auto it = s.deviceResults.begin(); it != s.deviceResults.end();) {
        if (it->failReason.isEmpty()) {
            ++it;
            continue;
        }
        // The key has to be read before erase invalidates the iterator. erase returns the next
        // entry, which is why only the kept entries advance the loop themselves.
        s.deviceTypes.removeAll(it.key());
        it = s.deviceResults.erase(it);
    }
    return s;
}

BenchSession::BenchSession(plat &catalog, const Settings &settings, QObject *parent)
    : QObject(parent), m_catalog(catalog), m_debugMode(settings.debugMode), m_repeatSetting(settings.benchRepeat()),
      m_benchThread(catalog, settings), m_checkThread(settings.binDir())
{
    // Queued connections copy their arguments by meta type, so the types are registered before the
    // connects below.
    registerCatalogMetaTypes();
    qRegisterMetaType<BenchSummary>("BenchSummary");
    // Worker signals arrive queued on the thread of this object, in emission order.
    connect(&m_checkThread, &QThread::finished, this, &BenchSession::onCheckThreadFinished, Qt::QueuedConnection);
    connect(&m_benchThread, &QThread::started, this, &BenchSession::onBenchThreadStarted, Qt::QueuedConnection);
    connect(&m_benchThread, &QThread::finished, this, &BenchSession::onBenchThreadFinished, Qt::QueuedConnection);
    connect(&m_benchThread, &BenchThread::sig_platStart, this, &BenchSession::onPlatStarted, Qt::QueuedConnection);
    connect(&m_benchThread, &BenchThread::sig_platEnd, this, &BenchSession::onPlatEnd, Qt::QueuedConnection);
    connect(&m_benchThread, &BenchThread::sig_questionStart, this, &BenchSession::onQuestionStarted,
            Qt::QueuedConnection);
    connect(&m_benchThread, &BenchThread::sig_questionEnd, this, &BenchSession::onQuestionEnd, Qt::QueuedConnection);
    connect(&m_benchThread, &BenchThread::sig_questionLoaded, this, &BenchSession::onQuestionLoaded,
            Qt::QueuedConnection);
    connect(&m_benchThread, &BenchThread::sig_runnerFailed, this, &BenchSession::onRunnerFailed, Qt::QueuedConnection);
    connect(&m_benchThread, &BenchThread::sig_workloadsCannotRun, this, &BenchSession::onWorkloadsCannotRun,
            Qt::QueuedConnection);
    // Signal to signal: no handler here, but the queued hop still moves the emission to this
    // object's thread.
    connect(&m_benchThread, &BenchThread::sig_progressChanged, this, &BenchSession::sig_progressChanged,
            Qt::QueuedConnection);
    connect(&m_benchThread, &BenchThread::sig_workloadStart, this, &BenchSession::sig_workloadStarted,
            Qt::QueuedConnection);
    // Runs on the bench thread, while no check runs: the check waits for its own start.
    m_benchThread.setGpuFinder([this](const QSet<ComputePlat> &skip) { return m_checkThread.probeGpus(skip); });
}

// Both threads are asked to stop before either is waited for, so they wind down together. The
// waits are needed because Qt aborts the program when a running QThread is destroyed.
BenchSession::~BenchSession()
{
    m_checkThread.requestStop();
    m_benchThread.requestStop();
    m_checkThread.wait();
    m_benchThread.wait();
}

void BenchSession::runStartupCheck()
{
    m_checkThread.start(QThread::InheritPriority);
    m_checkThread.wait();
    // Set here too, because the queued finished handler runs only once control is back in the
    // event loop.
    m_catalog.setGpus(m_checkThread.gpus());
}

void BenchSession::start(LlmModel model, const QList<DeviceType> &types)
{
    if (isBusy()) {
        qCDebug(lcBench) << "[bench] start ignored: a check or run is in progress";
        return;
    }
    m_summary.reset();
    // Left set from an earlier stop, it would make onBenchThreadFinished report this run as
    // cancelled.
    m_stopBench = false;
    const int repeat = m_useRepeatSetting ? m_repeatSetting : 1;
    // A setting of 3 gives m_repeat 3 and no early end. The auto value gives the cap
    // kMaxBenchRepeat, with sureEnough deciding after each pass. With the setting unused there is
    // one pass.
    m_untilSure = repeat == kBenchRepeatAuto;
    m_repeat = m_untilSure ? kMaxBenchRepeat : repeat;
    m_passes.clear();
    m_passDocuments.clear();
    // The bench thread works with a raw pointer to this object, so it is replaced only here, after
    // isBusy has ruled out a running thread, and handed over anew before the next start.
    m_noise.reset();
    if (m_repeat > 1)
        m_noise = std::make_unique<NoiseFloor>();
    m_firstStart = 0;
    m_startFailures.clear();
    m_benchThread.clearUnrunnable();
    setRun(model, types);
    m_benchThread.setModel(model);
    m_benchThread.setDeviceTypes(types);
    m_benchThread.setWindowHandle(m_windowHandle);
    // Marks this check as one that leads to a run; onCheckThreadFinished clears it again.
    m_awaitingCheck = true;
    m_checkThread.start(QThread::InheritPriority);
}

// False while the NVIDIA tool is still being waited for, so a new start can come before
// onCollectThreadFinished.
bool BenchSession::isBusy() const
{
    return m_benchThread.isRunning() || m_checkThread.isRunning();
}

void BenchSession::requestStopBench()
{
    // Set before the thread is asked to stop, so the finished handler finds it and leaves before
    // scoring.
    m_stopBench = true;
    m_benchThread.requestStop();
}

void BenchSession::requestStopCheck()
{
    m_checkThread.requestStop();
}

void BenchSession::stopBenchmark()
{
    // A run ended this way is incomplete: it must not be scored, stored or reported.
    m_stopBench = true;
    m_benchThread.requestStop();
    m_benchThread.wait();
    m_benchThread.exit(0);
}

void BenchSession::stopAll()
{
    // A check that has just finished must not launch the run any more.
    m_awaitingCheck = false;
    // Requested before stopBenchmark blocks, so the check can wind down while the bench thread is
    // waited for.
    m_checkThread.requestStop();
    stopBenchmark();
    m_checkThread.wait();
}

// Has to come before the questions are loaded: rebuildQuestionMaps makes one map for each class in
// m_deviceTypes.
void BenchSession::setRun(LlmModel model, const QList<DeviceType> &types)
{
    m_model = model;
    m_deviceTypes = types;
}

void BenchSession::onCheckThreadFinished()
{
    // The start-up check and a stale finished of an earlier check trigger nothing.
    if (m_checkThread.isRunning())
        return;
    // The catalogue's GPU list is only ever written here, on its own thread.
    m_catalog.setGpus(m_checkThread.gpus());
    if (!m_awaitingCheck)
        return;
    m_awaitingCheck = false;
    if (m_checkThread.stopRequested()) {
        emit sig_checkCancelled();
        return;
    }
    // Asked after setGpus, so the catalogue already holds the list this check found.
    if (!m_catalog.hasRunnablePlatform(m_model, m_deviceTypes)) {
        emit sig_notRunnable();
        return;
    }
    emit sig_benchLaunched();
    m_benchThread.setGpus(m_catalog.gpus());
    // The second argument is the index of the pass, 0 for the first; finishPass hands over the
    // later ones. In a run of one pass the pointer is null.
    m_benchThread.setNoiseFloor(m_noise.get(), 0);
    m_benchThread.start(QThread::InheritPriority);
}

void BenchSession::onBenchThreadStarted()
{
    m_workloads.clear();
    m_workloadsNotRun.clear();
    m_summary.starttime = nowSeconds();
    // Runs once per pass, but m_passes is empty only in the first. With passes starting at 100,
    // 400 and 700 seconds, m_firstStart stays 100.
    if (m_passes.isEmpty())
        m_firstStart = m_summary.starttime;
    emit sig_benchmarkStarted();
}

// The order matters: a stopped run leaves before scoring, and scoring comes before the pass is
// kept. Each call ends in one cancelled or finished signal, unless finishPass has started another
// repetition.
void BenchSession::onBenchThreadFinished()
{
    if (m_stopBench) {
        emit sig_benchmarkCancelled();
        return;
    }
    m_summary.endtime = nowSeconds();
    // A platform that could not start may have handed the GPU class to the next one, whose
    // GPU the thread found.
    m_catalog.setGpus(m_benchThread.gpus());
    computeScores();

    // Nothing measured is no result: a zero score would pass for a slow machine.
    if (!receivedAnyRecord()) {
        qCDebug(lcBench) << "[bench] no runner record arrived: the run failed and is neither stored nor reported";
        emit sig_benchmarkFinished(m_summary);
        return;
    }
    // A stopped pass or one without records has returned above, so it ends the whole run and the
    // earlier passes are not stored either.
    if (m_repeat > 1 && !finishPass())
        return;
    // A zero score only keeps the run out of the history; it is still reported below.
    if (m_summary.score != 0) {
        if (m_handoff) {
            QJsonObject document;
            buildResultDocument(document);
            // The history keeps the noise so that a later comparison can weigh it; the
            // report does not carry it.
            if (!m_summary.noise.isEmpty()) {
                // toObject returns a copy, so the changed object has to be inserted again to take
                // effect.
                QJsonObject metadata = document.value(QStringLiteral("metadata")).toObject();
                metadata.insert(QStringLiteral("noise"), m_summary.noise);
                document.insert(QStringLiteral("metadata"), metadata);
            }
            m_handoff->storeHistory(historySummary(m_summary), document);
        }
        else
            qCDebug(lcBench) << "[bench] no local database registered: the run is not stored";
    } else {
        qCDebug(lcBench) << "platform error!";
    }

    // Looks at the GPU device alone: a run whose CPU scored while its CUDA device got 0 has a
    // non-zero summary score and still counts as failed here.
    const auto gpu = m_summary.deviceResults.constFind(DeviceType::GPU);
    const bool cudaFailed =
        gpu != m_summary.deviceResults.constEnd() && gpu->score == 0 && isCudaPlatform(ComputePlat(gpu->platform));
    if (cudaFailed && m_handoff) {
        // Built now: a run started before the tool has answered clears the maps, and
        // would be reported in place of this one.
        buildResultDocument(m_pendingReport);
        // When the collection starts, its callback sends the report and this method only announces
        // the end of the run.
        if (m_handoff->startCollect([this] { onCollectThreadFinished(); })) {
            emit sig_benchmarkFinished(m_summary);
            return;
        }
        // Emptied because onCollectThreadFinished takes a filled object as a report still to be
        // sent.
        m_pendingReport = QJsonObject();
    }
    reportResults();
    emit sig_benchmarkFinished(m_summary);
}

// Keeps each pass twice: as a document for the statistics and as values to restore if it turns out
// to be the central one.
bool BenchSession::finishPass()
{
    QJsonObject pass = resultDocument(m_summary, m_model, m_deviceResults, m_questionResults, QString(),
                                      m_debugMode);
    if (!m_summary.workloads.isEmpty())
        pass.insert(QStringLiteral("workloads"), m_summary.workloads);
    m_passDocuments.append(pass);
    // Appended together with the document, so both lists share their indexes; centralRun's index
    // into the documents is used on m_passes.
    m_passes.append(Pass{m_summary, m_deviceResults, m_questionResults});
    // With m_repeat 3, passes 1 and 2 each start another and the third falls through to the
    // evaluation.
    if (m_passes.size() < m_repeat && !sureEnough()) {
        qCDebug(lcBench).nospace() << "[bench] repetition " << m_passes.size() << " of " << m_repeat << " done";
        m_benchThread.setNoiseFloor(m_noise.get(), int(m_passes.size()));
        // Started directly, without a new hardware check. The caller must return at once, since
        // the next pass will rebuild the maps.
        m_benchThread.start(QThread::InheritPriority);
        return false;
    }
    const Pass &central = m_passes.at(centralRun(m_passDocuments));
    // Replaces the whole summary, so the members that cover all repetitions are written after it.
    m_summary = central.summary;
    m_deviceResults = central.devices;
    m_questionResults = central.questions;
    const QJsonObject final = finalDocument(m_passDocuments, QJsonObject());
    m_summary.repetitions = final.value(QStringLiteral("repetitions")).toObject();
    // The workloads of every repetition, not the central one's alone.
    m_summary.workloads = final.value(QStringLiteral("workloads")).toArray();
    if (m_noise && m_noise->measurements() > 0) {
        m_summary.noise = m_noise->toJson();
        // Stated where it is above what the figures are held to, as the console does.
        const double target = m_untilSure ? kAutoRepeatTarget : kNoiseTarget;
        // With auto the limit is 0.05: a variation of 0.07 adds the text, one of 0.04 does not.
        if (m_noise->loopCv() > target)
            m_summary.noise.insert(QStringLiteral("floor"), noiseFloorText(m_noise->loopCv()));
    }
    // The run took all its repetitions.
    m_summary.starttime = m_firstStart;
    m_summary.endtime = nowSeconds();
    return true;
}

bool BenchSession::sureEnough() const
{
    // Below the minimum number of passes the time cap is not looked at either.
    if (!m_untilSure || m_passes.size() < kUntilCiMinimum)
        return false;
    const UntilCiCheck check = untilCiCheck(m_passDocuments, kAutoRepeatTarget);
    // A first start at 1000 makes the time up from 4600 on. It is tested only between passes, so a
    // run can last longer than the cap.
    const bool timeUp = nowSeconds() - m_firstStart >= kAutoRepeatSeconds;
    if (check.reached || timeUp)
        qCDebug(lcBench).noquote() << "[bench] repeat auto: stopped after" << m_passes.size() << "repetitions:"
                                   << (check.reached ? QStringLiteral("every figure within the target")
                                                     : QStringLiteral("time cap; not within the target: ") +
                                                           check.notReached.join(QStringLiteral(", ")));
    return check.reached || timeUp;
}

bool BenchSession::receivedAnyRecord() const
{
    for (const QuestionMap &questions : m_questionResults)
        for (const QuestionResult &q : questions)
            if (q.received)
                return true;
    return false;
}

void BenchSession::onCollectThreadFinished()
{
    if (m_pendingReport.isEmpty()) {
        reportResults();
        return;
    }
    // Taken out before it is sent, which leaves the member empty for the next failed CUDA run.
    QJsonObject document = std::exchange(m_pendingReport, QJsonObject());
    // The document was built before the tool had answered, so its output is written in now.
    document.insert(QStringLiteral("nvidia_smi"), m_handoff ? m_handoff->nvidiaSmiOutput() : QString());
    if (m_handoff)
        m_handoff->reportResults(document);
    else
        qCDebug(lcBench) << "[bench] no reporter registered: the run is not reported";
}

void BenchSession::reportResults()
{
    QJsonObject document;
    buildResultDocument(document);
    if (document.isEmpty())
        return;
    if (m_handoff)
        m_handoff->reportResults(document);
    else
        qCDebug(lcBench) << "[bench] no reporter registered: the run is not reported";
}

void BenchSession::onQuestionLoaded()
{
    rebuildQuestionMaps(m_benchThread.questions());
}

// Drops the results of the pass before, which finishPass must have kept by then. Each device class
// gets its own copy of the questions, so a GPU record leaves the CPU's map alone. Of two questions
// with one index the later stays.
void BenchSession::rebuildQuestionMaps(const QList<QuestionResult> &questions)
{
    m_deviceResults.clear();
    m_questionResults.clear();
    QuestionMap map;
    for (const QuestionResult &q : questions)
        map.insert(q.index, q);
    for (DeviceType d : m_deviceTypes) {
        m_questionResults.insert(d, map);
        if (!m_deviceResults.contains(d))
            m_deviceResults.insert(d, DeviceResult());
    }
}

// Several platforms may be tried for one device class. Each start overwrites platform and start
// time, so the result names the last one started.
void BenchSession::onPlatStarted(DeviceType bt, ComputePlat p)
{
    auto it = m_deviceResults.find(bt);
    if (it != m_deviceResults.end()) {
        it->starttime = nowSeconds();
        it->platform = int(p);
        // Only a start failure is cleared below; a fail reason of another kind stays.
        it->started = true;
        // The platform before could not start; this one is tried in its place.
        if (it->failReason == QLatin1String(kFailRunnerStart)) {
            it->failReason.clear();
            it->failDetail.clear();
        }
    }
    emit sig_platStarted(bt, p);
}

// Records the failure twice: failReason holds until another platform of the class starts,
// m_startFailures for the whole start. If the first GPU platform fails and the second starts,
// failReason is empty again and the list has one entry.
void BenchSession::onRunnerFailed(DeviceType bt, ComputePlat p, const QString &reason)
{
    auto it = m_deviceResults.find(bt);
    if (it != m_deviceResults.end()) {
        it->failReason = QString::fromLatin1(kFailRunnerStart);
        it->failDetail = reason;
    }
    m_startFailures[bt].append(PlatformStartFailure{int(p), reason});
    emit sig_runnerFailed(bt, p, reason);
}

void BenchSession::onWorkloadsCannotRun(DeviceType bt, ComputePlat p, const QString &reason)
{
    // Not a start failure: the platform started and its questions ran, so neither the
    // device's result nor its start_failures change.
    m_workloadsNotRun.append(WorkloadsNotRun{bt, int(p), reason});
    emit sig_workloadsCannotRun(bt, p, reason);
}

void BenchSession::onPlatEnd(DeviceType bt, ComputePlat p)
{
    auto it = m_deviceResults.find(bt);
    if (it != m_deviceResults.end())
        it->endtime = nowSeconds();
    emit sig_platEnded(bt, p);
}

void BenchSession::onQuestionStarted(DeviceType bt, ComputePlat p, int qid)
{
    // An attribution whose record never came belongs to an earlier runner.
    m_pendingAttribution.reset();
    auto it = m_questionResults.find(bt);
    if (it != m_questionResults.end()) {
        auto q = it->find(qid);
        // Set ahead of the record, so the question names its platform even if no record arrives.
        if (q != it->end())
            q->plat = p;
    }
    emit sig_questionStarted(bt, p, qid);
}

// Only forwards: the question's figures come in through notifyScore.
void BenchSession::onQuestionEnd(DeviceType bt, ComputePlat p, int qid)
{
    emit sig_questionEnded(bt, p, qid);
}
