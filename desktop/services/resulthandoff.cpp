/*
 * Connects a benchmark session to the database, the machine facts and the upload queue. Start-up
 * opens the database before a queued report is sent. After a run, the result document gets its
 * metadata here on the way to history or to the reporter, while collection runs on its own thread
 * and calls back when it ends.
 */
#include "services/resulthandoff.h"

#include "orchestration/benchsession.h"
#include "services/databasehandler.h"
#include "services/historystore.h"
#include "services/reporter.h"
#include "services/runmetadata.h"
#include "services/systeminfo.h"
#include "services/tlstrust.h"

ResultHandoff::ResultHandoff(const plat &catalog, DatabaseHandler &database, Reporter &reporter, QObject *parent)
    : QObject(parent), m_catalog(catalog), m_database(database), m_reporter(reporter)
{
    // Queued: finished() is emitted on the collecting thread, the callback belongs to the GUI thread.
    connect(&m_collect, &QThread::finished, this, [this] {
        // Emptied before the call, so the callback can itself start another collection without its
        // new callback being wiped afterwards.
        if (auto done = std::exchange(m_collected, nullptr))
            done();
    }, Qt::QueuedConnection);
}

void ResultHandoff::startServices(BenchSession &session, const QString &databasePath)
{
    TlsTrust::apply();
    if (databasePath.isEmpty())
        m_database.open();
    else
        m_database.open(databasePath);
    m_reporter.reportScore();
    session.setHandoff(this);
}

void ResultHandoff::storeHistory(const BenchSummary &summary, const QJsonObject &document)
{
    storeFinishedRun(m_database, summary, withMetadata(m_catalog, document));
}

bool ResultHandoff::startCollect(std::function<void()> finished)
{
    if (m_collect.isRunning())
        return false;
    m_collected = std::move(finished);
    m_collect.start(QThread::InheritPriority);
    return true;
}

QString ResultHandoff::nvidiaSmiOutput() const { return m_collect.output(); }

// The :: picks the free function; without it the member would call itself forever.
QStringList ResultHandoff::cpuNames() const { return ::cpuNames(); }

QStringList ResultHandoff::gpuNames() const { return ::gpuNames(); }

void ResultHandoff::reportResults(const QJsonObject &document)
{
    m_reporter.recordScore(withMetadata(m_catalog, document));
    m_reporter.reportScore();
}
