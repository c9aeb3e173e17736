// Where a finished run goes: the local database, system information (with the NVIDIA
// tool's output after a failed CUDA run) and the reporter.
#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "orchestration/benchhandoff.h"
#include "services/collectthread.h"
#include "services/historystore.h"

class BenchSession;
class DatabaseHandler;
class Reporter;
class ReportConsent;
class plat;

class ResultHandoff : public QObject, public BenchHandoff {
    Q_OBJECT
public:
    // consent: the desktop's answer to whether results may be sent; while it is no, runs are
    // stored without a report and nothing is sent. None (the console): every report handed
    // over is queued and sent.
    ResultHandoff(const plat &catalog, DatabaseHandler &database, Reporter &reporter,
                  const ReportConsent *consent = nullptr, QObject *parent = nullptr);
    // A run still waiting for its report (the collection did not end) is stored without one.
    ~ResultHandoff() override;

    // Start-up after initAppEnv: extra trusted certificates, the database (databasePath,
    // else "<dataDir>memcache.dat"), the send of a report left from earlier runs, and this
    // hand-off on the session. (initSystemInformation() comes first of all, before initAppEnv.)
    // Runs kept by an earlier start because the database could not take them are stored first.
    void startServices(BenchSession &session, const QString &databasePath = QString());

    // Kept until the run's report is built (reportResults), so that the run and its report
    // are written together.
    void storeHistory(const BenchSummary &summary, const QJsonObject &document) override;
    bool startCollect(std::function<void()> finished) override;
    QString nvidiaSmiOutput() const override;
    QStringList cpuNames() const override;
    QStringList gpuNames() const override;
    // Writes the run kept by storeHistory and the sealed report in one transaction, then
    // sends the newest queued report.
    void reportResults(const QJsonObject &document) override;

    // The run (history when given, report when queueReport) in one transaction; a failure
    // is also announced by sig_runNotStored. For the console front end.
    StoreOutcome storeRun(const std::optional<BenchSummary> &history, const QJsonObject &document, bool queueReport);

    CollectThread &collectThread() { return m_collect; }

signals:
    // The database could not take a finished run; keptAt: where it waits for the next
    // start (empty when it could not be kept either).
    void sig_runNotStored(const QString &error, const QString &keptAt);

private:
    StoreOutcome store(const FinishedRun &run);

    const plat &m_catalog;
    DatabaseHandler &m_database;
    Reporter &m_reporter;
    const ReportConsent *m_consent;
    CollectThread m_collect;
    std::function<void()> m_collected;
    std::optional<FinishedRun> m_unreported; // a run that scored, waiting for its report
};
