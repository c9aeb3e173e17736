#include "orchestration/stoppablethread.h"

void StoppableThread::requestStop()
{
    requestInterruption();
    // Accepted only while a run is on; kept for the questions asked after it.
    if (isInterruptionRequested())
        m_stopped.store(true);
}

bool StoppableThread::stopRequested() const
{
    if (isRunning())
        return isInterruptionRequested();
    return m_stopped.load();
}

void StoppableThread::stopAndWait()
{
    requestStop();
    wait();
}

void StoppableThread::run()
{
    // A request of an earlier run is forgotten; one of this run is in the interruption flag.
    m_stopped.store(false);
    work();
    if (isInterruptionRequested())
        m_stopped.store(true);
}
