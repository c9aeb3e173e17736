/*
 * Settles the model a run measures and hands its identity to the session, by one of two routes.
 * Without options.modelFile the catalogue entry counts, and a missing file is first looked for in
 * the stores and linked. With one, the file is inspected and its digest compared with the
 * catalogue's models. That second route may change options.model and the catalogue's custom row,
 * so callers should read both only after the call.
 */
#include "zyntrabench/modelchoice.h"

#include <QFileInfo>

#include "orchestration/benchsession.h"
#include "orchestration/plat.h"
#include "services/modelcheck.h"
#include "services/modelinspect.h"

ModelChoiceResult chooseModel(BenchOptions &options, BenchSession &session, const ModelCheck &check,
                              const ModelStores &stores, const QString &runnerPath)
{
    ModelChoiceResult r;
    plat &catalog = session.catalog();
    if (options.modelFile.isEmpty()) {
        ModelInfo info = catalog.modelInfo(options.model);
        if (!QFileInfo::exists(info.localPath)) {
            QString message;
            if (linkFromStores(info, stores.scan(), check, &message))
                r.note = message;
        }
        // A catalogue file is named by its digest too; one that is missing or unreadable is
        // left to the run, which reports it as before.
        if (QFileInfo::exists(info.localPath)) {
            if (const ModelInspection seen = inspectCatalogModelFile(check, runnerPath, info.localPath); seen.identity)
                session.setModelIdentity(*seen.identity);
        }
        // Still ok when the file is missing, so that main can go on to download it and then call
        // this again to identify it.
        r.ok = true;
        return r;
    }

    const ModelInspection seen = inspectModelFile(check, runnerPath, options.modelFile, QStringLiteral("command line"));
    if (!seen.identity) {
        r.exitCode = ExitUsage;
        r.error = seen.error;
        return r;
    }
    // A copy, since a catalogue match below clears custom before the session gets the identity.
    ModelIdentity identity = *seen.identity;
    const ModelDigest digest{identity.path, identity.size, 0, identity.sha1, identity.sha256};
    if (const std::optional<LlmModel> known = catalogueModelOf(digest, catalog.models())) {
        // The catalogue's own file under another name: scored as that model, in its prompts.
        options.model = *known;
        identity.custom = false;
        r.note = QStringLiteral("%1 is the catalogue's %2 (SHA-256 %3)")
                     .arg(options.modelFile, catalog.modelInfo(*known).fileName, identity.sha256);
    } else {
        options.model = LlmModel::Custom;
        ModelInfo custom = customModelInfo(identity.path, identity.size, identity.displayName());
        // customModelInfo is given only path, size and display name, so the SHA-1 is added before
        // the row enters the catalogue.
        custom.sha1 = identity.sha1;
        catalog.setCustomModel(custom);
        r.note = QStringLiteral("%1: %2 (%3, %4), SHA-256 %5, a model outside the catalogue")
                     .arg(options.modelFile, identity.displayName(), identity.header.architecture,
                          identity.header.fileType, identity.sha256);
    }
    session.setModelIdentity(identity);
    r.ok = true;
    return r;
}
