// The data side of one benchmark: hardware check, bench thread, the per-device
// results the runner records fill, scoring, the result document and the end-of-run
// hand-offs. Draws nothing; the shell's BenchHandler drives its pages from the
// signals below, and zyntrabench uses it without a window.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <memory>
#include <optional>

#include "orchestration/benchsummary.h"
#include "orchestration/benchthread.h"
#include "orchestration/catalogtypes.h"
#include "orchestration/checkthread.h"
#include "orchestration/deviceresult.h"
#include "orchestration/modelidentity.h"
#include "orchestration/noisefloor.h"
#include "orchestration/questionresult.h"
#include "record/deviceattribution.h"
#include "record/progressrecord.h"
#include "record/workloadrecord.h"

class BenchHandoff;
class plat;
struct Settings;

// The summary as history keeps it: a device result that failed for a stated reason is
// shown and reported, never stored.
BenchSummary historySummary(BenchSummary summary);

class IPCManager;

class BenchSession : public QObject {
    Q_OBJECT
public:
    using QuestionMap = QMap<int, QuestionResult>;

    BenchSession(plat &catalog, const Settings &settings, QObject *parent = nullptr);
    ~BenchSession() override;

    // Runs the hardware check and waits for it; triggers no signal of this class.
    void runStartupCheck();
    // Resets the summary, then runs the hardware check; when the model is runnable on
    // the chosen devices the bench thread follows (sig_benchLaunched). Types GPU
    // before CPU.
    void start(LlmModel model, const QList<DeviceType> &types);
    bool isBusy() const;
    // The bench page's stop: the run ends after the current runner has been ended.
    void requestStopBench();
    // The check page's stop: the check ends after the current probe.
    void requestStopCheck();
    // For quitting during a run: stop, wait without limit, exit the thread.
    void stopBenchmark();
    // For a shutdown: stops the check and the run and waits for both, so their child
    // processes are gone; nothing of the run is scored, stored or reported.
    void stopAll();

    // Takes the records and attributions of this receiver (its signals, direct).
    void listenTo(const IPCManager &receiver);
    // Where a runner's layers went; kept for the record of the same platform that follows.
    void notifyAttribution(const DeviceAttribution &attribution);
    // A type-1 record from the receiver; stores one question result.
    void notifyScore(const ProgressRecord &record);
    // An extended workload's figures: kept for the document, never scored.
    void notifyWorkload(const WorkloadFigures &figures);
    // The workloads every platform runs after (with `only`, instead of) the questions.
    void setWorkloads(const QStringList &names, bool only)
    {
        m_workloadNames = names;
        m_benchThread.setWorkloads(names, only);
    }
    const QStringList &workloadNames() const { return m_workloadNames; }
    bool receivedAnyWorkload() const { return !m_workloads.isEmpty(); }
    void computeScores();
    // Whether any runner record reached this run; a finished run without one failed.
    bool receivedAnyRecord() const;
    void buildResultDocument(QJsonObject &document) const;
    // Builds the document and hands it to the reporter of the hand-off.
    void reportResults();

    // The desktop's "[bench] repeat" setting, read at each start: the set runs that many
    // times per device, and the central repetition is scored, stored and reported with
    // the spread of all. zyntrabench repeats by itself and leaves this off.
    void useRepeatSetting(bool on) { m_useRepeatSetting = on; }
    int repeatCount() const { return m_repeat; }

    // Non-owning; nullptr means no database or reporter (logged at the end of a run).
    void setHandoff(BenchHandoff *handoff) { m_handoff = handoff; }
    // The window whose receiver takes the runners' records; a parameter of every run.
    void setWindowHandle(uint32_t handle) { m_windowHandle = handle; }
    BenchHandoff *handoff() const { return m_handoff; }

    // Rebuilds the per-device question maps from a question list (what
    // onQuestionLoaded does with the bench thread's list).
    void rebuildQuestionMaps(const QList<QuestionResult> &questions);
    // Sets model and device classes of the run without starting anything.
    void setRun(LlmModel model, const QList<DeviceType> &types);

    // The file the run measures, by digest and header; documents carry it as
    // "model_identity" once it is set (a run of a custom model always has it).
    // The runner loads the identity's file.
    void setModelIdentity(const ModelIdentity &identity)
    {
        m_identity = identity;
        m_benchThread.setModelPath(identity.path);
    }
    const ModelIdentity &modelIdentity() const { return m_identity; }

