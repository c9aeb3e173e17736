#include "orchestration/benchthread.h"

#include "orchestration/noisefloor.h"

#include <QDebug>
#include <QDir>
#include <QMetaEnum>
#include <QProcess>
#include <QTemporaryFile>

#include "orchestration/settings.h"
#include "orchestration/childprocess.h"
#include "orchestration/logcategories.h"
#include "orchestration/noisefloor.h"
#include "orchestration/plat.h"
#include "orchestration/questionset.h"
#include "orchestration/runnerstart.h"

namespace {
constexpr int kStartTimeoutMs = 30000;
constexpr int kPollStepMs = 1000;
constexpr uint kDefaultRunnerTimeoutMs = 1200000;
constexpr qint64 kErrorEndBytes = 8192;
} // namespace

BenchThread::BenchThread(plat &catalog, const Settings &settings, QObject *parent)
    : StoppableThread(parent), m_catalog(catalog), m_settings(settings)
{
    registerCatalogMetaTypes();
}

BenchThread::~BenchThread()
{
    // Has to happen in this destructor: work() uses members of this class, which are destroyed
    // before the base destructor runs.
    stopAndWait();
    qCDebug(lcBench) << "BenchThread::~BenchThread()";
}

void BenchThread::work()
{
    qCDebug(lcBench) << "BenchThread start";
    if (m_noise && m_pass == 0)
        m_noise->measure(QStringLiteral("before the first run"));
    loadQuestions();
    runPlatforms();
    if (m_noise && !stopRequested())
        m_noise->measure(QStringLiteral("after run %1").arg(m_pass + 1));
    qCDebug(lcBench) << "BenchThread end";
}

void BenchThread::loadQuestions()
{
    if (!m_questions.isEmpty()) {
        emit sig_questionLoaded();
        return;
    }
    m_questionFile = m_settings.questionFilePath();
    QuestionSet set = readQuestionSet(m_questionFile);
    if (!set.opened)
        return;
    qCDebug(lcBench) << "loadQuestions" << set.bytes;
    m_questions = std::move(set.questions);
    m_questionSetVersion = set.version;
    qCDebug(lcBench) << "questions count:" << m_questions.size();
    emit sig_questionLoaded();
}

void BenchThread::runPlatforms()
{
    const QList<PlatformEntry> entries = m_catalog.runnablePlatforms(m_model, m_deviceTypes, m_gpus, m_unrunnable);
    const int np = int(entries.size());
    const int nq = m_workloadsOnly ? 0 : int(m_questions.size());
    // A workload counts as one step of the progress, as a question does.
    const int nw = int(m_workloads.size());
    for (int i = 0; i < np; ++i) {
        std::optional<PlatformEntry> e = entries.at(i);
        while (e) {
            const PlatformEnd end = runPlatform(*e, i, np, nq, nw);
            if (end == PlatformEnd::Stopped)
                return;
            if (end == PlatformEnd::Done)
                break;
            // Not for the rest of this start: repetitions go straight to the next platform.
            m_unrunnable.insert(e->plat);
            e = nextPlatform(e->type);
            if (!e)
                emit sig_progressChanged((i + 1) * 100 / np);
        }
    }
}

std::optional<PlatformEntry> BenchThread::nextPlatform(DeviceType type)
{
    if (type == DeviceType::GPU && m_gpuFinder) {
        const QList<GpuInfo> found = m_gpuFinder(m_unrunnable);
        if (!found.isEmpty())
            m_gpus = found;
    }
    const QList<PlatformEntry> next = m_catalog.runnablePlatforms(m_model, {type}, m_gpus, m_unrunnable);
    if (next.isEmpty()) {
        qCDebug(lcBench) << "[bench] no other platform of this device class to try";
        return std::nullopt;
    }
    qCDebug(lcBench).noquote() << "[bench] trying" << platformName(next.first().plat) << "instead";
    return next.first();
}

BenchThread::PlatformEnd BenchThread::runPlatform(const PlatformEntry &e, int i, int np, int nq, int nw)
{
    const int total = (nq + nw) * np;
    const int recordsBefore = m_records;
    emit sig_platStart(e.type, e.plat);
    const QString program = QDir(m_settings.binDir()).absoluteFilePath(e.runnerPath);
    for (int j = 0; j < nq; ++j) {
        const QuestionResult &q = m_questions.at(j);
        emit sig_questionStart(e.type, e.plat, q.index);

        // The runner answers and grades the set this thread loaded, not the one beside it.
        QStringList after{QStringLiteral("-qf"), m_questionFile};
        // A model of the user's choice is asked in its own chat template; the catalogue
        // models keep the benchmark's instruction frame.
        if (m_model == LlmModel::Custom)
            after << QStringLiteral("-ps") << QStringLiteral("model");
        QString failure;
        const bool started =
            startRunner(program, "bench", {QStringLiteral("-qi"), QString::asprintf("%d", q.index)}, after, &failure);

        if (stopRequested()) {
            emit sig_platEnd(e.type, e.plat);
            return PlatformEnd::Stopped;
        }
        // A platform that has sent records keeps its run: a later failure is that question's.
        if (!started && m_records == recordsBefore) {
            // The same program fails the same way for every question: name the reason
            // once and go on with the next platform.
            emit sig_runnerFailed(e.type, e.plat, failure);
            emit sig_questionEnd(e.type, e.plat, q.index);
            emit sig_platEnd(e.type, e.plat);
            return PlatformEnd::CannotStart;
        }
        emit sig_questionEnd(e.type, e.plat, q.index);
        const int done = (j + 1) + (nq + nw) * i;
        qCDebug(lcBench) << "progress: " << done << total;
        emit sig_progressChanged(done * 100 / total);
    }
    for (int k = 0; k < nw; ++k) {
        const QString &workload = m_workloads.at(k);
        emit sig_workloadStart(e.type, e.plat, workload);
        QString failure;
        const bool started = startRunner(program, "workload", {}, {QStringLiteral("--workload"), workload}, &failure);
        if (stopRequested()) {
            emit sig_platEnd(e.type, e.plat);
            return PlatformEnd::Stopped;
        }
        if (!started) {
            // The other workloads would fail the same way. A platform that sent nothing yet
            // (workloads only) gives way to the next one, as for the questions; one whose
            // questions ran keeps its result, and only its extended tests are lost.
            if (m_records == recordsBefore) {
                emit sig_runnerFailed(e.type, e.plat, failure);
                emit sig_platEnd(e.type, e.plat);
                return PlatformEnd::CannotStart;
            }
            emit sig_workloadsCannotRun(e.type, e.plat, failure);
            emit sig_progressChanged((nq + nw) * (i + 1) * 100 / total);
            emit sig_platEnd(e.type, e.plat);
            return PlatformEnd::Done;
        }
        emit sig_progressChanged((nq + k + 1 + (nq + nw) * i) * 100 / total);
    }
    emit sig_platEnd(e.type, e.plat);
    return PlatformEnd::Done;
}

