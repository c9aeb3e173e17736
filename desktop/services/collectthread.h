// Captures the NVIDIA management tool's console output after a failed CUDA run, so
// the report can carry it. Bounded: 30 s to start, 10 s to finish; a stop (quit) ends
// the tool and the thread within a poll step.
#pragma once

#include <QString>

#include "orchestration/stoppablethread.h"

class CollectThread : public StoppableThread {
    Q_OBJECT
public:
    // How often a running tool looks at the stop request.
    static constexpr int kPollStepMs = 100;

    explicit CollectThread(QObject *parent = nullptr);
    // Stops a collection that still runs, and waits for it.
    ~CollectThread() override;

    // Read only after finished(); each run replaces it.
    QString output() const { return m_output; }
    // Time limits of the tool's run; the defaults are 30000 and 10000 ms.
    void setTimeouts(int startMs, int finishMs);

protected:
    void work() override;

private:
    QString m_output;
    int m_startTimeoutMs = 30000;
    int m_finishTimeoutMs = 10000;
};
