// The main window's widget set: builds every widget of the window, each under its
// object name, and holds non-owning pointers to them (the widgets belong to the
// window). Page controllers keep a pointer to it and address widgets by these names.
// Page indexes of `tab`: 0 homepage, 1 platpage, 2 checkpage, 3 benchpage,
// 4 resultpage, 5 infopage, 6 downloadpage, 7 hwerrpage, 8 historypage (added by the
// main window: it needs the history store).
#pragma once

#include <QCoreApplication>
#include <QString>

class QCheckBox;
class QLabel;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QWidget;
class LostFocusHidePushButton;
class ScoreWidget;
class HistoryPage;

class MainWindowUi {
    // Texts are looked up in the window's context, "MainWindow".
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    enum Page { HomePage = 0, PlatPage, CheckPage, BenchPage, ResultPage, InfoPage, DownloadPage, HwErrPage, HistoryPageIndex };

    // Builds everything on the window with page 0 of `tab` and of `downloadtab` current.
    void setupUi(QMainWindow *window);
    // The description page's rich text (context "MainWindow").
    static QString descriptionHtml();

    QWidget *centralwidget = nullptr;
    QWidget *container = nullptr;
    QWidget *body = nullptr;
    QStackedWidget *tab = nullptr;

    QWidget *header = nullptr;
    QLabel *sys_logo = nullptr;
    QLabel *sys_title_label = nullptr;
    QPushButton *sys_menu_btn = nullptr;
    QPushButton *sys_min_btn = nullptr;
    QPushButton *sys_close_btn = nullptr;

    QWidget *footer = nullptr;
    QLabel *home_computer_info_label = nullptr;
    QLabel *version_label = nullptr;

    // 0 homepage
    QWidget *homepage = nullptr;
    QPushButton *home_page_start_btn = nullptr;
    QPushButton *home_download_btn = nullptr;
    QPushButton *select_model_btn = nullptr;
    LostFocusHidePushButton *select_new_model_btn = nullptr;
    QLabel *home_time_icon = nullptr;
    QLabel *home_time_label = nullptr;

    // 1 platpage
    QWidget *platpage = nullptr;
    QLabel *label_27 = nullptr; // GPU picture
    QLabel *label_30 = nullptr; // CPU picture
    QCheckBox *gpu_checkbox = nullptr;
    QLabel *gpu_tip_label = nullptr;
    QPushButton *gpu_err_btn = nullptr;
    QCheckBox *cpu_checkbox = nullptr;
    QLabel *cpu_tip_label = nullptr;
    QPushButton *cpu_err_btn = nullptr;
    QLabel *plat_page_gpu_name = nullptr;
    QLabel *plat_page_cpu_name = nullptr;
    QPushButton *plat_page_start_btn = nullptr;
    QPushButton *plat_page_back_btn = nullptr;

    // 2 checkpage
    QWidget *checkpage = nullptr;
    QStackedWidget *checktab = nullptr;
    QWidget *page = nullptr;
    QLabel *checking_animation_label = nullptr;
    QLabel *label_12 = nullptr;
    QPushButton *stop_checking_btn = nullptr;
    QWidget *page_2 = nullptr;
    QLabel *checking_animation_label_2 = nullptr;
    QLabel *label_26 = nullptr;
    QLabel *label_3 = nullptr;
    QPushButton *checking_page_back_btn = nullptr;

    // 3 benchpage
    QWidget *benchpage = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *bench_page_ani_label = nullptr;
    QLabel *frame_label = nullptr;
    QLabel *progress_desc_label = nullptr;
    QLabel *progress_label = nullptr;
    QLabel *label = nullptr;
    QLabel *bench_page_modename_label = nullptr;
    QPushButton *stop_bench_btn = nullptr;

    // 4 resultpage
    QWidget *resultpage = nullptr;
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

    // 5 infopage
    QWidget *infopage = nullptr;
    QTextBrowser *textBrowser = nullptr;
    QPushButton *info_page_back_btn = nullptr;

    // 6 downloadpage; pages of `downloadtab`: 0 select, 1 downloading, 2 failed, 3 finished
    QWidget *downloadpage = nullptr;
    QStackedWidget *downloadtab = nullptr;
    QWidget *select_model_page = nullptr;
    QCheckBox *qianwen_checkbox = nullptr;
    QLabel *qianwen_size_label = nullptr;
    QCheckBox *orionstar_checkbox = nullptr;
    QLabel *orionstar_size_label = nullptr;
    QPushButton *download_btn = nullptr;
    QPushButton *select_model_page_slow_btn = nullptr;
    QWidget *downloading_page = nullptr;
    QLabel *varify_label = nullptr;
    QPushButton *pause_btn = nullptr;
    QPushButton *resume_btn = nullptr;
    QProgressBar *download_progressbar = nullptr;
    QLabel *download_speed_label = nullptr;
    QLabel *remain_time_label = nullptr;
    QPushButton *downloading_page_slow_btn = nullptr;
    QWidget *download_failed_page = nullptr;
    QLabel *varify_label_2 = nullptr;
    QLabel *cur_ver_label_2 = nullptr;
    QPushButton *redown_btn = nullptr;
    QPushButton *download_failed_page_back_btn = nullptr;
    QWidget *download_finish_page = nullptr;
    QLabel *varify_label_3 = nullptr;
    QPushButton *download_page_start_btn = nullptr;
    QPushButton *download_finish_page_back_btn = nullptr;

    // 7 hwerrpage
    QWidget *hwerrpage = nullptr;
    QLabel *label_22 = nullptr;
    QLabel *label_23 = nullptr;
    QLabel *result_page_pc_model_label_6 = nullptr;
    QPushButton *hwerr_page_quit_btn = nullptr;

    // 8 historypage
    HistoryPage *historypage = nullptr;
};
