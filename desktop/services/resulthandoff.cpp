/*
 * Takes finished runs from the session to the database and starts the sending of their reports.
 * storeHistory() parks a run in m_unreported until reportResults() joins it with its report;
 * hand() then queues both as one job for m_writer on its own thread, and onWritten() picks up the
 * outcome back on this object's thread. storeRun() is the separate, blocking path, which seals and
 * stores on the caller's thread. startServices() must come before either, since it opens the
 * database.
 */
#include "services/resulthandoff.h"

#include "orchestration/benchsession.h"
#include "services/databasehandler.h"
#include "services/historystore.h"
#include "services/logcategories.h"
#include "services/reportconsent.h"
#include "services/reporter.h"
#include "services/runmetadata.h"
#include "services/systeminfo.h"
#include "services/tlstrust.h"

// The writer is made without a parent because moveToThread() refuses an object that has one; the
// thread's finished signal deletes it instead. This object's address in the name keeps the names
// of two living hand-offs apart.
ResultHandoff::ResultHandoff(const plat &catalog, const Settings &settings, DatabaseHandler &database,
                             Reporter &reporter, const ReportConsent *consent, QObject *parent)
    : QObject(parent), m_catalog(catalog), m_settings(settings), m_runnerBuilds(settings.binDir()),
      m_database(database), m_reporter(reporter), m_consent(consent),
      m_writer(new RunWriter(QStringLiteral("%1.writer.%2")
                                 .arg(QLatin1String(DatabaseHandler::kMainConnection))
                                 .arg(quintptr(this), 0, 16),
                             settings))
{
    qRegisterMetaType<RunJobDone>();
    m_writer->moveToThread(&m_writerThread);
    connect(&m_writerThread, &QThread::finished, m_writer, &QObject::deleteLater);
    connect(m_writer, &RunWriter::sig_written, this, &ResultHandoff::onWritten, Qt::QueuedConnection);
    m_writerThread.setObjectName(QStringLiteral("run writer"));
    m_writerThread.start();

    // Queued: finished() is emitted on the collecting thread, the callback belongs to the GUI thread.
    connect(&m_collect, &QThread::finished, this, [this] {
        // The callback is taken out before it is called, so it runs once and may itself call
        // startCollect() with a new one.
        if (auto done = std::exchange(m_collected, nullptr))
            done();
    }, Qt::QueuedConnection);
    // Reports left from before the user allowed sending go once sending is allowed.
    if (m_consent)
        connect(m_consent, &ReportConsent::sig_changed, this, [this](bool allowed) {
            if (allowed)
                m_reporter.reportScore();
        });
}

ResultHandoff::~ResultHandoff()
{
    if (m_unreported)
        hand(*std::exchange(m_unreported, std::nullopt));
    // Must come before quit(): the wait needs the writer's event loop still running to reach the
    // jobs queued ahead of it.
    waitForWrites();
    m_writerThread.quit();
    m_writerThread.wait();
}

// Must not be called on the writer thread, where a blocking queued call to itself would deadlock.
void ResultHandoff::waitForWrites()
{
    // Behind every job handed over: jobs are taken in order.
    QMetaObject::invokeMethod(m_writer, [] {}, Qt::BlockingQueuedConnection);
}

void ResultHandoff::startServices(BenchSession &session, const QString &databasePath)
{
    TlsTrust::apply(m_settings);
    if (databasePath.isEmpty())
        m_database.open(m_settings);
    else
        m_database.open(databasePath);
    // Needs the database open, as does the send below, which picks its record from it.
    storePendingRuns(m_database);
    if (!m_consent || m_consent->allowed())
        m_reporter.reportScore();
    session.setHandoff(this);
}

void ResultHandoff::storeHistory(const BenchSummary &summary, const QJsonObject &document)
{
    // A run whose report never came (a new run finished while the tool was collecting)
    // goes in on its own, before this one.
    if (m_unreported)
        hand(*std::exchange(m_unreported, std::nullopt));
    FinishedRun run;
    run.keepHistory = true;
    run.summary = summary;
    run.document = document;
    // Set only after the older run was handed over above, because hand() copies m_unreportedSource
    // into that run's job.
    m_unreportedSource = metadataSource(m_catalog, document);
    m_unreported = std::move(run);
}

