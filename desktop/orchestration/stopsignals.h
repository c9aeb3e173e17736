// SIGINT, SIGTERM and SIGHUP end a benchmark as its stop does: the check and the run
// are stopped, their runner and probe groups killed, and only then is `exit` called,
// with 128 + the signal number. One object at a time per process.
#pragma once

#include <QObject>
#include <csignal>
#include <functional>

class BenchSession;
class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    StopSignals(BenchSession &session, std::function<void(int)> exit, QObject *parent = nullptr);
    ~StopSignals() override;

private:
    void onSignalled();

    BenchSession &m_session;
    std::function<void(int)> m_exit;
    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_previous[3] = {};
    bool m_stopping = false;
};