    plat &catalog() const { return m_catalog; }
    LlmModel model() const { return m_model; }
    QList<DeviceType> deviceTypes() const { return m_deviceTypes; }
    const BenchSummary &summary() const { return m_summary; }
    const QMap<DeviceType, DeviceResult> &deviceResults() const { return m_deviceResults; }
    const QMap<DeviceType, QuestionMap> &questionResults() const { return m_questionResults; }
    bool stopBench() const { return m_stopBench; }

    CheckThread &checkThread() { return m_checkThread; }
    BenchThread &benchThread() { return m_benchThread; }

signals:
    // Check of a start(): stopped by the user, not runnable (not enough memory), or
    // passed and the bench thread is being started.
    void sig_checkCancelled();
    void sig_notRunnable();
    void sig_benchLaunched();
    // Bench thread running / platform / question / progress, forwarded for the pages.
    void sig_benchmarkStarted();
    void sig_platStarted(DeviceType bt, ComputePlat plat);
    void sig_platEnded(DeviceType bt, ComputePlat plat);
    void sig_questionStarted(DeviceType bt, ComputePlat plat, int qid);
    void sig_questionEnded(DeviceType bt, ComputePlat plat, int qid);
    void sig_progressChanged(int percent);
    // An extended workload began on the platform (after its questions).
    void sig_workloadStarted(DeviceType bt, ComputePlat plat, const QString &workload);
    // A platform's runner could not be started; the run goes on with the next platform.
    void sig_runnerFailed(DeviceType bt, ComputePlat plat, const QString &reason);
    // The extended tests could not run on a platform whose questions ran; its result stands.
    void sig_workloadsCannotRun(DeviceType bt, ComputePlat plat, const QString &reason);
    // End of the run: scored (summary() complete; failed when !receivedAnyRecord()) or
    // stopped by the user.
    void sig_benchmarkFinished(const BenchSummary &summary);
    void sig_benchmarkCancelled();

public slots:
    void onCheckThreadFinished();
    void onBenchThreadStarted();
    void onBenchThreadFinished();
    void onCollectThreadFinished();
    void onQuestionLoaded();
    void onPlatStarted(DeviceType bt, ComputePlat plat);
    void onPlatEnd(DeviceType bt, ComputePlat plat);
    void onRunnerFailed(DeviceType bt, ComputePlat plat, const QString &reason);
    void onWorkloadsCannotRun(DeviceType bt, ComputePlat plat, const QString &reason);
    void onQuestionStarted(DeviceType bt, ComputePlat plat, int qid);
    void onQuestionEnd(DeviceType bt, ComputePlat plat, int qid);

private:
    plat &m_catalog;
    const bool m_debugMode;     // the result document carries the debug members
    const int m_repeatSetting;  // [bench] repeat
    uint32_t m_windowHandle = 0;
    BenchThread m_benchThread;
    QList<WorkloadFigures> m_workloads; // of the current pass, as they arrived
    QList<WorkloadsNotRun> m_workloadsNotRun; // of the current pass
    QStringList m_workloadNames;        // the workloads each platform runs
    CheckThread m_checkThread;
    BenchHandoff *m_handoff = nullptr;
    bool m_stopBench = false;
    bool m_awaitingCheck = false;
    LlmModel m_model = LlmModel::OrionStar;
    QList<DeviceType> m_deviceTypes;
    ModelIdentity m_identity;
    BenchSummary m_summary;
    QMap<DeviceType, DeviceResult> m_deviceResults;
    QMap<DeviceType, QuestionMap> m_questionResults;

    // One finished repetition, kept until the last one picks the central.
    struct Pass {
        BenchSummary summary;
        QMap<DeviceType, DeviceResult> devices;
        QMap<DeviceType, QuestionMap> questions;
    };
    // False when it started the next repetition; true when the run is complete, with the
    // central repetition's values in place.
    bool finishPass();
    // "auto" repetitions: every figure's 95 % interval within kAutoRepeatTarget of its
    // median, or an hour gone.
    bool sureEnough() const;
    static constexpr double kAutoRepeatTarget = 0.05;
    static constexpr qint64 kAutoRepeatSeconds = 3600;
    bool m_useRepeatSetting = false;
    int m_repeat = 1;        // with "auto" the cap
    bool m_untilSure = false; // "auto": stop once every figure's interval is narrow enough
    QList<Pass> m_passes;
    QList<QJsonObject> m_passDocuments;
    std::unique_ptr<NoiseFloor> m_noise; // a run of repetitions only
    qint64 m_firstStart = 0;
    std::optional<DeviceAttribution> m_pendingAttribution;
    // Platforms whose runner could not start, per device class, over the whole start.
    QMap<DeviceType, QList<PlatformStartFailure>> m_startFailures;
    // The document of a failed CUDA run, waiting for the NVIDIA tool's output.
    QJsonObject m_pendingReport;
};
