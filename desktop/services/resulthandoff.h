// Where a finished run goes: the local database, system information (with the NVIDIA
// tool's output after a failed CUDA run) and the reporter.
#pragma once

#include <QObject>
#include <functional>

#include "orchestration/benchhandoff.h"
#include "services/collectthread.h"

class BenchSession;
class DatabaseHandler;
class Reporter;
class plat;

class ResultHandoff : public QObject, public BenchHandoff {
    Q_OBJECT
public:
    ResultHandoff(const plat &catalog, DatabaseHandler &database, Reporter &reporter, QObject *parent = nullptr);

    // Start-up after initAppEnv: extra trusted certificates, the database (databasePath,
    // else "<dataDir>memcache.dat"), the send of a report left from earlier runs, and this
    // hand-off on the session. (initSystemInformation() comes first of all, before initAppEnv.)
    void startServices(BenchSession &session, const QString &databasePath = QString());

    void storeHistory(const BenchSummary &summary, const QJsonObject &document) override;
    bool startCollect(std::function<void()> finished) override;
    QString nvidiaSmiOutput() const override;
    QStringList cpuNames() const override;
    QStringList gpuNames() const override;
    void reportResults(const QJsonObject &document) override;

    CollectThread &collectThread() { return m_collect; }

private:
    const plat &m_catalog;
    DatabaseHandler &m_database;
    Reporter &m_reporter;
    CollectThread m_collect;
    std::function<void()> m_collected;
};
