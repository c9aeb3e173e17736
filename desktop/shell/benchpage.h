// Page 3 of the window: the model's animation while a run goes on, which device is
// being tested, the progress and the stop button.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class BenchPage : public QWidget {
    Q_OBJECT

public:
    explicit BenchPage(QWidget *parent = nullptr);

    QProgressBar *progressBar = nullptr;
    QLabel *bench_page_ani_label = nullptr;
    QLabel *frame_label = nullptr;
    QLabel *progress_desc_label = nullptr;
    QLabel *progress_label = nullptr;
    QLabel *label = nullptr;
    QLabel *bench_page_modename_label = nullptr;
    QPushButton *stop_bench_btn = nullptr;
    QLabel *remain_label = nullptr; // time left, estimated from the questions done

signals:
    void sig_stopRequested();
};
