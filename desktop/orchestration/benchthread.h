// Worker thread of one benchmark run: loads the question set once per program run,
// then starts the runner once per question and platform and reports progress.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

#include "orchestration/catalogtypes.h"
#include "orchestration/questionresult.h"
#include "orchestration/settings.h"
#include "orchestration/stoppablethread.h"

class NoiseFloor;
class plat;

class BenchThread : public StoppableThread {
    Q_OBJECT
public:
    BenchThread(plat &catalog, const Settings &settings, QObject *parent = nullptr);
    ~BenchThread() override;

    // Set by the owner only while the thread is not running.
    void setModel(LlmModel model) { m_model = model; }
    // The model file the runner loads, when it is not the catalogue's place for the model
    // (a file of the user's store or command line); empty: the catalogue's.
    void setModelPath(const QString &path) { m_modelPath = path; }
    void setDeviceTypes(const QList<DeviceType> &types) { m_deviceTypes = types; }
    // A copy of the catalogue's GPU list, which belongs to the owner's thread.
    void setGpus(const QList<GpuInfo> &gpus) { m_gpus = gpus; }
    // The receiving window's handle, passed to every runner as "-w".
    void setWindowHandle(uint32_t handle) { m_windowHandle = handle; }
    // The extended workloads each platform runs after its questions (or, with `only`,
    // instead of them); their figures never enter the score.
    void setWorkloads(const QStringList &names, bool only)
    {
        m_workloads = names;
        m_workloadsOnly = only;
    }
    // A run of repetitions times the machine's own noise on this thread, so that the loop
    // never stalls the window: before the first pass (pass 0) and after every pass. nullptr:
    // not measured.
    void setNoiseFloor(NoiseFloor *noise, int pass)
    {
        m_noise = noise;
        m_pass = pass;
    }
    // Probes the GPU platforms in order, passing over those given, for the next GPU platform
    // when a runner cannot start; without it no other GPU platform is tried.
    void setGpuFinder(std::function<QList<GpuInfo>(const QSet<ComputePlat> &)> finder) { m_gpuFinder = std::move(finder); }
    // A new start tries every platform again; repetitions within one start do not.
    void clearUnrunnable() { m_unrunnable.clear(); }
    // Called by the record receiver's owner for every record of a runner (any thread): a
    // runner that sent one has started.
    void noteRecord() { ++m_records; }
    // The GPU list the run ended with (a fallback platform's GPU after a runner could not
    // start); read only while the thread is not running.
    const QList<GpuInfo> &gpus() const { return m_gpus; }
    uint32_t windowHandle() const { return m_windowHandle; }
    LlmModel model() const { return m_model; }
    QList<DeviceType> deviceTypes() const { return m_deviceTypes; }

    // Filled by the first run's loader; read after sig_questionLoaded.
    const QList<QuestionResult> &questions() const { return m_questions; }
    QString questionSetVersion() const { return m_questionSetVersion; }

signals:
    void sig_platStart(DeviceType bt, ComputePlat plat);
    void sig_platEnd(DeviceType bt, ComputePlat plat);
    void sig_questionStart(DeviceType dt, ComputePlat plat, int qid);
    void sig_questionEnd(DeviceType dt, ComputePlat plat, int qid);
    void sig_workloadStart(DeviceType dt, ComputePlat plat, const QString &workload);
    void sig_questionLoaded();
    void sig_progressChanged(int);
    // The platform's runner could not be started, or ended before its first record (the
    // system's reason, e.g. "execvp: Permission denied" or the loader's line); its other
    // questions are not tried, and the next platform of the device class is, if any.
    void sig_runnerFailed(DeviceType dt, ComputePlat plat, const QString &reason);
    // A workload's runner could not start after the platform's questions had sent records
    // (the same kind of reason); the platform's other workloads are not tried.
    void sig_workloadsCannotRun(DeviceType dt, ComputePlat plat, const QString &reason);

protected:
    // After requestStop() the run ends within about one second.
    void work() override;

private:
    void loadQuestions();
    void runPlatforms();
    enum class PlatformEnd { Done, Stopped, CannotStart };
    // Platform `e`, the i-th of np, with nq questions and then its nw workloads.
    PlatformEnd runPlatform(const PlatformEntry &e, int i, int np, int nq, int nw);
    // The next platform of `type` after those that could not start, probing for a GPU.
    std::optional<PlatformEntry> nextPlatform(DeviceType type);
    // False, with the reason, when the runner could not start (see sig_runnerFailed).
    bool runQuestion(const QString &program, const QStringList &arguments, QString *failure);
    // One runner start: the options every start carries, with the start's own before and
    // after the model's; `what` names it in the log ("bench", "workload").
    bool startRunner(const QString &program, const char *what, const QStringList &before, const QStringList &after,
                     QString *failure);
    // The arguments that name the model for the runner, in the order its parsers need them.
    QStringList modelArguments(QStringList runnerOptions) const;

    plat &m_catalog;
    const Settings m_settings; // a copy: read on the worker thread
    LlmModel m_model = LlmModel::OrionStar;
    QString m_modelPath;
    uint32_t m_windowHandle = 0;
    QList<DeviceType> m_deviceTypes;
    QList<GpuInfo> m_gpus;
    QList<QuestionResult> m_questions;
    QString m_questionSetVersion;
    QStringList m_workloads;
    bool m_workloadsOnly = false;
    QString m_questionFile; // the file the questions were loaded from, handed to every runner
    NoiseFloor *m_noise = nullptr;
    int m_pass = 0;
    std::function<QList<GpuInfo>(const QSet<ComputePlat> &)> m_gpuFinder;
    QSet<ComputePlat> m_unrunnable; // platforms whose runner could not start in this start
    std::atomic<int> m_records{0};
};
