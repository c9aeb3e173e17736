// Asks before the program quits while a benchmark or a download runs, and before runs
// are deleted from the history. Accepted only through "是"; the close button and "否"
// reject.
#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;
class DialogFrame;

class ExitConfirmDialog : public QDialog {
    Q_OBJECT

public:
    enum Kind { Benchmark = 0, Download = 1, DeleteRuns = 2, StopRun = 3 };

    ExitConfirmDialog(int kind, QWidget *parent = nullptr);
    ~ExitConfirmDialog() override;

    DialogFrame &frame() const { return *m_frame; }
    QLabel *benchmarkLabel() const { return m_benchmark; }
    QLabel *downloadLabel() const { return m_download; }
    QLabel *deleteLabel() const { return m_delete; }
    QLabel *stopLabel() const { return m_stop; }
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *rejectButton() const { return m_reject; }

private:
    std::unique_ptr<DialogFrame> m_frame;
    QLabel *m_benchmark = nullptr;
    QLabel *m_download = nullptr;
    QLabel *m_stop = nullptr;
    QLabel *m_delete = nullptr;
    QPushButton *m_accept = nullptr;
    QPushButton *m_reject = nullptr;
};
