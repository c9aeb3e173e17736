// The stop request of a worker thread belongs to one run: kept when it comes right after
// start(), readable after the run, and never carried into the next run.
#include <QtTest>
#include <atomic>

#include "orchestration/stoppablethread.h"

namespace {

// Runs about `ms` unless stopped; remembers whether it got to the end.
class Worker : public StoppableThread {
public:
    explicit Worker(int ms) : m_ms(ms) {}
    ~Worker() override { stopAndWait(); }
    void setDuration(int ms) { m_ms = ms; }
    bool begun() const { return m_begun.load(); }
    bool completed() const { return m_completed.load(); }

protected:
    void work() override
    {
        m_completed.store(false);
        m_begun.store(true);
        for (int waited = 0; waited < m_ms; waited += 10) {
            if (stopRequested())
                return;
            msleep(10);
        }
        m_completed.store(true);
    }

private:
    int m_ms;
    std::atomic<bool> m_begun{false};
    std::atomic<bool> m_completed{false};
};

} // namespace

class TestStoppableThread : public QObject {
    Q_OBJECT

private slots:
    void stopRightAfterStart()
    {
        for (int round = 0; round < 20; ++round) {
            Worker w(60000);
            w.start();
            w.requestStop();
            QVERIFY2(w.wait(30000), qPrintable(QString("round %1").arg(round)));
            QVERIFY(!w.completed());
            QVERIFY(w.stopRequested());
        }
    }

    void stopWhileIdleIsForgotten()
    {
        Worker w(100);
        w.requestStop();
        QVERIFY(!w.stopRequested());
        w.start();
        QVERIFY(w.wait(30000));
        QVERIFY(w.completed());
        QVERIFY(!w.stopRequested());
    }

    void stoppedRunDoesNotStopTheNext()
    {
        Worker w(60000);
        w.start();
        QTRY_VERIFY_WITH_TIMEOUT(w.begun(), 30000);  // stopped while it works
        w.requestStop();
        QVERIFY(w.wait(30000));
        QVERIFY(!w.completed());
        QVERIFY(w.stopRequested());  // still readable after the run

        w.setDuration(100);
        w.start();
        QVERIFY(w.wait(30000));
        QVERIFY(w.completed());
        QVERIFY(!w.stopRequested());
    }
};

QTEST_GUILESS_MAIN(TestStoppableThread)
#include "tst_stoppablethread.moc"
