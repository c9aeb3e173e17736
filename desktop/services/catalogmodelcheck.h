// The catalogue model's own file, checked as every model file is before it is offered or
// run: its size, the catalogue's SHA-1, and the SHA-256 the hub stated when this program
// downloaded it. A file put there by hand that the catalogue has no digest for is held
// against the hub's SHA-256 of the model's source. The console and the desktop's home page
// both go through this, so a wrong file of the right size never runs as the model.
#pragma once

#include <QString>
#include <atomic>

#include "orchestration/catalogtypes.h"
#include "orchestration/hubsettings.h"
#include "services/hubclient.h"
#include "services/modelcheck.h"

// The repository's metadata for that revision, waiting for the answer (any thread: the
// wait runs its own event loop).
HubRepoInfo fetchHubRepo(const HubSettings &settings, const QString &repo, const QString &revision);

// Any thread. The verdict names the file and, on a mismatch, what was expected and found;
// the file itself is never touched.
ModelVerification verifyCatalogModel(const ModelCheck &check, const HubSettings &hub, const ModelInfo &info,
                                     const std::atomic_bool *stop = nullptr, const ModelCheck::Progress &progress = {});
