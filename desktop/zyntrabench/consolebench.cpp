/*
 * Runs benchmark passes one after another on a BenchSession, driven by the session's signals and a
 * single pause timer. start() launches the first pass; onPassFinished() keeps the document and
 * summary of a measured pass, then either arms the timer for the next one or calls finish(), which
 * writes, stores and reports. The run ends through end(), whose first call fixes the exit code.
 * m_pass counts completed passes and m_done completed questions, warm-up included. Progress and
 * messages go to stderr, which leaves stdout to the result.
 */
#include "zyntrabench/consolebench.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

#include "zyntrabench/benchoutput.h"
#include "orchestration/benchsession.h"
#include "orchestration/plat.h"
#include "orchestration/wholefile.h"
#include "orchestration/runnerstart.h"

namespace {

const char *deviceName(DeviceType d)
{
    return d == DeviceType::GPU ? "GPU" : "CPU";
}

// Decides whether a run is worth reporting: one device with a question behind it is enough, even
// when its score is zero. The history asks for more, a summary score above zero.
bool anyRecordArrived(const BenchSummary &summary)
{
    for (const DeviceResult &r : summary.deviceResults)
        if (r.phases.n_questions > 0)
            return true;
    return false;
}

// Names every device result that failed on standard error; true when there was one.
bool reportFailures(const QJsonObject &document)
{
    bool failed = false;
    for (const QJsonValue &v : document.value(QStringLiteral("scores")).toArray()) {
        const QJsonObject o = v.toObject();
        // A missing errno reads as 0 here and so counts as success.
        const int code = o.value(QStringLiteral("errno")).toInt();
        if (code == 0)
            continue;
        failed = true;
        const QString device = o.value(QStringLiteral("devicetype")).toInt() == int(DeviceType::GPU) ? "GPU" : "CPU";
        // The general text stands unless one of the two known reasons below replaces it. For a
        // failed start the last entry of start_failures is quoted, so the message names the most
        // recent attempt.
        QString text = QStringLiteral("no result arrived (the runner could not start or sent nothing)");
        const QJsonArray startFailures = o.value(QStringLiteral("start_failures")).toArray();
        if (o.value(QStringLiteral("reason")).toString() == QLatin1String(kFailRunnerStart) && !startFailures.isEmpty())
            text = QStringLiteral("no result arrived (the runner could not start: %1)")
                       .arg(runnerStartText(startFailures.last().toObject().value(QStringLiteral("reason")).toString()));
        if (o.value(QStringLiteral("reason")).toString() == QLatin1String(kFailGpuNotUsed))
            text = QStringLiteral("The GPU did not take part in the computation (computed by %1: %2, %3/%4 layers on a GPU)")
                       .arg(o.value(QStringLiteral("backend")).toString(QStringLiteral("unknown")),
                            o.value(QStringLiteral("device_name")).toString(QStringLiteral("unknown")))
                       .arg(o.value(QStringLiteral("n_gpu_layers")).toInt())
                       .arg(o.value(QStringLiteral("n_layers")).toInt());
        std::fprintf(stderr, "zyntrabench: %s result failed on %s: %s (errno %d)\n", qPrintable(device),
                     qPrintable(o.value(QStringLiteral("platform")).toString()), qPrintable(text), code);
    }
    return failed;
}

} // namespace

