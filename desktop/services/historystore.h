// Every run that scored, in memcache.dat's runhistory table: the run summary in the
// same binary record as historyscoreinfo, the per-device figures that record drops,
// and the per-phase figures and reproduction metadata of the result document when it
// has them. GUI thread only (the database's connection).
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>

#include "orchestration/benchsummary.h"
#include "orchestration/modelidentity.h"

class DatabaseHandler;

struct HistoryEntry {
    qint64 id = 0;
    qint64 createtime = 0; // seconds since 1970 UTC: when the run ended
    LlmModel model = LlmModel::OrionStar;
    int score = 0;
    BenchSummary summary;
    QJsonObject devices;  // "CPU"/"GPU" → n_valid_questions, avg_t_load_ms, n_choice, n_correct, and
                          // for a run of repetitions "repetitions": count and each figure's values
    QJsonObject phases;   // "CPU"/"GPU" → the document's per-device "phases"
    QJsonObject metadata; // the document's "metadata"
    ModelIdentity identity; // the document's "model_identity"; invalid for runs stored before it
    QJsonArray workloads;   // the document's "workloads"; empty for a run without extended tests

    // The summary with what the binary record drops put back (phases, valid questions,
    // mean load time, the workloads' figures), as the result page shows a run.
    BenchSummary fullSummary() const;
};

// One run's per-device scores for the chart over time (0: the device did not score).
struct TrendPoint {
    qint64 time = 0;
    int gpuScore = 0;
    int cpuScore = 0;
};

class HistoryStore {
public:
    explicit HistoryStore(DatabaseHandler &db) : m_db(db) {}

    // Stores one run (document may be empty); the new id, 0 when it was not written (logged).
    qint64 insertRun(const BenchSummary &summary, const QJsonObject &document);
    int count() const;
    // Newest first, limit entries from offset.
    QList<HistoryEntry> page(int offset, int limit) const;
    bool load(qint64 id, HistoryEntry &entry) const;
    // The newest run; false when the table holds none.
    bool latest(HistoryEntry &entry) const;
    // The newest stored run that ended at `endtime` with `score`; false when none did.
    bool findRun(qint64 endtime, int score, HistoryEntry &entry) const;
    // Every run, oldest first.
    QList<TrendPoint> trend() const;
    bool remove(qint64 id);

    // The insert itself, for the migration that fills the table from an older file.
    static bool insertRow(QSqlDatabase &db, const BenchSummary &summary, const QJsonObject &document,
                          QSqlError *error, qint64 *id = nullptr);

private:
    DatabaseHandler &m_db;
};

// What the local database keeps of one finished run, written in one transaction: all of
// it or nothing.
struct FinishedRun {
    // The run scored: the latest-run row (historyscoreinfo) replaced and a runhistory row added.
    bool keepHistory = false;
    BenchSummary summary;
    QJsonObject document; // the result document, for the runhistory row
    QString reportBody;   // the sealed report to queue; empty: none
};

struct StoreOutcome {
    bool stored = false;
    QString error;       // why not, when not
    QString pendingPath; // where the run was kept instead; empty when it could not be kept
};

// Writes the run; when the database cannot take it, keeps it as "pending-<UTC>.json" beside
// the database (or in the database's spare folder) for storePendingRuns at the next start.
StoreOutcome storeFinishedRun(DatabaseHandler &db, const FinishedRun &run);
// A run that scored, without a report. Used by the desktop and the console front end alike.
StoreOutcome storeFinishedRun(DatabaseHandler &db, const BenchSummary &summary, const QJsonObject &document);
// Stores the runs kept by an earlier start, oldest first; a stored one's file is removed.
// Returns how many were stored.
int storePendingRuns(DatabaseHandler &db);
