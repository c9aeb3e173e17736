// Page 7 of the window: this computer cannot run the test, what it would need, and
// which check failed with what was found.
#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class plat;

class HwErrPage : public QWidget {
    Q_OBJECT

public:
    explicit HwErrPage(QWidget *parent = nullptr);

    // The requirements of the smallest model and every check the machine failed, with
    // the figures found, read from the catalogue.
    void describe(const plat &catalog);
    // One line per failed check, e.g. "内存 7.6 GB，需要 8 GB".
    static QStringList failedChecks(const plat &catalog);

    QLabel *label_22 = nullptr;
    QLabel *label_23 = nullptr;
    QLabel *result_page_pc_model_label_6 = nullptr;
    QLabel *hwerr_reason_label = nullptr;
    QPushButton *hwerr_page_quit_btn = nullptr;

signals:
    void sig_quitRequested();
};
