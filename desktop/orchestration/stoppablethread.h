// A worker thread whose body ends early on request. The request rides on QThread's
// interruption flag, which QThread::start() clears under the thread's own lock: a stop
// asked for right after start() is kept, one asked for while nothing runs is not carried
// into the next run. After the run the answer stays readable until the next start.
#pragma once

#include <QThread>
#include <atomic>

class StoppableThread : public QThread {
    Q_OBJECT
public:
    // Callable from any thread.
    void requestStop();
    // In the body: whether to end now. After the run: whether it was asked to stop.
    bool stopRequested() const;

protected:
    explicit StoppableThread(QObject *parent = nullptr) : QThread(parent) {}
    // The derived destructor calls this: the body must end before the members it uses go.
    void stopAndWait();
    // The thread's body.
    virtual void work() = 0;

private:
    void run() final;

    std::atomic<bool> m_stopped{false};
};