ConsoleBench::ConsoleBench(const BenchOptions &options, BenchSession &session, int questionCount, Services services,
                           QObject *parent)
    : QObject(parent), m_options(options), m_session(session), m_services(std::move(services)),
      m_questionCount(questionCount)
{
    // Without single shot the timer would fire again after each interval and start a further pass
    // in the middle of the running one.
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &ConsoleBench::startPass);
    connect(&m_session, &BenchSession::sig_notRunnable, this, [this] {
        m_progress.finish();
        std::fprintf(stderr, "zyntrabench: no runnable platform for %s on the chosen devices\n",
                     qPrintable(m_session.catalog().modelInfo(m_options.model).fileName));
        end(ExitNotRunnable);
    });
    connect(&m_session, &BenchSession::sig_checkCancelled, this, [this] { end(ExitStopped); });
    // The count is taken again at each launch and serves only the progress total; until the first
    // launch it is 0, which onQuestionEnded() raises to 1.
    connect(&m_session, &BenchSession::sig_benchLaunched, this, [this] {
        m_platforms = int(m_session.catalog().runnablePlatforms(m_options.model, m_options.types).size());
    });
    connect(&m_session, &BenchSession::sig_platEnded, this, [this](DeviceType d, ComputePlat p) {
        // The package counters give the first figure, as the difference between platform start and
        // now. Removing the source as well keeps a label from an earlier pass off a figure that
        // came from the counters.
        m_energyJoules[d] = joulesBetween(m_energyStart.value(d), readEnergyCounters());
        m_energySource.remove(d);
        if (d != DeviceType::GPU || !m_gpuPower.isRunning())
            return;
        // The sampler is stopped before the vendor is asked, so it does not run on into the next
        // platform. Its board reading replaces the package joules only if it delivered a value and
        // the computing GPU was an NVIDIA one.
        const std::optional<double> board = m_gpuPower.stop();
        if (board && gpuIsNvidia(p)) {
            m_energyJoules[d] = board;
            m_energySource[d] = QStringLiteral("nvidia-smi power.draw (board of GPU 0)");
        }
    });
    connect(&m_session, &BenchSession::sig_platStarted, this, [this](DeviceType d, ComputePlat p) {
        m_energyStart[d] = readEnergyCounters();
        // Dropping the device's old joules means that a platform which starts but does not end
        // leaves no figure from an earlier pass for onPassFinished() to pick up.
        m_energyJoules.remove(d);
        if (d == DeviceType::GPU)
            m_gpuPower.start(); // false without nvidia-smi: then the package counters stand
        if (!m_options.verbose)
            return;
        m_progress.finish();
        std::fprintf(stderr, "zyntrabench: %s on %s%s\n", deviceName(d), qPrintable(platformName(p)),
                     isWarmupPass() ? " (warm-up)" : "");
    });
    connect(&m_session, &BenchSession::sig_runnerFailed, this, [this](DeviceType d, ComputePlat p, const QString &reason) {
        m_progress.finish();
        // When runnerStartText() hands the reason back unchanged, the suffix stays empty, since
        // the raw reason would otherwise be printed twice.
        const QString text = runnerStartText(reason);
        std::fprintf(stderr, "zyntrabench: %s runner on %s could not start: %s%s\n", deviceName(d),
                     qPrintable(platformName(p)), qPrintable(text),
                     text == reason ? "" : qPrintable(QStringLiteral(" (%1)").arg(reason)));
    });
    // The platform's score stands; only its extended tests are lost, the same way in every
    // repetition, so the reason is given once.
    connect(&m_session, &BenchSession::sig_workloadsCannotRun, this, [this](DeviceType, ComputePlat p, const QString &reason) {
        // Keyed by the platform without the device, so a second device on the same platform adds
        // no line of its own.
        if (m_workloadsNotRunSaid.contains(int(p)))
            return;
        m_workloadsNotRunSaid.insert(int(p));
        m_progress.finish();
        std::fprintf(stderr, "zyntrabench: the extended tests could not run on %s: %s\n", qPrintable(platformName(p)),
                     qPrintable(reason));
    });
    connect(&m_session, &BenchSession::sig_questionEnded, this, &ConsoleBench::onQuestionEnded);
    connect(&m_session, &BenchSession::sig_benchmarkCancelled, this, [this] {
        m_progress.finish();
        std::fprintf(stderr, "zyntrabench: stopped\n");
        end(ExitStopped);
    });
    connect(&m_session, &BenchSession::sig_benchmarkFinished, this, &ConsoleBench::onPassFinished);
}

