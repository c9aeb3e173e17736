/*
 * Runs the tool found by nvidiaSmiPath() on a worker thread and keeps what it prints in m_output.
 * Each run clears the previous text first, so m_output stays empty when there is no path, when
 * finish() returns false or when nothing was printed.
 */
#include "services/collectthread.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QProcess>

#include "orchestration/settings.h"
#include "orchestration/childprocess.h"
#include "services/logcategories.h"

namespace {
// The tool prints a few kilobytes; one that prints without end must not fill memory.
constexpr qsizetype kOutputLimit = 1024 * 1024;
} // namespace

CollectThread::CollectThread(QObject *parent) : StoppableThread(parent) {}

CollectThread::~CollectThread()
{
    qCDebug(lcSysinfo) << "CollectThread::~CollectThread()";
    // Must happen here: by the time the base destructor runs, m_output and this class's work() are
    // already gone.
    stopAndWait();
}

// Call before start(); a run under way may already have used the old values.
void CollectThread::setTimeouts(int startMs, int finishMs)
{
    m_startTimeoutMs = startMs;
    m_finishTimeoutMs = finishMs;
}

void CollectThread::work()
{
    qCDebug(lcSysinfo) << "CollectThread start";
    m_output.clear();
    QElapsedTimer timer;
    timer.start();
    const QString path = nvidiaSmiPath();
    if (!path.isEmpty()) {
        qCDebug(lcSysinfo) << "start collecting: " << path;
        ChildProcess child(lcSysinfo());
        // The error stream is discarded so that warnings do not end up in the collected text.
        child.process().setStandardErrorFile(QProcess::nullDevice());
        child.captureOutput(kOutputLimit);
        child.start(path, QStringList(), m_startTimeoutMs);
        QString text;
        // A quit must not wait for the tool: it is ended with its group at the next step.
        if (child.finish(m_finishTimeoutMs, kPollStepMs, [this] { return stopRequested(); })) {
            qCDebug(lcSysinfo) << "exitCode:" << child.process().exitCode();
            text = QString::fromUtf8(child.output());
        }
        if (!text.isEmpty()) {
            m_output = text;
            qCDebug(lcSysinfo) << "------------------------";
            qCDebug(lcSysinfo).noquote() << text;
            qCDebug(lcSysinfo) << "------------------------";
        }
        qCDebug(lcSysinfo) << "collecttimer elapsed: " << timer.elapsed();
        if (stopRequested())
            qCDebug(lcSysinfo) << "[sysinfo] collection stopped";
    }
    qCDebug(lcSysinfo) << "CollectThread end";
}
