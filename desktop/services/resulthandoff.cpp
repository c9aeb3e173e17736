#include "services/resulthandoff.h"

#include "orchestration/benchsession.h"
#include "services/databasehandler.h"
#include "services/historystore.h"
#include "services/reporter.h"
#include "services/runmetadata.h"
#include "services/systeminfo.h"
#include "services/tlstrust.h"

ResultHandoff &ResultHandoff::instance()
{
    static ResultHandoff handoff;
    return handoff;
}

ResultHandoff::ResultHandoff()
{
    // Queued: finished() is emitted on the collecting thread, the callback belongs to the GUI thread.
    connect(&m_collect, &QThread::finished, this, [this] {
        if (auto done = std::exchange(m_collected, nullptr))
            done();
    }, Qt::QueuedConnection);
}

void ResultHandoff::startServices(BenchSession &session)
{
    TlsTrust::apply();
    DatabaseHandler::instance().open();
    Reporter::instance().reportScore();
    session.setHandoff(&instance());
}

void ResultHandoff::storeHistory(const BenchSummary &summary, const QJsonObject &document)
{
    storeFinishedRun(DatabaseHandler::instance(), summary, withMetadata(document));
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

QStringList ResultHandoff::cpuNames() const { return ::cpuNames(); }

QStringList ResultHandoff::gpuNames() const { return ::gpuNames(); }

void ResultHandoff::reportResults(const QJsonObject &document)
{
    Reporter &reporter = Reporter::instance();
    reporter.recordScore(withMetadata(document));
    reporter.reportScore();
}
