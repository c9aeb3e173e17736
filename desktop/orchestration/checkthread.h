// Hardware check: runs the GPU probes of the platform table until one reports a GPU
// and stores the result as the catalogue's GPU list.
#pragma once

#include <QSet>

#include "orchestration/stoppablethread.h"

class plat;

class CheckThread : public StoppableThread {
    Q_OBJECT
public:
    explicit CheckThread(plat &catalog, QObject *parent = nullptr);
    ~CheckThread() override;

    // Time limits of one probe run; the defaults are 30000 and 3000 ms.
    void setProbeTimeouts(int startMs, int finishMs);

protected:
    // After requestStop() the check ends after the probe that is running.
    void work() override;

private:
    QString runProbe(const QString &probePath, const QString &probeArg);
    // A platform whose runner is missing cannot run, whatever its probe finds.
    bool hasRunner(const QString &runnerPath);

    plat &m_catalog;
    int m_startTimeoutMs = 30000;
    int m_finishTimeoutMs = 3000;
    QSet<QString> m_missingRunners; // logged already; touched by the check thread only
};
