// The result page and the description page: fills the result page from a run
// summary and moves between it, the description and the home page.
#pragma once

#include <QObject>

struct BenchSummary;
class MainWindowUi;

class ResultHandler : public QObject {
    Q_OBJECT

public:
    explicit ResultHandler(QObject *parent = nullptr) : QObject(parent) {}

    void setup(MainWindowUi *ui);
    void showInfo(int returnPage);
    void showResult(const BenchSummary &summary);

signals:
    void sig_historyRequested();
    void sig_restartRequested();
    void sig_homeRequested();

public slots:
    void onBenchmarkFinished(const BenchSummary &summary);

protected slots:
    void onHistoryBtnClicked();
    void onDescBtnClicked();
    void onRestartBtnClicked();
    void onBackHomeBtnClicked();
    void onInfoBackBtnClicked();

private:

    MainWindowUi *ui = nullptr;
    int m_returnPage = 4;
};
