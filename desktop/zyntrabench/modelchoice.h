// Which file a zyntrabench run measures: the catalogue model in the models folder (or,
// when it is missing there, where a user's store keeps it, linked in place), or the
// --model-file of the user's choice. Either way the file is identified by its own digest
// through the one model check and by its GGUF header before anything runs.
#pragma once

#include <QString>

#include "services/modelstores.h"
#include "zyntrabench/benchoptions.h"

class BenchSession;
class ModelCheck;

struct ModelChoiceResult {
    bool ok = false;
    int exitCode = ExitScored; // when !ok
    QString error;             // when !ok: one line for standard error
    QString note;              // when ok: what was chosen, for standard error (may be empty)
};

// Fills the session's model identity (and, for a custom model, the catalogue's custom row);
// options.model becomes the catalogue model a --model-file's digest matches.
ModelChoiceResult chooseModel(BenchOptions &options, BenchSession &session, const ModelCheck &check,
                              const ModelStores &stores, const QString &runnerPath);
