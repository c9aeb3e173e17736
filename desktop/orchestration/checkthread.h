// Hardware check: runs the GPU probes of the platform table until one reports a GPU
// and stores the result as the catalogue's GPU list.
#pragma once

#include <QSet>
#include <QThread>
#include <atomic>

class plat;

class CheckThread : public QThread {
    Q_OBJECT
public:
    explicit CheckThread(plat &catalog, QObject *parent = nullptr);
    ~CheckThread() override;

    // The check ends after the probe that is running.
    // Clears the stop flag, then starts the thread. The flag is cleared here rather than
    // in run(), so a stop requested right after start() is not lost.
    void start(Priority priority = InheritPriority);
    void requestStop();
    bool stopRequested() const { return m_stopRequested.load() != 0; }

    // Time limits of one probe run; the defaults are 30000 and 3000 ms.
    void setProbeTimeouts(int startMs, int finishMs);

protected:
    void run() override;

private:
    QString runProbe(const QString &probePath, const QString &probeArg);
    // A platform whose runner is missing cannot run, whatever its probe finds.
    bool hasRunner(const QString &runnerPath);

    plat &m_catalog;
    std::atomic<int> m_stopRequested{0};
    int m_startTimeoutMs = 30000;
    int m_finishTimeoutMs = 3000;
    QSet<QString> m_missingRunners; // logged already; touched by the check thread only
};
