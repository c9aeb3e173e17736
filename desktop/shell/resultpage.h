// Page 4 of the window: the score of a run, per device, with the advice line, and the
// ways on from there (description, history, another run, home).
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class ScoreWidget;

class ResultPage : public QWidget {
    Q_OBJECT

public:
    explicit ResultPage(QWidget *parent = nullptr);

    QLabel *result_page_model_icon = nullptr;
    QLabel *result_page_model_text = nullptr;
    QLabel *result_page_no_score_label = nullptr;
    QLabel *score_label = nullptr;
    QLabel *result_page_device_type_label = nullptr;
    ScoreWidget *gpu_score_widget = nullptr;
    ScoreWidget *cpu_score_widget = nullptr;
    QLabel *gpu_phase_label = nullptr;
    QLabel *cpu_phase_label = nullptr;
    QPushButton *desc_btn = nullptr;
    QPushButton *restart_btn = nullptr;
    QPushButton *result_page_back_btn = nullptr;
    QPushButton *history_btn = nullptr;
    QLabel *result_page_advice_label = nullptr;
    QLabel *result_page_time_label = nullptr;
    QPushButton *score_detail_btn = nullptr;

signals:
    void sig_infoRequested();
    void sig_historyRequested();
    // "得分构成": what the shown score is made of.
    void sig_scoreDetailRequested();
    void sig_restartRequested();
    void sig_homeRequested();
};
