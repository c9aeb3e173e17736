// Hardware check: runs the GPU probes of the platform table until one reports a GPU. The
// result stays with the thread; the catalogue's owner copies it in on its own thread after
// finished(), so the catalogue's GPU list has one owner and no lock.
#pragma once

#include <QList>
#include <QSet>

#include "orchestration/catalogtypes.h"

#include "orchestration/stoppablethread.h"

class CheckThread : public StoppableThread {
    Q_OBJECT
public:
    // binDir: the folder of the platform folders (Settings::binDir()).
    explicit CheckThread(const QString &binDir, QObject *parent = nullptr);
    ~CheckThread() override;

    // The GPU list of the last check (possibly empty): read only after finished(), a copy.
    QList<GpuInfo> gpus() const { return m_gpus; }

    // Time limits of one probe run; the defaults are 30000 and 3000 ms.
    void setProbeTimeouts(int startMs, int finishMs);

    // The probes in table order, passing over the platforms in `skip`, until one reports a
    // GPU. The check's own body; the bench thread calls it for the next GPU platform when a
    // runner cannot start, while no check runs.
    QList<GpuInfo> probeGpus(const QSet<ComputePlat> &skip);

protected:
    // After requestStop() the check ends after the probe that is running.
    void work() override;

private:
    QString runProbe(const QString &probePath, const QString &probeArg);
    // A platform whose runner is missing cannot run, whatever its probe finds.
    bool hasRunner(const QString &runnerPath);
    // False when the probe names a driver too old for the toolkit the platform's folder was
    // built with: that runner would not start on this machine.
    bool driverFitsFolder(const PlatformEntry &entry, const QString &probeOutput);

    const QString m_binDir;
    QList<GpuInfo> m_gpus; // written by the check thread, read after it finished
    int m_startTimeoutMs = 30000;
    int m_finishTimeoutMs = 3000;
    QSet<QString> m_missingRunners; // logged already; touched by whichever thread probes, one at a time
};
