// The home and platform pages: which model is offered, whether its file is present,
// which devices can be tested, and the hand-over of the user's choice to a run.
#pragma once

#include <QObject>

#include "orchestration/catalogtypes.h"

class MainWindowUi;
class plat;

class HomeHandler : public QObject {
    Q_OBJECT

public:
    explicit HomeHandler(plat &catalog, QObject *parent = nullptr);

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

signals:
    // What the user asked for on these pages; the window passes it on.
    void sig_startRequested(LlmModel model, const QList<DeviceType> &types);
    void sig_downloadRequested(LlmModel model);
    void sig_infoRequested(int returnPage);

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
    void chooseModel();
    void updateStartButton();

    plat &m_catalog;
    MainWindowUi *ui = nullptr;
    LlmModel m_model = LlmModel::OrionStar;
};
