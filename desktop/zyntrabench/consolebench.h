// One zyntrabench run: optional warm-up pass, then the measured repetitions of the
// benchmark session, the progress line, the output, and storing and reporting the
// central repetition.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <optional>

#include "orchestration/benchsummary.h"
#include "services/gpupower.h"
#include "orchestration/noisefloor.h"
#include "services/runmetadata.h"
#include "zyntrabench/benchoptions.h"
#include "zyntrabench/progressline.h"

class BenchSession;

class ConsoleBench : public QObject {
    Q_OBJECT
public:
    // What finishing needs from outside the session: the machine description of the run
    // and the local database and reporter. Empty functions skip their step.
    struct Services {
        // The central repetition's document says which GPU back end computed, where it knows.
        std::function<QJsonObject(const QDateTime &start, const QDateTime &end, const QJsonObject &central)> metadata;
        // Writes the run (history when given) and, with queueReport, its sealed report in one
        // transaction; empty when done, else what to tell the user.
        std::function<QString(const std::optional<BenchSummary> &history, const QJsonObject &document, bool queueReport)>
            store;
        // Sends the queued report; calls done(sent) once the server answered or gave up.
        std::function<void(std::function<void(bool)> done)> report;
    };

    ConsoleBench(const BenchOptions &options, BenchSession &session, int questionCount, Services services,
                 QObject *parent = nullptr);

    void start();
    // After a stop signal has stopped the session: ends with the signal's status.
    void abort(int status);
    int exitCode() const { return m_exitCode; }

signals:
    void finished();

private:
    void startPass();
    void onQuestionEnded(DeviceType d, ComputePlat p, int qid);
    void onPassFinished();
    void finish();
    void end(int code);
    bool isWarmupPass() const { return m_options.warmup && m_pass == 0; }
    // The measured repetitions and the warm-up pass, if asked; with --until-ci the cap.
    int passCount() const
    {
        return (m_options.untilCi > 0 ? m_options.maxRepeat : m_options.repeat) + (m_options.warmup ? 1 : 0);
    }
    // With --until-ci: true once the intervals are narrow enough or a cap is reached, with
    // m_untilCi saying which.
    bool sureEnough();
    bool gpuIsNvidia(ComputePlat p) const;

    BenchOptions m_options;
    BenchSession &m_session;
    Services m_services;
    int m_questionCount;
    int m_pass = 0;
    int m_platforms = 0;
    int m_done = 0;
    QElapsedTimer m_clock;
    qint64 m_pausedMs = 0; // of m_clock's time, spent in pauses
    QDateTime m_startUtc;
    QList<QJsonObject> m_runs;
    QList<BenchSummary> m_summaries;
    // Package energy of the current pass per device: counters at its platform's start, joules at its end.
    QMap<DeviceType, QList<EnergyCounter>> m_energyStart;
    QMap<DeviceType, std::optional<double>> m_energyJoules;
    QMap<DeviceType, QString> m_energySource; // empty: the package counters
    GpuPowerSampler m_gpuPower;
    NoiseFloor m_noise;   // the machine's own noise, before, between and after the passes
    QJsonObject m_untilCi; // how --until-ci ended
    ProgressWriter m_progress{stderr};
    QTimer m_pause; // the idle wait before the next pass; stopped by a stop signal
    QSet<int> m_workloadsNotRunSaid; // platforms whose extended tests could not run, named once
    int m_exitCode = ExitNotScored;
    bool m_ended = false;
};