bool ConsoleBench::gpuIsNvidia(ComputePlat p) const
{
    // nvidia-smi's GPU 0 is the one that computed only on the CUDA platforms, or when the
    // runner named an NVIDIA device as the one holding its layers.
    if (isCudaPlatform(p))
        return true;
    // The first question whose layers were on a GPU settles the answer; later ones are not looked
    // at. With no such question the answer is no and the package counters stand.
    for (const QuestionResult &q : m_session.questionResults().value(DeviceType::GPU))
        if (q.attribution && q.attribution->onGpu())
            return QString::fromStdString(q.attribution->device_name).contains(QLatin1String("NVIDIA"), Qt::CaseInsensitive);
    return false;
}

// The clock starts before the first noise measurement, so that time counts towards --max-time and
// towards the rate behind the remaining time.
void ConsoleBench::start()
{
    m_startUtc = QDateTime::currentDateTimeUtc();
    m_clock.start();
    m_noise.measure(QStringLiteral("before the first run"));
    startPass();
}

void ConsoleBench::abort(int status)
{
    // Stopped even if the run has already ended, because a pending timeout would otherwise start
    // another pass. If the session's own cancel signal got to end() first, its exit code stands
    // and the message is not printed twice.
    m_pause.stop();
    if (m_ended)
        return;
    m_progress.finish();
    std::fprintf(stderr, "zyntrabench: stopped\n");
    end(status);
}

void ConsoleBench::startPass()
{
    // start() has already measured the noise ahead of the first pass. From then on m_pass is the
    // number of passes done, so with one done the label reads "before run 2", a warm-up counting
    // as run 1.
    if (m_pass > 0)
        m_noise.measure(QStringLiteral("before run %1").arg(m_pass + 1));
    m_session.start(m_options.model, m_options.types);
}

// Expects m_pass to include the pass just finished. It is asked between passes, so --max-time does
// not cut a running pass short; the run may overshoot it by the rest of that pass.
bool ConsoleBench::sureEnough()
{
    if (m_options.untilCi <= 0)
        return false;
    const int measured = int(m_runs.size());
    const UntilCiCheck check = untilCiCheck(m_runs, m_options.untilCi / 100);
    const bool timeUp = m_clock.elapsed() / 1000 >= m_options.maxSeconds;
    // passCount() includes the warm-up, as m_pass does: with a cap of 10 and a warm-up both reach
    // 11 after ten measured passes.
    const bool capped = m_pass >= passCount();
    if (!check.reached && !timeUp && !capped)
        return false;
    // Several conditions can hold at once. The target wins over the caps, and the repeat cap over
    // the time cap; the message below follows the same order.
    const QString stoppedBy = check.reached ? QStringLiteral("target")
                              : capped      ? QStringLiteral("max-repeat")
                                            : QStringLiteral("max-time");
    // Kept for finish(), which puts it into the metadata. If it stays empty, no until_ci entry is
    // written.
    m_untilCi = QJsonObject{{QStringLiteral("target_percent"), m_options.untilCi},
                            {QStringLiteral("runs"), measured},
                            {QStringLiteral("reached"), check.reached},
                            {QStringLiteral("stopped_by"), stoppedBy},
                            {QStringLiteral("not_reached"), QJsonArray::fromStringList(check.notReached)}};
    m_progress.finish();
    if (check.reached)
        std::fprintf(stderr, "zyntrabench: every figure's 95 %% interval is within %g %% of its median after %d runs\n",
                     m_options.untilCi, measured);
    else
        std::fprintf(stderr, "zyntrabench: stopped at the %s after %d runs; not within %g %%: %s\n",
                     capped ? "cap of --max-repeat" : "time cap of --max-time", measured, m_options.untilCi,
                     qPrintable(check.notReached.join(QStringLiteral(", "))));
    return true;
}