bool ResultHandoff::startCollect(std::function<void()> finished)
{
    // A collection under way keeps its own callback; the one passed here is dropped and the caller
    // gets false.
    if (m_collect.isRunning())
        return false;
    m_collected = std::move(finished);
    m_collect.start(QThread::InheritPriority);
    return true;
}

QString ResultHandoff::nvidiaSmiOutput() const { return m_collect.output(); }

QStringList ResultHandoff::cpuNames() const { return ::cpuNames(); }

QStringList ResultHandoff::gpuNames() const { return ::gpuNames(); }

void ResultHandoff::reportResults(const QJsonObject &document)
{
    // With no run parked, an empty one with keepHistory unset carries the report alone.
    FinishedRun run = m_unreported ? *std::exchange(m_unreported, std::nullopt) : FinishedRun();
    if (m_consent && !m_consent->allowed()) {
        qCInfo(lcReport) << "[Reporter] sending results is off: the run was not reported";
        hand(std::move(run));
        return;
    }
    if (document.isEmpty())
        qCDebug(lcReport) << "reportScore QJsonObject isEmpty!";
    hand(std::move(run), document);
}

// Gathers all the writer needs into a job captured by value, so later changes to the members here
// do not reach a job already queued. Without a report document the run is handed over for storing
// alone.
void ResultHandoff::hand(FinishedRun run, const QJsonObject &reportDocument)
{
    RunJob job;
    // Read before run is moved into the job below.
    job.addMetadata = run.keepHistory;
    job.source = m_unreportedSource;
    job.run = std::move(run);
    job.reportDocument = reportDocument;
    if (!reportDocument.isEmpty())
        job.reportSource = metadataSource(m_catalog, reportDocument);
    job.databaseFile = m_database.filePath();
    job.spareDir = m_database.spareDir();
    QMetaObject::invokeMethod(m_writer, [writer = m_writer, job] { writer->write(job); }, Qt::QueuedConnection);
}

// Reopening comes first because reportScore() reads the queue through m_database. A run that was
// not stored triggers no send, and sig_runHandled comes last in either case.
void ResultHandoff::onWritten(const RunJobDone &done)
{
    // The writer found the file damaged and put a fresh one in its place: this thread's
    // connection still reads the old one.
    if (!done.movedAside.isEmpty())
        m_database.open(m_database.filePath(), m_database.spareDir());
    if (!done.outcome.stored)
        emit sig_runNotStored(done.outcome.error, done.outcome.pendingPath);
    else if (done.reportQueued)
        m_reporter.reportScore();
    emit sig_runHandled(done.outcome.stored);
}

StoreOutcome ResultHandoff::storeRun(const std::optional<BenchSummary> &history, const QJsonObject &document,
                                     bool queueReport)
{
    FinishedRun run;
    if (history) {
        run.keepHistory = true;
        run.summary = *history;
        run.document = document;
    }
    if (queueReport)
        run.reportBody = m_reporter.sealReport(withMetadata(m_catalog, m_runnerBuilds, document));
    StoreOutcome outcome = store(run);
    // An empty body makes store() write the history alone, or nothing at all, and still return
    // stored. That success is turned into a failure here, so the caller learns that the requested
    // report is missing; the empty path says that no run is waiting for the next start.
    if (outcome.stored && queueReport && run.reportBody.isEmpty()) {
        // The run is in; only the report is missing, and nothing was queued.
        outcome.stored = false;
        outcome.error = QStringLiteral("the report cannot be sealed");
        emit sig_runNotStored(outcome.error, QString());
    }
    return outcome;
}

StoreOutcome ResultHandoff::store(const FinishedRun &run)
{
    // Neither history nor a report: counts as stored without touching the database.
    if (!run.keepHistory && run.reportBody.isEmpty()) {
        StoreOutcome nothing;
        nothing.stored = true;
        return nothing;
    }
    const StoreOutcome outcome = storeFinishedRun(m_database, run);
    if (!outcome.stored)
        emit sig_runNotStored(outcome.error, outcome.pendingPath);
    return outcome;
}
