#include "orchestration/childprocess.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <algorithm>

#include "orchestration/processgroup.h"

namespace {
// After SIGKILL a child ends at once; the bound only covers one stuck in the kernel.
constexpr int kKilledWaitMs = 5000;
} // namespace

ChildProcess::ChildProcess(const QLoggingCategory &log) : m_log(log)
{
    processgroup::prepare(m_process);
}

ChildProcess::~ChildProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        processgroup::killGroup(m_process);
        m_process.waitForFinished(kKilledWaitMs);
    }
    m_process.close();
}

bool ChildProcess::start(const QString &program, const QStringList &arguments, int startMs)
{
    m_output.clear();
    m_process.start(program, arguments, QIODevice::ReadWrite);
    return m_process.waitForStarted(startMs);
}

void ChildProcess::drain()
{
    if (m_outputLimit < 0)
        return;
    const QByteArray chunk = m_process.readAllStandardOutput();
    if (m_output.size() < m_outputLimit)
        m_output += chunk.left(m_outputLimit - m_output.size());
}

bool ChildProcess::finish(qint64 limitMs, int pollMs, const std::function<bool()> &stop)
{
    pollMs = std::max(pollMs, 1);
    const qint64 steps = std::max<qint64>(1, (limitMs + pollMs - 1) / pollMs);
    const QDeadlineTimer deadline(steps * pollMs);
    while (m_process.state() == QProcess::Running && !deadline.hasExpired() && !(stop && stop())) {
        const int step = int(std::min<qint64>(deadline.remainingTime(), pollMs));
        const QDeadlineTimer stepEnd(step);
        // Without a capture the output goes to a file or is dropped: only the end is waited for.
        if (m_outputLimit < 0)
            m_process.waitForFinished(step);
        // False early while running means the output is closed: only the exit is left to wait for.
        else if (!m_process.waitForReadyRead(step) && m_process.state() == QProcess::Running)
            m_process.waitForFinished(int(stepEnd.remainingTime()));
        drain();
    }
    drain();
    if (m_process.state() == QProcess::NotRunning)
        return true;
    qCDebug(m_log) << "process is already running, force to terminate process";
    processgroup::killGroup(m_process);
    m_process.waitForFinished(kKilledWaitMs);
    return false;
}