void ConsoleBench::onQuestionEnded(DeviceType d, ComputePlat p, int qid)
{
    ++m_done;
    const int passes = passCount();
    // An estimate: 3 passes on 2 platforms with 10 questions make 60. Should more questions end
    // than that, the total grows with m_done, so the remainder below does not turn negative.
    const int total = qMax(m_done, passes * qMax(1, m_platforms) * m_questionCount);
    const QuestionResult q = m_session.questionResults().value(d).value(qid);
    // Tokens per second from a time in milliseconds: 128 tokens in 4000 ms give 32. Without a
    // received result or a measured time it is 0, which also avoids dividing by zero.
    const double tps = q.received && q.t_eval_ms > 0 ? q.n_eval / (q.t_eval_ms / 1000) : 0;
    // Pauses are no work: the rate comes from the time spent running, and the pauses still
    // to come are added whole.
    const qint64 pausesLeft = qMax(0, passes - 1 - m_pass);
    // For 3 passes of 40 questions with 60 s pauses, 60 done after 300 s: 240 s of work times 60
    // left over 60 done is 240 s, plus one pause still to come, 300 s. Multiplying before dividing
    // keeps the precision of the integer arithmetic.
    const qint64 eta = (m_clock.elapsed() - m_pausedMs) * (total - m_done) / qMax(1, m_done) / 1000 +
                       pausesLeft * m_options.pauseSeconds;
    const QString device = computedByLabel(QLatin1String(deviceName(d)), d == DeviceType::GPU, q.attribution);
    m_progress.show(progressLine(m_done, total, device, platformName(p), tps, eta));
}

void ConsoleBench::onPassFinished()
{
    // With --workloads-only no question runs: the workloads' figures are the pass's result.
    if (!m_session.receivedAnyRecord() && !(m_options.workloadsOnly && m_session.receivedAnyWorkload())) {
        m_progress.finish();
        std::fprintf(stderr, "zyntrabench: error: no runner sent a result; the run failed\n");
        // One pass without any result ends the whole run. finish() is bypassed, so documents from
        // earlier passes are neither written nor stored.
        end(ExitNotScored);
        return;
    }
    // Must be read before m_pass is raised below: isWarmupPass() tests for 0, and afterwards the
    // warm-up would pass for a measured run.
    const bool measured = !isWarmupPass();
    if (measured) {
        QJsonObject document;
        m_session.buildResultDocument(document);
        QJsonArray scores = document.value(QStringLiteral("scores")).toArray();
        for (qsizetype i = 0; i < scores.size(); ++i) {
            // Qt's JSON values are copies here, so the changed object has to go back into the
            // array, and the array back into the document, for the energy to appear in it.
            QJsonObject s = scores.at(i).toObject();
            const DeviceType d = DeviceType(s.value(QStringLiteral("devicetype")).toInt());
            s.insert(QStringLiteral("energy"),
                     energyJson(m_energyJoules.value(d), s.value(QStringLiteral("sum_n_tokens_total")).toDouble(),
                                m_energySource.value(d)));
            scores.replace(i, s);
        }
        document.insert(QStringLiteral("scores"), scores);
        // No question ran: a device entry would show figures nobody measured.
        if (m_options.workloadsOnly)
            document.remove(QStringLiteral("scores"));
        m_runs.append(document);
        // Appended together with m_runs, because finish() uses one index, the central run, for
        // both lists.
        m_summaries.append(m_session.summary());
    }
    ++m_pass;
    // A warm-up skips this check, so it cannot end the run by itself, even when the time is
    // already up.
    if (measured && sureEnough()) {
        finish();
        return;
    }
    if (m_pass < passCount()) {
        // The next pass starts from the event loop, after the session has finished this one,
        // and after the asked pause, in which nothing of ours runs.
        if (m_options.pauseSeconds > 0) {
            m_progress.finish();
            std::fprintf(stderr, "zyntrabench: pausing %d s before run %d of %d\n", m_options.pauseSeconds,
                         m_pass + 1, passCount());
        }
        // The whole pause is booked when it begins. No question ends while it lasts, so the
        // remaining time is not computed from the half-spent value.
        m_pausedMs += qint64(m_options.pauseSeconds) * 1000;
        // An interval of 0 still goes through the event loop, which keeps startPass() from running
        // inside the session's finished signal.
        m_pause.start(m_options.pauseSeconds * 1000);
        return;
    }
    finish();
}

