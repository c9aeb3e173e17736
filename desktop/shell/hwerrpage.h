// Page 7 of the window: this computer cannot run the test, and what it would need.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

class HwErrPage : public QWidget {
    Q_OBJECT

public:
    explicit HwErrPage(QWidget *parent = nullptr);

    QLabel *label_22 = nullptr;
    QLabel *label_23 = nullptr;
    QLabel *result_page_pc_model_label_6 = nullptr;
    QPushButton *hwerr_page_quit_btn = nullptr;

signals:
    void sig_quitRequested();
};
