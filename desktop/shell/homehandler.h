// The home and platform pages: which model is offered, whether its file is present,
// which devices can be tested, and the hand-over of the user's choice to a run.
#pragma once

#include <QObject>

#include "orchestration/catalogtypes.h"

class MainWindowUi;

class HomeHandler : public QObject {
    Q_OBJECT

public:
    static HomeHandler &instance();

    void setup(MainWindowUi *ui);
    void goHome();
    void restart();
    void selectModel(LlmModel m);
    void showModelState(LlmModel m);
    void pickSingleModel();
    void showPlatformPage();

    LlmModel currentModel() const { return m_model; }
    // Display name in the interface language, and with " 14B" or " 7B".
    static QString displayName(LlmModel m);
    static QString modelLabel(LlmModel m);

public slots:
    void onModelDownloadedStatusChanged(LlmModel m);

protected slots:
    void onHomePageStartBtnClicked();
    void onHomePageDownloadBtnClicked();
    void onSelectModelBtnClicked();
    void onSelectNewModelBtnClicked();
    void onPlatPageStartBtnClicked();
    void onPlatPageBackBtnClicked();
    void onGPUCheckStateChanged(int state);
    void onCPUCheckStateChanged(int state);
    void onGPUErrorTipBtnClicked();
    void onCPUErrorTipBtnClicked();

private:
    HomeHandler() = default;
    void chooseModel();
    void updateStartButton();

    MainWindowUi *ui = nullptr;
    LlmModel m_model = LlmModel::OrionStar;
};
