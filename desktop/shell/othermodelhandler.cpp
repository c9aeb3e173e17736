/*
 * Takes a picked file from the dialog to an identity in the session. choose() starts a worker
 * thread for the inspection, whose result is queued back to onInspected() on the handler's own
 * thread; there the digest either matches a catalogue model or the file is registered as a custom
 * one. A second thread links missing catalogue models from the stores. Both threads watch m_stop,
 * and the two thread pointers double as guards against a second start.
 */
#include "shell/othermodelhandler.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include "orchestration/benchsession.h"
#include "orchestration/plat.h"
#include "services/logcategories.h"
#include "services/modelcheck.h"
#include "shell/homepage.h"
#include "shell/mainwindowui.h"
#include "shell/othermodeldialog.h"

OtherModelHandler::OtherModelHandler(plat &catalog, BenchSession &session, ModelSources sources, QObject *parent)
    : QObject(parent), m_catalog(catalog), m_session(session), m_sources(std::move(sources))
{
    qRegisterMetaType<ModelInspection>("ModelInspection");
}

OtherModelHandler::~OtherModelHandler()
{
    // Both thread bodies use members of this object, so each must have ended before the members
    // go. The shared flag asks them to give up early, which keeps the waits below short.
    m_stop = true;
    if (m_worker)
        m_worker->wait();
    if (m_linker)
        m_linker->wait();
}

void OtherModelHandler::linkCatalogueModelsFromStores()
{
    // The linker is not reset after its pass, so once one has started, later calls return here. A
    // call that finds nothing missing starts no thread and leaves a later call free to look again.
    if (m_linker)
        return;
    // Collected here and captured by value, so the thread works on its own list and does not touch
    // the catalogue.
    QList<ModelInfo> missing;
    for (const ModelInfo &info : m_catalog.models())
        if (!QFileInfo::exists(info.localPath))
            missing << info;
    if (missing.isEmpty())
        return;
    m_linker.reset(QThread::create([this, missing] {
        const ModelCheck check(m_sources.databaseFile);
        const QList<FoundModel> found = ModelStores(m_sources.locations).scan();
        for (const ModelInfo &info : missing) {
            QString message;
            if (linkFromStores(info, found, check, &message, &m_stop)) {
                const LlmModel model = info.model;
                // Queued to this object, so the signal goes out on the handler's thread and not on
                // the linker's.
                QMetaObject::invokeMethod(this, [this, model] { emit sig_catalogueModelLinked(model); },
                                          Qt::QueuedConnection);
            }
            qCDebug(lcModels).noquote() << "[models]" << message;
            if (m_stop)
                break;
        }
    }));
    m_linker->start();
}

void OtherModelHandler::setup(MainWindowUi *form)
{
    ui = form;
    connect(ui->homepage, &HomePage::sig_modelFileRequested, this, &OtherModelHandler::onModelFileRequested);
}

void OtherModelHandler::onModelFileRequested()
{
    if (m_worker)
        return;
    OtherModelDialog dialog(ModelStores(m_sources.locations).scan(), ui ? ui->homepage->window() : nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const FoundModel file = dialog.chosen();
    choose(file, dialog.chosenFromDialog() ? QStringLiteral("file dialog") : file.storeName());
}

void OtherModelHandler::choose(const FoundModel &file, const QString &foundIn)
{
    // Tested again although onModelFileRequested() did so: its dialog runs an event loop, during
    // which another check may have begun.
    if (m_worker)
        return;
    if (ui) {
        ui->homepage->home_page_start_btn->setEnabled(false);
        ui->homepage->home_time_label->setStyleSheet(QString());
        ui->homepage->home_time_label->setText(tr("正在校验模型文件…"));
        ui->homepage->home_time_label->show();
    }
    m_stop = false;
    // A file of several gigabytes takes a while to digest; the window stays live.
    m_worker.reset(QThread::create([this, file, foundIn] {
        const ModelCheck check(m_sources.databaseFile);
        const ModelInspection result =
            inspectModelFile(check, m_sources.runnerPath, file.path, foundIn, file.claimedSha256, &m_stop);
        QMetaObject::invokeMethod(this, [this, result] { onInspected(result); }, Qt::QueuedConnection);
    }));
    m_worker->start();
}

void OtherModelHandler::onInspected(const ModelInspection &result)
{
    if (m_worker) {
        // The queued result can arrive while the thread is still winding down, and destroying a
        // running QThread is fatal. The reset comes before any signal below, so receivers see
        // isChecking() as false and may call choose() again.
        m_worker->wait();
        m_worker.reset();
    }
    if (ui)
        ui->homepage->home_page_start_btn->setEnabled(true);
    if (!result.identity) {
        qCDebug(lcModels).noquote() << "[models]" << result.error;
        // The choice between the two notices rests on the wording of the error, so these words
        // must stay in step with the message the inspection gives for a digest mismatch.
        const QString shown = result.error.contains(QLatin1String("is damaged"))
                                  ? tr("该模型文件已损坏：SHA-256 与其名称不符")
                                  : tr("该文件不是可用的 GGUF 模型");
        if (ui) {
            ui->homepage->home_time_label->setStyleSheet(QStringLiteral("color: #e04040;"));
            ui->homepage->home_time_label->setText(shown);
        }
        emit sig_checkFailed(result.error);
        return;
    }
    ModelIdentity identity = *result.identity;
    const ModelDigest digest{identity.path, identity.size, 0, identity.sha1, identity.sha256};
    if (const std::optional<LlmModel> known = catalogueModelOf(digest, m_catalog.models())) {
        identity.custom = false;
        // The catalogue's own file: used where it lies, through a link in the models folder
        // when that has none, so the home page and the run find it in its usual place.
        const QString local = m_catalog.modelInfo(*known).localPath;
        // Resolving the path first makes the link point at the real file, not at another link. The
        // path is cleared only when the link was made; if something already stands there or
        // linking fails, the identity keeps the chosen path.
        if (!QFileInfo::exists(local) && QFile::link(QFileInfo(identity.path).canonicalFilePath(), local))
            identity.path.clear();
        m_session.setModelIdentity(identity);
        qCDebug(lcModels).noquote() << "[models]" << identity.path << "is the catalogue's" << int(*known);
        emit sig_catalogueModelChosen(*known);
        return;
    }
    ModelInfo custom = customModelInfo(identity.path, identity.size, identity.displayName());
    custom.sha1 = identity.sha1;
    // Catalogue and session are both updated before the signal, so its receivers can already read
    // the new model from either.
    m_catalog.setCustomModel(custom);
    m_session.setModelIdentity(identity);
    qCDebug(lcModels).noquote() << "[models] custom model" << identity.displayName() << identity.sha256;
    emit sig_customModelChosen(identity.displayName());
}

void OtherModelHandler::forget()
{
    if (m_session.modelIdentity().isValid())
        m_session.setModelIdentity(ModelIdentity());
}
