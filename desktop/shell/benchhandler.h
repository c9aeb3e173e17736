// The check and bench pages: drives them from the benchmark session's signals,
// starts the check animation, shows progress and lets the user stop either phase.
#pragma once

#include <QElapsedTimer>
#include <QMovie>
#include <QObject>
#include <QTimer>

#include "orchestration/catalogtypes.h"

class BenchSession;
class MainWindowUi;
struct BenchSummary;

class BenchHandler : public QObject {
    Q_OBJECT

public:
    BenchHandler(BenchSession &session, QObject *parent = nullptr);

    // Runs the first hardware check to its end; before setup, so no page reacts.
    void runStartupCheck();
    void setup(MainWindowUi *ui);
    // With `extended` every device runs the extended workloads after its questions.
    void start(LlmModel model, const QList<DeviceType> &types, bool extended = false);
    bool isBusy() const;
    void stopBenchmark();

    BenchSession &session() const { return *m_session; }
    const BenchSummary &summary() const;
    QMovie &movie() { return m_movie; }
    // The bench page's time left, from the average question's time, the questions not yet
    // done (the running one among them) and how long the running one has taken.
    static QString remainingText(double perQuestionMs, int questionsLeft, qint64 runningMs);

signals:
    // The window's page this controller's pages want shown; the window shows it.
    void sig_pageRequested(int page);
    void sig_benchmarkStarted();
    void sig_benchmarkFinished(const BenchSummary &summary);
    void sig_benchmarkCancelled();

protected slots:
    void onCheckCancelled();
    void onNotRunnable();
    void onBenchLaunched();
    void onBenchThreadStarted();
    void onBenchThreadFinished(const BenchSummary &summary);
    void onBenchThreadCancelled();
    void onPlatStarted(DeviceType bt, ComputePlat plat);
    void onProgressChanged(int value);
    void onStopBenchBtnClicked();
    void onQuestionStarted();
    void onQuestionEnded(DeviceType bt, ComputePlat plat, int qid);
    void onWorkloadStarted(DeviceType bt, ComputePlat plat, const QString &workload);
    // Once a second while a run goes on: the progress within the current question and
    // the time left, from the questions done and their times.
    void onTick();
    void onStopCheckBtnClicked();
    void onBackHomeBtnClicked();

private:
    int questionCount() const;
    void showRemaining();

    BenchSession *m_session;
    QTimer m_tick;
    QElapsedTimer m_questionClock;
    qint64 m_doneMs = 0; // time of the questions done
    int m_done = 0;
    int m_total = 0;
    int m_workloadSteps = 0; // workloads of the run over all devices, each one step of the bar
    bool m_inWorkloads = false;
    MainWindowUi *ui = nullptr;
    QMovie m_movie;
};
