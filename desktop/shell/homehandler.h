// The home and platform pages: which model is offered, whether its file is present,
// which devices can be tested, and the hand-over of the user's choice to a run.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

#include "orchestration/catalogtypes.h"
#include "orchestration/hubsettings.h"
#include "orchestration/modelidentity.h"
#include "services/modelcheck.h"
#include "services/modelinspect.h"

class BenchSession;
class MainWindowUi;
class plat;

class HomeHandler : public QObject {
    Q_OBJECT

public:
    // A catalogue model's file of the right size is checked (digests through the model
    // check, header through the runner) before 开始测试 is offered; the run is named by
    // what the check found. hub: the digest of a file the catalogue has none for.
    // dualModel: [common] dualmodel, the user picks one of the two models.
    HomeHandler(plat &catalog, BenchSession &session, ModelSources sources, HubSettings hub, bool dualModel,
                QObject *parent = nullptr);
    ~HomeHandler() override;

    void setup(MainWindowUi *ui);
    void goHome();
    void restart();
    void selectModel(LlmModel m);
    void showModelState(LlmModel m);
    void pickSingleModel();
    void showPlatformPage();

    LlmModel currentModel() const { return m_model; }
    bool isChecking() const { return m_checker != nullptr; }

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
    // The shown model's file was checked: accepted, or refused with why (one English line).
    void sig_modelChecked(LlmModel model, bool accepted, const QString &message);

public slots:
    void onModelDownloadedStatusChanged(LlmModel m);

private:
    struct Checked {
        ModelVerification verification;
        std::optional<ModelIdentity> identity;
    };
    void chooseModel();
    void startCheck(LlmModel m);
    void onChecked(LlmModel m, const Checked &checked);
    void showRefused(const ModelVerification &v);

    plat &m_catalog;
    BenchSession &m_session;
    ModelSources m_sources;
    HubSettings m_hub;
    const bool m_dualModel;
    MainWindowUi *ui = nullptr;
    LlmModel m_model = LlmModel::OrionStar;
    // One check at a time; a model shown while one runs is checked after it.
    std::unique_ptr<QThread> m_checker;
    std::optional<LlmModel> m_checkNext;
    std::atomic_bool m_stop{false};
    bool m_platformsAfterCheck = false; // restart(): on to the devices once the file passed
};
