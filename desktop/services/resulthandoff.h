// Where a finished run goes: the local database, system information (with the NVIDIA
// tool's output after a failed CUDA run) and the reporter.
#pragma once

#include <QObject>
#include <QThread>
#include <functional>
#include <optional>

#include "orchestration/benchhandoff.h"
#include "orchestration/settings.h"
#include "services/collectthread.h"
#include "services/historystore.h"
#include "services/runmetadata.h"
#include "services/runwriter.h"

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
    ResultHandoff(const plat &catalog, const Settings &settings, DatabaseHandler &database, Reporter &reporter,
                  const ReportConsent *consent = nullptr, QObject *parent = nullptr);
    // A run still waiting for its report (the collection did not end) is stored without one,
    // and every run handed over is written before the hand-off is gone.
    ~ResultHandoff() override;

    // Start-up: extra trusted certificates, the database (databasePath,
    // else "<dataDir>memcache.dat"), the send of a report left from earlier runs, and this
    // hand-off on the session. (initSystemInformation() comes first of all.)
    // Runs kept by an earlier start because the database could not take them are stored first.
    void startServices(BenchSession &session, const QString &databasePath = QString());

    // Kept until the run's report is built (reportResults), so that the run and its report
    // are written together.
    void storeHistory(const BenchSummary &summary, const QJsonObject &document) override;
    bool startCollect(std::function<void()> finished) override;
    QString nvidiaSmiOutput() const override;
    QStringList cpuNames() const override;
    QStringList gpuNames() const override;
    // Hands the run kept by storeHistory and its report to the writing thread, which
    // seals the report and writes both in one transaction; then the newest queued report
    // is sent. Returns at once: sig_runHandled says when the run is in.
    void reportResults(const QJsonObject &document) override;

    // The run (history when given, report when queueReport) in one transaction, on the
    // calling thread; a failure is also announced by sig_runNotStored. For the console
    // front end, which has no window to keep answering.
    StoreOutcome storeRun(const std::optional<BenchSummary> &history, const QJsonObject &document, bool queueReport);

    // Returns once every run handed over so far has been written (sig_runHandled follows
    // from the event loop). For an orderly end and for tests of the whole program.
    void waitForWrites();

    CollectThread &collectThread() { return m_collect; }

signals:
    // The database could not take a finished run; keptAt: where it waits for the next
    // start (empty when it could not be kept either).
    void sig_runNotStored(const QString &error, const QString &keptAt);
    // A finished run handed over by the session has been written (stored), or could not be
    // (sig_runNotStored came first). Emitted on the GUI thread, once per run.
    void sig_runHandled(bool stored);

private:
    StoreOutcome store(const FinishedRun &run);
    // The run (and the report document, when given) to the writing thread.
    void hand(FinishedRun run, const QJsonObject &reportDocument = QJsonObject());
    void onWritten(const RunJobDone &done);

    const plat &m_catalog;
    const Settings m_settings;
    RunnerBuilds m_runnerBuilds;
    DatabaseHandler &m_database;
    Reporter &m_reporter;
    const ReportConsent *m_consent;
    CollectThread m_collect;
    std::function<void()> m_collected;
    // A run that scored, waiting for its report; its document still without metadata,
    // which the writing thread adds from m_unreportedSource.
    std::optional<FinishedRun> m_unreported;
    MetadataSource m_unreportedSource;
    QThread m_writerThread;
    RunWriter *m_writer; // lives on m_writerThread
};
