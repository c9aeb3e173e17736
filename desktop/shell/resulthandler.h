// The result page and the description page: fills the result page from a run
// summary and moves between it, the description and the home page.
#pragma once

#include <QObject>

struct BenchSummary;
class MainWindowUi;

class ResultHandler : public QObject {
    Q_OBJECT

public:
    static ResultHandler &instance();

    void setup(MainWindowUi *ui);
    void showInfo(int returnPage);
    void showResult(const BenchSummary &summary);

signals:
    void sig_historyRequested();

protected slots:
    void onHistoryBtnClicked();
    void onBenchmarkFinished();
    void onDescBtnClicked();
    void onRestartBtnClicked();
    void onBackHomeBtnClicked();
    void onInfoBackBtnClicked();

private:
    ResultHandler() = default;

    MainWindowUi *ui = nullptr;
    int m_returnPage = 4;
};
