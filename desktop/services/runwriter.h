// Writes finished runs on a thread of its own, so that the window never waits for the
// disk, the runners' build queries, the machine's texts or the sealing of a report. The
// writer opens its own connection to the program's database for each run and closes it
// afterwards: an SQLite connection may be used only on the thread that made it, and an
// open one would hold a file the program has meanwhile moved off.
#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>

#include "orchestration/settings.h"
#include "services/historystore.h"
#include "services/runmetadata.h"
#include "services/systeminfo.h"

// One finished run as the GUI thread hands it over: values only.
struct RunJob {
    FinishedRun run;                // run.reportBody is filled here when reportDocument is given
    bool addMetadata = false;       // run.document gets its "metadata" block first
    MetadataSource source;          // read from the catalogue when the run ended
    QJsonObject reportDocument;     // sealed (with its metadata) and queued with the run; empty: none
    MetadataSource reportSource;
    QString databaseFile;           // the program's database as the GUI thread has it open
    QString spareDir;
};

struct RunJobDone {
    StoreOutcome outcome;
    bool reportQueued = false;  // a sealed report went into the queue with the run
    QString movedAside;         // the database was found damaged and moved here; a fresh one took its place
};

class RunWriter : public QObject {
    Q_OBJECT
public:
    // connectionName: unique in the program; the writer's own connection.
    // settings: the runners' folder and what a sealed report names the machine with.
    RunWriter(const QString &connectionName, const Settings &settings, QObject *parent = nullptr);

public slots:
    // On the writer's thread; jobs are written in the order they were handed over.
    void write(const RunJob &job);

signals:
    void sig_written(const RunJobDone &done);

private:
    QString m_connectionName;
    const Settings m_settings;
    RunnerBuilds m_runnerBuilds; // asked on this writer's thread only
    SystemInfo m_machine;  // collected on the first report this writer seals
};

Q_DECLARE_METATYPE(RunJobDone)
