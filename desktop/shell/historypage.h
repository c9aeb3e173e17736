// The history page: every stored run, newest first (read lazily), the score of each
// device over time, and for two chosen runs a side-by-side comparison with the
// difference in per cent and a bar chart. One run opens on the result page; a run is
// deleted after a question; a run, a comparison or the list goes to CSV and the
// chart shown to PNG.
#pragma once

#include <QList>
#include <QTimer>
#include <QWidget>

#include "orchestration/uncertainty.h"
#include "services/historystore.h"

class HistoryListModel;
class QChartView;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTableWidget;

class HistoryPage : public QWidget {
    Q_OBJECT

public:
    explicit HistoryPage(HistoryStore &store, QWidget *parent = nullptr);
    ~HistoryPage() override;

    // Reads the store (the page starts empty until then): call it when the page opens.
    void refresh();
    // The same in two event-loop turns: the list first, the chart over every run in the
    // next, so that opening the page over hundreds of runs never holds the window long.
    void refreshInSteps();
    // The selected runs, in the order chosen (at most two).
    QList<qint64> selectedRuns() const { return m_chosen; }
    // Selects the rows (tests, the demo); more than two keeps the last two.
    void selectRows(const QList<int> &rows);

    bool exportCsv(const QString &path, QString *error = nullptr) const;
    bool exportChartPng(const QString &path, QString *error = nullptr) const;

    HistoryListModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    QTableWidget *comparisonTable() const { return m_compareTable; }
    QChartView *trendView() const { return m_trendView; }
    QChartView *comparisonView() const { return m_compareView; }
    QStackedWidget *detail() const { return m_detail; }
    QLabel *emptyLabel() const { return m_empty; }
    QLabel *hintLabel() const { return m_hint; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *deleteButton() const { return m_delete; }

    enum Detail { TrendDetail = 0, ComparisonDetail = 1, EmptyDetail = 2 };

signals:
    void sig_showRun(const BenchSummary &summary);
    // Just before sig_showRun: the run's model as the history names it.
    void sig_showRunModel(const QString &customModelName);
    void sig_back();

public slots:
    void onOpenBtnClicked();
    void onDeleteBtnClicked();
    void onExportCsvBtnClicked();
    void onExportChartBtnClicked();

protected:
    // Read afresh whenever the page comes up, however it was reached.
    void showEvent(QShowEvent *event) override;
    // The question before a delete; a test answers it without a dialog.
    virtual bool confirmDelete();

private:
    void onSelectionChanged();
    void showTrend();
    void showComparison(const HistoryEntry &older, const HistoryEntry &newer);
    static QString verdictLabel(Verdict v);
    void updateButtons();
    QList<HistoryEntry> chosenEntries() const;

    HistoryStore &m_store;
    HistoryListModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    QStackedWidget *m_detail = nullptr;
    QChartView *m_trendView = nullptr;
    QLabel *m_hint = nullptr;
    QTableWidget *m_compareTable = nullptr;
    QChartView *m_compareView = nullptr;
    QLabel *m_empty = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_exportCsv = nullptr;
    QPushButton *m_exportChart = nullptr;
    QList<qint64> m_chosen;
    bool m_selecting = false;
    QTimer *m_trendLater = nullptr; // a later refresh stops a chart still waiting to be drawn
};
