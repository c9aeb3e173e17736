// Page 1 of the window: the devices the chosen model can run on, each with a check
// box, the extended tests (off by default) and the start of a run on the devices the
// user ticked.
#pragma once

#include <QList>
#include <QWidget>

#include "orchestration/catalogtypes.h"

class QCheckBox;
class QLabel;
class QPushButton;

class PlatPage : public QWidget {
    Q_OBJECT

public:
    explicit PlatPage(QWidget *parent = nullptr);

    // The model a start on this page runs.
    void setModel(LlmModel model) { m_model = model; }
    LlmModel model() const { return m_model; }
    // The start button is usable while at least one device is ticked.
    void refreshStartButton();
    // The time the extended tests add, from this machine's measured rates; 0: not known yet.
    void setExtendedSeconds(qint64 seconds);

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
    QCheckBox *extended_checkbox = nullptr;
    QLabel *extended_tip_label = nullptr;

signals:
    // The model set last and the ticked devices, GPU before CPU; never with none. With
    // `extended` the workloads follow the question set on each device.
    void sig_startRequested(LlmModel model, const QList<DeviceType> &devices, bool extended);
    void sig_backRequested();
    // An unsupported device's error button: why it cannot be tested.
    void sig_infoRequested();

private slots:
    void onPlatPageStartBtnClicked();

private:
    LlmModel m_model = LlmModel::OrionStar;
};
