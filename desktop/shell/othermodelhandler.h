// "使用其他模型…" on the home page: offers the models found in the user's stores and any
// file, then checks the chosen one off the window's thread (digest through the model
// check, header through the runner). A file whose digest is a catalogue model's becomes
// that model; any other becomes the run's custom model.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>

#include "orchestration/catalogtypes.h"
#include "services/modelinspect.h"

class BenchSession;
class MainWindowUi;
class plat;

class OtherModelHandler : public QObject {
    Q_OBJECT
public:
    OtherModelHandler(plat &catalog, BenchSession &session, ModelSources sources, QObject *parent = nullptr);
    ~OtherModelHandler() override;

    void setup(MainWindowUi *form);
    // A catalogue model missing from the models folder but kept in one of the user's stores
    // is linked in place, off the window's thread (only files of its size are read).
    void linkCatalogueModelsFromStores();
    bool isChecking() const { return m_worker != nullptr; }

signals:
    // The chosen file passed its check: a custom model by its header's name, or a
    // catalogue model's own file.
    void sig_customModelChosen(const QString &name);
    void sig_catalogueModelChosen(LlmModel model);
    void sig_checkFailed(const QString &message);
    // A store's file now stands in the models folder for the catalogue model.
    void sig_catalogueModelLinked(LlmModel model);

public slots:
    // Opens the dialog over the window.
    void onModelFileRequested();
    // Checks one file (the dialog's choice; tests call it directly).
    void choose(const FoundModel &file, const QString &foundIn);
    // A catalogue model was picked again: the run forgets the chosen file.
    void forget();

private:
    void onInspected(const ModelInspection &result);

    plat &m_catalog;
    BenchSession &m_session;
    ModelSources m_sources;
    MainWindowUi *ui = nullptr;
    std::unique_ptr<QThread> m_worker;
    std::unique_ptr<QThread> m_linker;
    std::atomic_bool m_stop{false};
};
