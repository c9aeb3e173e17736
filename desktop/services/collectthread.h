// Captures the NVIDIA management tool's console output after a failed CUDA run, so
// the report can carry it. Bounded: 30 s to start, 10 s to finish.
#pragma once

#include <QString>
#include <QThread>

class CollectThread : public QThread {
    Q_OBJECT
public:
    explicit CollectThread(QObject *parent = nullptr);
    ~CollectThread() override;

    // Read only after finished(); each run replaces it.
    QString output() const { return m_output; }
    // Time limits of the tool's run; the defaults are 30000 and 10000 ms.
    void setTimeouts(int startMs, int finishMs);

protected:
    void run() override;

private:
    QString m_output;
    int m_startTimeoutMs = 30000;
    int m_finishTimeoutMs = 10000;
};
