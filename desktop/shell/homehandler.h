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

    // The run's model is the user's file, by its header's name.
    void showCustomModel(const QString &name);

signals:
    // The catalogue's choice takes over again (home, restart, the other-model menu): a
    // file of the user's choice is forgotten.
    void sig_modelChoiceReset();
    // The window's page this controller's pages want shown; the window shows it.
    void sig_pageRequested(int page);
    // What the user asked for on the home page; the window passes it on. The platform
    // page's start reaches the window as PlatPage::sig_startRequested.
    void sig_downloadRequested(LlmModel model);
    void sig_infoRequested(int returnPage);

public slots:
    void onModelDownloadedStatusChanged(LlmModel m);

private:
    void chooseModel();

    plat &m_catalog;
    MainWindowUi *ui = nullptr;
    LlmModel m_model = LlmModel::OrionStar;
};
