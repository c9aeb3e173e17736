// The result page and the description page: fills the result page from a run
// summary and opens the description, which returns to the page it was opened from.
// The result page's other buttons reach the window as the page's own signals.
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
    // The name the next custom-model result is shown under (its header's, or the file's).
    void setCustomModelName(const QString &name) { m_customModelName = name; }

signals:
    // The window's page this controller's pages want shown; the window shows it.
    void sig_pageRequested(int page);

public slots:
    void onBenchmarkFinished(const BenchSummary &summary);

private:
    MainWindowUi *ui = nullptr;
    int m_returnPage = 4;
    QString m_customModelName;
};
