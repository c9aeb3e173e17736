// The check and bench pages: drives them from the benchmark session's signals,
// starts the check animation, shows progress and lets the user stop either phase.
#pragma once

#include <QMovie>
#include <QObject>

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
    void start(LlmModel model, const QList<DeviceType> &types);
    bool isBusy() const;
    void stopBenchmark();

    BenchSession &session() const { return *m_session; }
    const BenchSummary &summary() const;
    QMovie &movie() { return m_movie; }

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
    void onStopCheckBtnClicked();
    void onBackHomeBtnClicked();

private:
    BenchSession *m_session;
    MainWindowUi *ui = nullptr;
    QMovie m_movie;
};
