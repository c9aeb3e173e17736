#include "orchestration/benchthread.h"

#include "orchestration/noisefloor.h"

#include <QDebug>
#include <QDir>
#include <QMetaEnum>
#include <QProcess>

#include "orchestration/appenv.h"
#include "orchestration/childprocess.h"
#include "orchestration/logcategories.h"
#include "orchestration/noisefloor.h"
#include "orchestration/plat.h"
#include "orchestration/questionset.h"

namespace {
constexpr int kStartTimeoutMs = 30000;
constexpr int kPollStepMs = 1000;
constexpr uint kDefaultRunnerTimeoutMs = 1200000;
} // namespace

BenchThread::BenchThread(plat &catalog, QObject *parent) : StoppableThread(parent), m_catalog(catalog)
{
    registerCatalogMetaTypes();
}

BenchThread::~BenchThread()
{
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
    m_questionFile = appEnv().questionFilePath();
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
    const QList<PlatformEntry> entries = m_catalog.runnablePlatforms(m_model, m_deviceTypes, m_gpus);
    const int np = int(entries.size());
    const int nq = m_workloadsOnly ? 0 : int(m_questions.size());
    // A workload counts as one step of the progress, as a question does.
    const int nw = int(m_workloads.size());
    const int total = (nq + nw) * np;
    for (int i = 0; i < np; ++i) {
        const PlatformEntry &e = entries.at(i);
        emit sig_platStart(e.type, e.plat);
        bool runnerStarts = true;
        for (int j = 0; j < nq; ++j) {
            const QuestionResult &q = m_questions.at(j);
            emit sig_questionStart(e.type, e.plat, q.index);

            const QString program = QDir(appEnv().binDir()).absoluteFilePath(e.runnerPath);
            QStringList arguments = modelArguments(QStringList{
                QStringLiteral("-w"),  QString::asprintf("%08X", m_windowHandle),
                QStringLiteral("-qi"), QString::asprintf("%d", q.index),
                QStringLiteral("-mi"), QString::asprintf("%d", int(m_model)),
                // The runner answers and grades the set this thread loaded, not the one beside it.
                QStringLiteral("-qf"), m_questionFile});
            // A model of the user's choice is asked in its own chat template; the catalogue
            // models keep the benchmark's instruction frame.
            if (m_model == LlmModel::Custom)
                arguments << QStringLiteral("-ps") << QStringLiteral("model");
            qCDebug(lcBench).noquote() << "start bench: " + program + QLatin1Char(' ') +
                                              arguments.join(QLatin1Char(' '));
            QString failure;
            const bool started = runQuestion(program, arguments, &failure);

            if (stopRequested()) {
                emit sig_platEnd(e.type, e.plat);
                return;
            }
            if (!started) {
                // The same program fails the same way for every question: name the reason
                // once and go on with the next platform.
                emit sig_runnerFailed(e.type, e.plat, failure);
                emit sig_questionEnd(e.type, e.plat, q.index);
                emit sig_progressChanged((i + 1) * 100 / np);
                runnerStarts = false;
                break;
            }
            emit sig_questionEnd(e.type, e.plat, q.index);
            const int done = (j + 1) + (nq + nw) * i;
            qCDebug(lcBench) << "progress: " << done << total;
            emit sig_progressChanged(done * 100 / total);
        }
        for (int k = 0; runnerStarts && k < nw; ++k) {
            const QString &workload = m_workloads.at(k);
            emit sig_workloadStart(e.type, e.plat, workload);
            const QString program = QDir(appEnv().binDir()).absoluteFilePath(e.runnerPath);
            const QStringList arguments = modelArguments(QStringList{
                QStringLiteral("-w"), QString::asprintf("%08X", m_windowHandle), QStringLiteral("-mi"),
                QString::asprintf("%d", int(m_model)), QStringLiteral("--workload"), workload});
            qCDebug(lcBench).noquote() << "start workload: " + program + QLatin1Char(' ') +
                                              arguments.join(QLatin1Char(' '));
            QString failure;
            if (!runQuestion(program, arguments, &failure)) {
                emit sig_runnerFailed(e.type, e.plat, failure);
                runnerStarts = false;
            }
            if (stopRequested()) {
                emit sig_platEnd(e.type, e.plat);
                return;
            }
            emit sig_progressChanged((nq + k + 1 + (nq + nw) * i) * 100 / total);
        }
        emit sig_platEnd(e.type, e.plat);
    }
}

QStringList BenchThread::modelArguments(QStringList arguments) const
{
    // An installed runner cannot find the user's model beside itself, nor any runner a
    // model outside the catalogue. The runner hands what precedes its own options to
    // llama.cpp's parser, so -m goes first.
    if (!m_modelPath.isEmpty())
        arguments = QStringList{QStringLiteral("-m"), m_modelPath} + arguments;
    else if (m_model == LlmModel::Custom || appEnv().layout == InstallLayout::System)
        arguments = QStringList{QStringLiteral("-m"), m_catalog.modelInfo(m_model).localPath} + arguments;
    return arguments;
}

bool BenchThread::runQuestion(const QString &program, const QStringList &arguments, QString *failure)
{
    const quint64 limit = appEnv().runnerTimeoutMs(kDefaultRunnerTimeoutMs);
    ChildProcess child(lcBench());
    QProcess &process = child.process();
    // The runner's console output is not used; nothing of it needs to be kept.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The runner writes llama.log into its working directory; an installed tree is read-only.
    if (appEnv().layout == InstallLayout::System)
        process.setWorkingDirectory(appEnv().stateDir);
    QObject::connect(&process, &QProcess::errorOccurred, [](QProcess::ProcessError error) {
        qCDebug(lcBench) << "QProcess::errorOccurred "
                         << QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
    });
    const bool started = child.start(program, arguments, kStartTimeoutMs);
    qCDebug(lcBench) << "waitForStarted: " << started;
    if (!started && process.error() == QProcess::FailedToStart) {
        *failure = process.errorString();
        qCDebug(lcBench) << "[bench] runner did not start:" << *failure;
        return false;
    }
    if (child.finish(qint64(limit), kPollStepMs, [this] { return stopRequested(); })) {
        qCDebug(lcBench) << "state:" << process.state() << process.error() << process.errorString()
                         << process.exitStatus();
        qCDebug(lcBench) << "exitCode:" << process.exitCode();
    }
    return true;
}
