// Page 0 of the window: the model on offer, its start or download button and the
// menu that offers the other model.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class LostFocusHidePushButton;

class HomePage : public QWidget {
    Q_OBJECT

public:
    explicit HomePage(QWidget *parent = nullptr);

    QPushButton *home_page_start_btn = nullptr;
    QPushButton *home_download_btn = nullptr;
    QPushButton *select_model_btn = nullptr;
    LostFocusHidePushButton *select_new_model_btn = nullptr;
    QPushButton *use_other_model_btn = nullptr;
    QLabel *home_time_icon = nullptr;
    QLabel *home_time_label = nullptr;
    QLabel *home_notice_label = nullptr; // what became of the last run ("测试已停止")
    QLabel *home_check_label = nullptr;  // the model file's check: under way, or what is wrong with it

signals:
    // The model file is present and the user goes on to choose devices.
    void sig_startRequested();
    void sig_downloadRequested();
    // The menu's entry: the model not shown now.
    void sig_otherModelRequested();
    // "使用其他模型…": a GGUF of the user's choice.
    void sig_modelFileRequested();

private slots:
    void onSelectModelBtnClicked();
    void onSelectNewModelBtnClicked();
};
