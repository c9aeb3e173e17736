#include "orchestration/checkthread.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "orchestration/childprocess.h"
#include "orchestration/logcategories.h"
#include "orchestration/plat.h"
#include "orchestration/probeoutput.h"

namespace {

// A probe prints a line or two; beyond this its output is dropped as it arrives, so a
// probe that prints without end cannot fill memory before its time limit.
constexpr qsizetype kProbeOutputLimit = 64 * 1024;

// The toolkit a CUDA folder was built with, from the manifest the build writes beside its
// runner; 0 when there is none (an installation from before the manifests).
int folderToolkitVersion(const QString &folder)
{
    QFile file(QDir(folder).absoluteFilePath(QStringLiteral("cuda-folder.json")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return QJsonDocument::fromJson(file.read(4096)).object().value(QStringLiteral("cuda_version")).toInt();
}

} // namespace

CheckThread::CheckThread(const QString &binDir, QObject *parent) : StoppableThread(parent), m_binDir(binDir) {}

CheckThread::~CheckThread()
{
    stopAndWait();
}

// runProbe() reads both values on the check thread without a lock, so set them while the thread is
// not running.
void CheckThread::setProbeTimeouts(int startMs, int finishMs)
{
    m_startTimeoutMs = startMs;
    m_finishTimeoutMs = finishMs;
}

void CheckThread::work()
{
    qCDebug(lcCheck) << "CheckThread start";

    QElapsedTimer timer;
    timer.start();
    isIsaSupported(ComputePlat::AVX2);
    isIsaSupported(ComputePlat::AVX512);

    const QList<GpuInfo> found = probeGpus({});
    m_gpus = found;
    qCDebug(lcCheck) << "checktimer elapsed: " << timer.elapsed();
    qCDebug(lcCheck) << "GPU Count" << found.size();
    qCDebug(lcCheck) << "CheckThread end";
}

QList<GpuInfo> CheckThread::probeGpus(const QSet<ComputePlat> &skip)
{
    QList<GpuInfo> found;
    for (const PlatformEntry &entry : platformTable()) {
        if (entry.noProbe || !found.isEmpty())
            break;
        if (skip.contains(entry.plat) || !hasRunner(entry.runnerPath))
            continue;
        const QString output = runProbe(entry.probePath, entry.probeArg);
        if (!driverFitsFolder(entry, output))
            continue;
        if (const auto gpu = firstProbeLine(output, entry.plat)) {
            qCDebug(lcCheck) << "plat:" << int(entry.plat) << "type:" << int(entry.type) << "name:" << gpu->name
                             << "total:" << gpu->total << "free:" << gpu->free;
            found.append(*gpu);
        }
        if (stopRequested())
            break;
    }
    return found;
}

bool CheckThread::driverFitsFolder(const PlatformEntry &entry, const QString &probeOutput)
{
    const QString folder = QFileInfo(QDir(m_binDir).absoluteFilePath(entry.runnerPath)).absolutePath();
    const int toolkit = folderToolkitVersion(folder);
    const std::optional<int> driver = probeDriverVersion(probeOutput);
    // A folder without a manifest, or a probe that names no driver, is taken as before.
    if (toolkit == 0 || !driver || driverRunsToolkit(*driver, toolkit))
        return true;
    qCDebug(lcCheck).noquote() << QStringLiteral("[check] the driver supports CUDA %1.%2; %3 was built with CUDA %4.%5 "
                                                 "- its platform is skipped")
                                      .arg(*driver / 1000)
                                      .arg(*driver % 1000 / 10)
                                      .arg(QDir(folder).dirName())
                                      .arg(toolkit / 1000)
                                      .arg(toolkit % 1000 / 10);
    return false;
}

bool CheckThread::hasRunner(const QString &runnerPath)
{
    const QFileInfo runner(QDir(m_binDir).absoluteFilePath(runnerPath));
    if (runner.isFile() && runner.isExecutable())
        return true;
    if (!m_missingRunners.contains(runnerPath)) {
        m_missingRunners.insert(runnerPath);
        qCDebug(lcCheck).noquote() << "[check] no runner at" << runner.filePath() << "- its platform is skipped";
    }
    return false;
}

QString CheckThread::runProbe(const QString &probePath, const QString &probeArg)
{
    const QString program = QDir(m_binDir).absoluteFilePath(probePath);
    const QStringList arguments{probeArg};
    qCDebug(lcCheck).noquote() << "start checking: " + program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));

    ChildProcess child(lcCheck());
    QProcess &process = child.process();
    process.setStandardErrorFile(QProcess::nullDevice());
    child.captureOutput(kProbeOutputLimit);
    child.start(program, arguments, m_startTimeoutMs);

    QString output;
    // One step for the whole limit: the probe that runs is not cut short by a stop.
    if (child.finish(m_finishTimeoutMs, m_finishTimeoutMs)) {
        int code = process.exitCode();
        // A negative status of the probe reaches us as 256 + status.
        if (code > 127)
            code -= 256;
        qCDebug(lcCheck) << "exitCode:" << code;
        if (code > 0 && process.exitStatus() == QProcess::NormalExit)
            output = QString::fromUtf8(child.output());
    }
    return output;
}