bool BenchThread::startRunner(const QString &program, const char *what, const QStringList &before,
                              const QStringList &after, QString *failure)
{
    // Every start names the window its records go to and the catalogue entry of the model.
    const QStringList arguments =
        modelArguments(QStringList{QStringLiteral("-w"), QString::asprintf("%08X", m_windowHandle)} + before +
                       QStringList{QStringLiteral("-mi"), QString::asprintf("%d", int(m_model))} + after);
    qCDebug(lcBench).noquote() << QStringLiteral("start %1: ").arg(QLatin1String(what)) + program + QLatin1Char(' ') +
                                      arguments.join(QLatin1Char(' '));
    return runQuestion(program, arguments, failure);
}

QStringList BenchThread::modelArguments(QStringList arguments) const
{
    // An installed runner cannot find the user's model beside itself, nor any runner a
    // model outside the catalogue. The runner hands what precedes its own options to
    // llama.cpp's parser, so -m goes first.
    if (!m_modelPath.isEmpty())
        arguments = QStringList{QStringLiteral("-m"), m_modelPath} + arguments;
    else if (m_model == LlmModel::Custom || m_settings.layout == InstallLayout::System)
        arguments = QStringList{QStringLiteral("-m"), m_catalog.modelInfo(m_model).localPath} + arguments;
    return arguments;
}

bool BenchThread::runQuestion(const QString &program, const QStringList &arguments, QString *failure)
{
    const quint64 limit = m_settings.runnerTimeoutMs(kDefaultRunnerTimeoutMs);
    ChildProcess child(lcBench());
    QProcess &process = child.process();
    // The runner's console output is not used; its standard error is kept in a file of its
    // own, read only when the runner could not start, to say why.
    process.setStandardOutputFile(QProcess::nullDevice());
    QTemporaryFile errors(QDir(QDir::tempPath()).filePath(QStringLiteral("zyntra-runner-XXXXXX.err")));
    if (errors.open()) {
        errors.close();
        process.setStandardErrorFile(errors.fileName());
    } else {
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    // The runner writes llama.log into its working directory; an installed tree is read-only.
    if (m_settings.layout == InstallLayout::System)
        process.setWorkingDirectory(m_settings.stateDir);
    QObject::connect(&process, &QProcess::errorOccurred, [](QProcess::ProcessError error) {
        qCDebug(lcBench) << "QProcess::errorOccurred "
                         << QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
    });
    const int recordsBefore = m_records;
    const bool started = child.start(program, arguments, kStartTimeoutMs);
    qCDebug(lcBench) << "waitForStarted: " << started;
    if (!started && process.error() == QProcess::FailedToStart) {
        *failure = process.errorString();
        qCDebug(lcBench) << "[bench] runner did not start:" << *failure;
        return false;
    }
    if (!child.finish(qint64(limit), kPollStepMs, [this] { return stopRequested(); }))
        return true; // ended by the time limit or a stop: it did run
    qCDebug(lcBench) << "state:" << process.state() << process.error() << process.errorString()
                     << process.exitStatus();
    qCDebug(lcBench) << "exitCode:" << process.exitCode();
    const bool crashed = process.exitStatus() == QProcess::CrashExit;
    if (!isRunnerStartFailure(crashed, process.exitCode(), m_records != recordsBefore))
        return true;
    // The loader's message comes first and the last words of a runner that died come last:
    // both ends of a file that holds llama.cpp's whole log.
    QFile text(errors.fileName());
    QByteArray head, tail;
    if (text.open(QIODevice::ReadOnly)) {
        head = text.read(kErrorEndBytes);
        if (text.size() > 2 * kErrorEndBytes && text.seek(text.size() - kErrorEndBytes))
            tail = text.read(kErrorEndBytes);
    }
    QString detail = runnerStartDetail(head);
    if (!tail.isEmpty() && missingLibrary(detail).isEmpty())
        detail = runnerStartDetail(tail);
    const QString status = crashed ? QStringLiteral("the runner crashed")
                                   : QStringLiteral("the runner exited with status %1").arg(process.exitCode());
    *failure = detail.isEmpty() ? status : detail;
    qCDebug(lcBench).noquote() << "[bench] runner could not start (" + status + "):" << *failure;
    return false;
}
