// The desktop program's SQLite file memcache.dat: the last successful run and the
// queue of sealed result reports. GUI thread only; failures are logged and give
// empty results.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "benchsummary.h"

class DatabaseHandler : public QObject {
    Q_OBJECT
public:
    static constexpr int kScoreFuncId = 1000;

    static DatabaseHandler &instance();
    ~DatabaseHandler() override;

    // Opens "<dataDir>memcache.dat" and creates the tables that are missing.
    void open();
    // Same with an explicit file (tests, tools); closes a connection already open.
    void open(const QString &filePath);
    bool isOpen() const;

    void clearHistory();
    // False (and logged) when the row was not written.
    bool insertHistory(const BenchSummary &summary);
    // clearHistory and insertHistory as one transaction: a run that cannot be written
    // leaves the previous run in place instead of an empty history.
    void replaceHistory(const BenchSummary &summary);
    bool selectLatestHistory(BenchSummary &summary);

    void insertScore(const QString &body);
    // The newest score record; body is empty when there is none.
    void selectLatestScore(int &recordId, QString &body);
    // False when a delete statement failed; the rows it named may still be there.
    bool deleteScores(const QList<int> &recordIds);

private:
    DatabaseHandler();
};
