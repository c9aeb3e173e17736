// The desktop program's SQLite file memcache.dat: the last successful run, every run
// that scored (runhistory, see HistoryStore) and the queue of sealed result reports.
// Each handler's connection is used only on the thread that created the handler;
// failures are logged and give empty results. A file that cannot be
// opened, fails its integrity check or cannot be brought to the current schema is
// renamed aside (never deleted) and a fresh one takes its place.
#pragma once

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include "orchestration/benchsummary.h"

struct Settings;

class DatabaseHandler : public QObject {
    Q_OBJECT
public:
    static constexpr int kScoreFuncId = 1000;
    // PRAGMA user_version of a file this program writes; 0 is a file from before the
    // run history, 1 one from before the model check's table.
    static constexpr int kSchemaVersion = 4;

    // The program's own connection, which the window reads through.
    static const char kMainConnection[];

    // One handler per connection name: the handler owns its named SQLite connection,
    // and only the thread that creates it may use it.
    explicit DatabaseHandler(QObject *parent = nullptr);
    DatabaseHandler(const QString &connectionName, QObject *parent = nullptr);
    ~DatabaseHandler() override;

    // Opens "<dataDir>memcache.dat" and creates the tables that are missing; the cache
    // directory is the spare place for a run the file cannot take.
    void open(const Settings &settings);
    // "<dataDir>memcache.dat".
    static QString defaultFilePath(const Settings &settings);
    // Same with an explicit file (tests, tools); closes a connection already open.
    // spareDir: where a run is kept when neither the file nor its folder can take it.
    void open(const QString &filePath, const QString &spareDir = QString());
    bool isOpen() const;
    QSqlDatabase database() const;
    QString filePath() const { return m_filePath; }
    QString spareDir() const { return m_spareDir; }
    // Where the last damaged file was moved; empty when none was this session.
    QString lastMovedAside() const { return m_movedAside; }

    // After a write failed: when the error says the file is damaged, moves it aside,
    // opens a fresh one and returns true, so that the caller writes again once.
    bool recoverFrom(const QSqlError &error);

    void clearHistory();
    // False (and logged) when the row was not written.
    bool insertHistory(const BenchSummary &summary);
    // clearHistory and insertHistory as one transaction: a run that cannot be written
    // leaves the previous run in place instead of an empty history. False when so.
    bool replaceHistory(const BenchSummary &summary);
    bool selectLatestHistory(BenchSummary &summary);

    // False (and logged) when the report was not queued.
    bool insertScore(const QString &body);

    // The single statements, on a connection the caller may hold in a transaction.
    static bool writeHistoryRow(QSqlDatabase &db, const BenchSummary &summary, QSqlError *error);
    static bool writeScoreRow(QSqlDatabase &db, const QString &body, QSqlError *error);
    // The newest score record; body is empty when there is none.
    void selectLatestScore(int &recordId, QString &body);
    // False when a delete statement failed; the rows it named may still be there.
    bool deleteScores(const QList<int> &recordIds);

private:
    QSqlDatabase connection() const;
    // Empty when the file is usable at the current schema; else why it is not.
    QString openAndMigrate(QSqlDatabase &db, bool *transient);
    void moveAsideAndReopen(const QString &reason);

    QString m_connectionName;
    QString m_filePath;
    QString m_spareDir;
    QString m_movedAside;
};
