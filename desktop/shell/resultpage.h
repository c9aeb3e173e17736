// Page 4 of the window: the score of a run, per device, with the advice line, and the
// ways on from there (description, history, another run, home).
#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QMenu;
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
    QPushButton *share_btn = nullptr;
    QPushButton *extended_btn = nullptr; // the extended tests' figures; shown when the run has them
    QLabel *result_page_rank_label = nullptr; // where the run stands among reported runs
    // The share button's menu: copy as text, copy as Markdown, save the card as a picture.
    QMenu *share_menu = nullptr;
    QAction *copy_text_action = nullptr;
    QAction *copy_markdown_action = nullptr;
    QAction *save_card_action = nullptr;
    // The region of the page the shared picture shows: score, cards and their lines.
    static QRect cardRect() { return QRect(69, 50, 782, 332); }

signals:
    void sig_infoRequested();
    void sig_historyRequested();
    // "得分构成": what the shown score is made of.
    void sig_scoreDetailRequested();
    // "扩展测试": the figures and charts of the run's extended workloads.
    void sig_extendedRequested();
    void sig_restartRequested();
    void sig_homeRequested();
};
