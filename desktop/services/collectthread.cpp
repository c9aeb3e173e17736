/*
 * Runs the tool once on a thread of its own, without arguments, and keeps its output as text if it
 * finishes within its time limit. An empty tool path, a run that does not finish in time or an
 * empty output leaves m_output empty. The result is a plain member without a lock, so readers
 * depend on the thread having finished.
 */
#include "services/collectthread.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QProcess>

#include "orchestration/appenv.h"
#include "orchestration/childprocess.h"
#include "services/logcategories.h"

namespace {
// The tool prints a few kilobytes; one that prints without end must not fill memory.
constexpr qsizetype kOutputLimit = 1024 * 1024;
} // namespace

CollectThread::CollectThread(QObject *parent) : QThread(parent) {}

CollectThread::~CollectThread()
{
    qCDebug(lcSysinfo) << "CollectThread::~CollectThread()";
    // A QThread must not be destroyed while it runs, so the destructor blocks until run has
    // returned.
    wait();
}

void CollectThread::setTimeouts(int startMs, int finishMs)
{
    // run reads both limits without a lock, so they have to be set before start().
    m_startTimeoutMs = startMs;
    m_finishTimeoutMs = finishMs;
}

void CollectThread::run()
{
    qCDebug(lcSysinfo) << "CollectThread start";
    // Cleared first, so that a run that yields nothing does not show the text of the run before.
    m_output.clear();
    QElapsedTimer timer;
    timer.start();
    const QString path = nvidiaSmiPath();
    if (!path.isEmpty()) {
        qCDebug(lcSysinfo) << "start collecting: " << path;
        ChildProcess child(lcSysinfo());
        child.process().setStandardErrorFile(QProcess::nullDevice());
        child.captureOutput(kOutputLimit);
        child.start(path, QStringList(), m_startTimeoutMs);
        QString text;
        // One step for the whole limit: nothing asks the tool to stop early.
        if (child.finish(m_finishTimeoutMs, m_finishTimeoutMs)) {
            // The exit code is only logged here and does not decide whether the text is kept.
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
    }
    qCDebug(lcSysinfo) << "CollectThread end";
}
