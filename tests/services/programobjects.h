// The program's objects a service test needs, created from one settings value in the
// composition root's order and destroyed in reverse.
#pragma once

#include "orchestration/benchsession.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/plat.h"
#include "orchestration/settings.h"
#include "services/databasehandler.h"
#include "services/reporter.h"
#include "services/resulthandoff.h"

struct ProgramObjects {
    explicit ProgramObjects(const Settings &s)
        : settings(s), catalog(settings), session(catalog, settings), reporter(database, settings),
          handoff(catalog, settings, database, reporter)
    {
    }
    Settings settings;
    plat catalog;
    IPCManager receiver;
    BenchSession session;
    DatabaseHandler database;
    Reporter reporter;
    ResultHandoff handoff;
};
