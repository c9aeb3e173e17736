#include "orchestration/checkthread.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include "orchestration/appenv.h"
#include "orchestration/plat.h"
#include "orchestration/probeoutput.h"
#include "orchestration/processgroup.h"

namespace {

// A probe prints a line or two; beyond this its output is dropped as it arrives, so a
// probe that prints without end cannot fill memory before its time limit.
constexpr qsizetype kProbeOutputLimit = 64 * 1024;

// Waits up to `ms` for the process to end and returns the first kProbeOutputLimit bytes
// of its standard output.
QByteArray readBoundedOutput(QProcess &process, int ms)
{
    QByteArray kept;
    const auto drain = [&] {
        const QByteArray chunk = process.readAllStandardOutput();
        if (kept.size() < kProbeOutputLimit)
            kept += chunk.left(kProbeOutputLimit - kept.size());
    };
    const QDeadlineTimer deadline(ms);
    while (process.state() == QProcess::Running && !deadline.hasExpired()) {
        // False while running means the output is closed: only the exit is left to wait for.
        if (!process.waitForReadyRead(int(deadline.remainingTime())) && process.state() == QProcess::Running)
            process.waitForFinished(int(deadline.remainingTime()));
        drain();
    }
    drain();
    return kept;
}

} // namespace

CheckThread::CheckThread(plat &catalog, QObject *parent) : StoppableThread(parent), m_catalog(catalog) {}

CheckThread::~CheckThread()
{
    stopAndWait();
}

void CheckThread::setProbeTimeouts(int startMs, int finishMs)
{
    m_startTimeoutMs = startMs;
    m_finishTimeoutMs = finishMs;
}

void CheckThread::work()
{
    qDebug() << "CheckThread start";

    QElapsedTimer timer;
    timer.start();
    isIsaSupported(ComputePlat::AVX2);
    isIsaSupported(ComputePlat::AVX512);

    QList<GpuInfo> found;
    for (const PlatformEntry &entry : platformTable()) {
        if (entry.noProbe || !found.isEmpty())
            break;
        if (!hasRunner(entry.runnerPath))
            continue;
        if (const auto gpu = firstProbeLine(runProbe(entry.probePath, entry.probeArg), entry.plat)) {
            qDebug() << "plat:" << int(entry.plat) << "type:" << int(entry.type) << "name:" << gpu->name
                     << "total:" << gpu->total << "free:" << gpu->free;
            found.append(*gpu);
        }
        if (stopRequested())
            break;
    }
    m_catalog.setGpus(found);
    qDebug() << "checktimer elapsed: " << timer.elapsed();
    qDebug() << "GPU Count" << found.size();
    qDebug() << "CheckThread end";
}

bool CheckThread::hasRunner(const QString &runnerPath)
{
    const QFileInfo runner(QDir(appEnv().binDir()).absoluteFilePath(runnerPath));
    if (runner.isFile() && runner.isExecutable())
        return true;
    if (!m_missingRunners.contains(runnerPath)) {
        m_missingRunners.insert(runnerPath);
        qDebug().noquote() << "[check] no runner at" << runner.filePath() << "- its platform is skipped";
    }
    return false;
}

QString CheckThread::runProbe(const QString &probePath, const QString &probeArg)
{
    const QString program = QDir(appEnv().binDir()).absoluteFilePath(probePath);
    const QStringList arguments{probeArg};
    qDebug().noquote() << "start checking: " + program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));

    QProcess process;
    processgroup::prepare(process);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadWrite);
    process.waitForStarted(m_startTimeoutMs);
    const QByteArray stdoutBytes = readBoundedOutput(process, m_finishTimeoutMs);

    QString output;
    if (process.state() == QProcess::Running) {
        qDebug() << "process is already running, force to terminate process";
        processgroup::killGroup(process);
        process.waitForFinished(1000);
    } else if (process.state() == QProcess::NotRunning) {
        int code = process.exitCode();
        // A negative status of the probe reaches us as 256 + status.
        if (code > 127)
            code -= 256;
        qDebug() << "exitCode:" << code;
        if (code > 0 && process.exitStatus() == QProcess::NormalExit)
            output = QString::fromUtf8(stdoutBytes);
    }
    process.close();
    return output;
}
