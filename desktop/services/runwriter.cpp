/*
 * Completes a finished run with metadata and a sealed report, stores it through a database
 * connection made for that run, and signals the outcome.
 */
#include "services/runwriter.h"

#include "services/databasehandler.h"
#include "services/logcategories.h"
#include "services/reporter.h"

RunWriter::RunWriter(const QString &connectionName, const Settings &settings, QObject *parent)
    : QObject(parent), m_connectionName(connectionName), m_settings(settings), m_runnerBuilds(settings.binDir())
{
}

void RunWriter::write(const RunJob &job)
{
    // The job is const, so metadata and report body go into a copy.
    FinishedRun run = job.run;
    if (job.addMetadata)
        run.document = withMetadata(job.source, m_runnerBuilds, run.document);
    if (!job.reportDocument.isEmpty())
        run.reportBody =
            Reporter::sealReport(m_machine, m_settings, withMetadata(job.reportSource, m_runnerBuilds, job.reportDocument));

    RunJobDone done;
    // Without history or a report, success is signalled without opening the database.
    if (!run.keepHistory && run.reportBody.isEmpty()) {
        done.outcome.stored = true;  // nothing to write
        emit sig_written(done);
        return;
    }
    // Made and destroyed here: the connection belongs to this thread alone.
    DatabaseHandler database(m_connectionName);
    database.open(job.databaseFile, job.spareDir);
    done.outcome = storeFinishedRun(database, run);
    // A report counts as queued only if the run was stored too.
    done.reportQueued = done.outcome.stored && !run.reportBody.isEmpty();
    done.movedAside = database.lastMovedAside();
    emit sig_written(done);
}
