#include "services/runwriter.h"

#include "services/databasehandler.h"
#include "services/logcategories.h"
#include "services/reporter.h"

RunWriter::RunWriter(const QString &connectionName, QObject *parent)
    : QObject(parent), m_connectionName(connectionName)
{
}

void RunWriter::write(const RunJob &job)
{
    FinishedRun run = job.run;
    if (job.addMetadata)
        run.document = withMetadata(job.source, run.document);
    if (!job.reportDocument.isEmpty())
        run.reportBody = Reporter::sealReport(m_machine, withMetadata(job.reportSource, job.reportDocument));

    RunJobDone done;
    if (!run.keepHistory && run.reportBody.isEmpty()) {
        done.outcome.stored = true;  // nothing to write
        emit sig_written(done);
        return;
    }
    // Made and destroyed here: the connection belongs to this thread alone.
    DatabaseHandler database(m_connectionName);
    database.open(job.databaseFile, job.spareDir);
    done.outcome = storeFinishedRun(database, run);
    done.reportQueued = done.outcome.stored && !run.reportBody.isEmpty();
    done.movedAside = database.lastMovedAside();
    emit sig_written(done);
}