void ConsoleBench::finish()
{
    m_progress.finish();
    const QDateTime endUtc = QDateTime::currentDateTimeUtc();
    // A negative index means there is no central run; the uses of it below check for that before
    // reading the lists.
    const int central = centralRun(m_runs);
    QJsonObject metadata =
        m_services.metadata && central >= 0 ? m_services.metadata(m_startUtc, endUtc, m_runs.at(central)) : QJsonObject();
    m_noise.measure(QStringLiteral("after the last run"));
    QJsonObject noise = m_noise.toJson();
    // The floor is stated where it is above what the figures are held to.
    const double target = m_options.untilCi > 0 ? m_options.untilCi / 100 : kNoiseTarget;
    if (m_noise.loopCv() > target) {
        noise.insert(QStringLiteral("floor"), noiseFloorText(m_noise.loopCv()));
        std::fprintf(stderr, "zyntrabench: %s\n", qPrintable(noiseFloorText(m_noise.loopCv())));
    }
    if (central >= 0) {
        metadata.insert(QStringLiteral("noise"), noise);
        if (!m_untilCi.isEmpty())
            metadata.insert(QStringLiteral("until_ci"), m_untilCi);
    }
    const QString text = writeOutput(m_options.output, m_runs, metadata);

    bool outWritten = true;
    if (m_options.outFile.isEmpty()) {
        QTextStream(stdout) << text;
    } else {
        // Written beside the target and renamed, so a reader never sees half a file. A file
        // that cannot be written fails the command, but the run it measured is still stored.
        QString error;
        outWritten = writeWholeFile(m_options.outFile, text.toUtf8(), &error);
        if (!outWritten)
            std::fprintf(stderr, "zyntrabench: error: cannot write '%s': %s\n", qPrintable(m_options.outFile),
                         qPrintable(error));
    }

    // Marks of unstable figures are warnings and leave the exit code alone.
    for (const DeviceRuns &d : collectDeviceRuns(m_runs))
        for (const FigureMark &m : d.marks)
            std::fprintf(stderr, "zyntrabench: %s %s unstable: %s\n", d.devicetype == 1 ? "GPU" : "CPU",
                         qPrintable(d.platform), qPrintable(m.reason));

    // Score and failures are judged on the central run alone. With no such run the summary is
    // empty and nothing counts as scored.
    const BenchSummary summary = central >= 0 ? m_summaries.at(central) : BenchSummary();
    bool scored = false;
    for (const DeviceResult &r : summary.deviceResults)
        scored = scored || r.score > 0;
    // Without the question set nothing is scored: every pass that brought its workloads'
    // figures (onPassFinished ends the run otherwise) is the success.
    const bool failed = central >= 0 && !m_options.workloadsOnly && reportFailures(m_runs.at(central));
    const int code = (scored || m_options.workloadsOnly) && !failed && outWritten ? ExitScored : ExitNotScored;

    const QJsonObject document = finalDocument(m_runs, metadata);
    const bool keep = m_options.store && summary.score > 0;
    const bool queue = m_options.report && anyRecordArrived(summary);
    if ((keep || queue) && m_services.store) {
        // The history entry is passed only when the run is to be kept. A run with records but no
        // score can thus be queued for reporting without entering the history.
        const QString problem =
            m_services.store(keep ? std::optional<BenchSummary>(historySummary(summary)) : std::nullopt, document, queue);
        if (!problem.isEmpty()) {
            // Nothing was queued, so nothing is sent.
            std::fprintf(stderr, "zyntrabench: error: %s\n", qPrintable(problem));
            end(ExitNotScored);
            return;
        }
        if (keep && !outWritten)
            std::fprintf(stderr, "zyntrabench: the run is stored in the local history; "
                                 "'zyntrabench compare latest latest' shows it\n");
    }

    if (queue && m_services.report) {
        // The report finishes later, so end() moves into the callback and this object must live
        // until then. A failed sending changes the message but not the exit code.
        m_services.report([this, code](bool sent) {
            if (!sent)
                std::fprintf(stderr, "zyntrabench: the report was not confirmed; it stays queued for the next start\n");
            end(code);
        });
        return;
    }
    end(code);
}

// The first caller wins and finished() is emitted once. The code is set before the signal so that
// a slot can already read exitCode().
void ConsoleBench::end(int code)
{
    if (m_ended)
        return;
    m_ended = true;
    m_exitCode = code;
    emit finished();
}
