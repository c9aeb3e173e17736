// Page 6 of the window: choosing a model to download, the transfer, and its failed
// and finished views. Pages of `downloadtab`: 0 select, 1 downloading, 2 failed,
// 3 finished.
#pragma once

#include <QWidget>

#include "orchestration/catalogtypes.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

class DownloadPage : public QWidget {
    Q_OBJECT

public:
    enum Inner { SelectPage = 0, DownloadingPage = 1, FailedPage = 2, FinishedPage = 3 };

    explicit DownloadPage(QWidget *parent = nullptr);

    // The download button is usable while a usable model is ticked.
    void refreshDownloadButton();

    QStackedWidget *downloadtab = nullptr;
    QWidget *select_model_page = nullptr;
    QCheckBox *qianwen_checkbox = nullptr;
    QLabel *qianwen_size_label = nullptr;
    QCheckBox *orionstar_checkbox = nullptr;
    QLabel *orionstar_size_label = nullptr;
    QPushButton *download_btn = nullptr;
    QPushButton *select_model_page_slow_btn = nullptr;
    QWidget *downloading_page = nullptr;
    QLabel *download_model_label = nullptr;
    QLabel *varify_label = nullptr;
    QPushButton *pause_btn = nullptr;
    QPushButton *cancel_btn = nullptr;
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

signals:
    // The selection view's button, with the model ticked.
    void sig_downloadRequested(LlmModel model);
    // Either "download slow" button: the ways to fetch the file by hand.
    void sig_manualDownloadRequested();
    void sig_pauseRequested();
    void sig_cancelRequested();
    void sig_resumeRequested();
    void sig_redownloadRequested();
    // Back from the failed or finished view.
    void sig_backRequested();
    // The finished view's start button: the user goes on to choose devices.
    void sig_startRequested();

private slots:
    void onDownloadBtnClicked();
    void onQianWenBtnCheckChanged(int state);
    void onOrionstarBtnCheckChanged(int state);
};
