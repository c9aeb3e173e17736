/*
 * Keeps one named SQLite connection, with its file, and runs the history and score-queue
 * statements on it. Opening goes through an integrity check and then the migrations; a file that
 * fails for a reason of its own is renamed aside and a fresh one opened under the same connection
 * name, while a passing trouble such as a lock leaves the file alone. Replacing the history and
 * queueing a score take the same way out when a write reports damage, and then write once more.
 * Statements look the connection up by name, so open() has to set the file before they are of use.
 */
#include "services/databasehandler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "orchestration/settings.h"
#include "services/benchsummaryrecord.h"
#include "services/databaseschema.h"
#include "services/logcategories.h"

namespace {

// The owner is destroyed before the application object: later the SQL driver plugin
// may already be gone.
void closeConnection(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    // The handle above lives in its own block because Qt wants no QSqlDatabase copy left when a
    // connection is removed; otherwise it warns and queries on that copy stop working.
    QSqlDatabase::removeDatabase(name);
}

}  // namespace

const char DatabaseHandler::kMainConnection[] = "database_connection";

DatabaseHandler::DatabaseHandler(QObject *parent) : DatabaseHandler(QLatin1String(kMainConnection), parent) {}

DatabaseHandler::DatabaseHandler(const QString &connectionName, QObject *parent)
    : QObject(parent), m_connectionName(connectionName)
{
    // Only registers the connection; no file is named or touched until open().
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
}

DatabaseHandler::~DatabaseHandler()
{
    closeConnection(m_connectionName);
}

// Without a second argument Qt tries to open a closed connection here, whereas the lookups that
// pass false only inspect or reconfigure it.
QSqlDatabase DatabaseHandler::connection() const { return QSqlDatabase::database(m_connectionName); }

QString DatabaseHandler::defaultFilePath(const Settings &settings)
{
    return QDir(settings.dataDir).absoluteFilePath(QStringLiteral("memcache.dat"));
}

void DatabaseHandler::open(const Settings &settings)
{
    open(defaultFilePath(settings), settings.cacheDir);
}

void DatabaseHandler::open(const QString &filePath, const QString &spareDir)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // Connect options and the file name take effect only at the next open, so an open connection
    // is closed first.
    if (db.isOpen())
        db.close();
    m_filePath = filePath;
    m_spareDir = spareDir;
    m_movedAside.clear();
    // Another process (zyntrabench) may hold a write lock for a moment.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    db.setDatabaseName(filePath);
    bool transient = false;
    const QString problem = openAndMigrate(db, &transient);
    if (problem.isEmpty())
        return;
    if (transient || !QFileInfo::exists(filePath)) {
        // Nothing to move aside (no file yet, or a busy, full or unwritable place): the
        // program goes on with what it has and every write logs its failure.
        qCDebug(lcDb) << "[db] fail to open" << filePath << problem;
        return;
    }
    moveAsideAndReopen(problem);
}

QString DatabaseHandler::openAndMigrate(QSqlDatabase &db, bool *transient)
{
    *transient = false;
    if (!db.open()) {
        *transient = schema::isTransient(db.lastError());
        return db.lastError().text();
    }
    // Opening is lazy: a file of random bytes only fails at its first statement.
    const QString damage = schema::integrityProblem(db, transient);
    if (!damage.isEmpty())
        return damage;
    // Reached only when the check found nothing, so no migration statement runs on a file that
    // fails it.
    return schema::migrate(db, transient);
}

void DatabaseHandler::moveAsideAndReopen(const QString &reason)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // Closed before the rename: Windows refuses to rename an open file, and elsewhere the handle
    // would follow the damaged file to its new name.
    db.close();
    const QString aside = schema::moveAside(m_filePath);
    if (aside.isEmpty()) {
        qCDebug(lcDb) << "[db] memcache.dat cannot be used and cannot be moved aside:" << m_filePath << reason;
        return;
    }
    m_movedAside = aside;
    qCDebug(lcDb).noquote() << QStringLiteral(
                                   "[db] memcache.dat cannot be used (%1): kept as %2, a fresh one is created.")
                                   .arg(reason, aside);
    bool transient = false;
    // The handle still carries the path and busy timeout from open(), and SQLite creates the file
    // now missing there. A second failure is only logged, so this cannot loop.
    const QString problem = openAndMigrate(db, &transient);
    if (!problem.isEmpty())
        qCDebug(lcDb) << "[db] fail to open" << m_filePath << problem;
}

bool DatabaseHandler::recoverFrom(const QSqlError &error)
{
    // Extended codes count by their low byte: 267 & 0xff is 11 (corrupt), so it passes, while 5
    // (busy) returns false and the file stays.
    if (!schema::isDamage(error) || m_filePath.isEmpty() || !QFileInfo::exists(m_filePath))
        return false;
    moveAsideAndReopen(error.text());
    return isOpen();
}

QSqlDatabase DatabaseHandler::database() const { return connection(); }

bool DatabaseHandler::isOpen() const { return QSqlDatabase::database(m_connectionName, false).isOpen(); }

void DatabaseHandler::clearHistory()
{
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("DELETE FROM historyscoreinfo")))
        qCDebug(lcDb) << "[db] clear history score info failed." << query.lastError().text();
}

bool DatabaseHandler::insertHistory(const BenchSummary &summary)
{
    QSqlDatabase db = connection();
    return writeHistoryRow(db, summary, nullptr);
}

bool DatabaseHandler::writeHistoryRow(QSqlDatabase &db, const BenchSummary &summary, QSqlError *error)
{
    QSqlQuery query(db);
    // recid is left out, so SQLite gives the row one more than the largest present;
    // selectLatestHistory relies on this to find the newest.
    query.prepare(QStringLiteral(
        "INSERT INTO historyscoreinfo (score, createtime) VALUES (:fscore, datetime('now', 'localtime'))"));
    query.bindValue(QStringLiteral(":fscore"), BenchSummaryRecord::encode(summary));
    if (!query.exec()) {
        qCDebug(lcDb) << "[db] history score insert failed." << query.lastError().text();
        if (error)
            *error = query.lastError();
        return false;
    }
    return true;
}

bool DatabaseHandler::replaceHistory(const BenchSummary &summary)
{
    // At most two passes: the second runs only after recoverFrom has put a fresh file in place.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlDatabase db = connection();
        const bool inTransaction = db.transaction();
        // Uses the same named connection, so its DELETE belongs to the transaction begun above and
        // a rollback brings the old row back.
        clearHistory();
        QSqlError error;
        bool written = writeHistoryRow(db, summary, &error);
        if (inTransaction) {
            if (written && !db.commit()) {
                // Taken from the connection, since the insert itself succeeded; recoverFrom below
                // then judges the commit's error.
                error = db.lastError();
                qCDebug(lcDb) << "[db] history score commit failed." << error.text();
                written = false;
            }
            if (!written)
                db.rollback();
        }
        if (written)
            return true;
        // A file damaged under the running program: the run goes into a fresh one.
        if (attempt > 0 || !recoverFrom(error))
            return false;
    }
    return false;
}

bool DatabaseHandler::selectLatestHistory(BenchSummary &summary)
{
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("SELECT * FROM historyscoreinfo ORDER BY recid DESC LIMIT 0,1"))) {
        qCDebug(lcDb) << "[db] select history score info failed." << query.lastError().text();
        return false;
    }
    if (!query.next())
        return false;
    // Column 1 is score, after recid. A record that does not decode fully is logged but still
    // counts as found; false means a failed query or an empty history.
    if (!BenchSummaryRecord::decode(query.value(1).toByteArray(), summary))
        qCDebug(lcDb) << "[db] history score record is incomplete.";
    return true;
}

bool DatabaseHandler::writeScoreRow(QSqlDatabase &db, const QString &body, QSqlError *error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO rptscoreinfo (funcid, funcvalue, createtime) "
                                 "VALUES (:fid, :fval, datetime('now', 'localtime'))"));
    query.bindValue(QStringLiteral(":fid"), kScoreFuncId);
    // Stored as Latin-1 bytes, which selectLatestScore turns back the same way; a character
    // outside Latin-1 would not survive.
    query.bindValue(QStringLiteral(":fval"), body.toLatin1());
    if (query.exec())
        return true;
    qCDebug(lcDb) << "[db] score insert failed." << query.lastError().text();
    if (error)
        *error = query.lastError();
    return false;
}

bool DatabaseHandler::insertScore(const QString &body)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlDatabase db = connection();
        QSqlError error;
        if (writeScoreRow(db, body, &error))
            return true;
        if (attempt > 0 || !recoverFrom(error))
            return false;
    }
    return false;
}

void DatabaseHandler::selectLatestScore(int &recordId, QString &body)
{
    // Cleared first, so an empty body tells the caller that nothing was found; recordId is then
    // left unchanged.
    body.clear();
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("SELECT * FROM rptscoreinfo WHERE funcid=%1 ORDER BY recid DESC LIMIT 0,1")
                         .arg(kScoreFuncId))) {
        qCDebug(lcDb) << "[db] select score info failed." << query.lastError().text();
        return;
    }
    if (!query.next())
        return;
    recordId = query.value(0).toInt();
    body = QString::fromLatin1(query.value(2).toByteArray());
}

bool DatabaseHandler::deleteScores(const QList<int> &recordIds)
{
    bool all = true;
    for (int id : recordIds) {
        QSqlQuery query(connection());
        // One statement per id, so a failure does not stop the rest. An id with no matching row is
        // no error, and the funcid condition spares rows of another kind; an empty list gives
        // true.
        if (!query.exec(
                QStringLiteral("DELETE FROM rptscoreinfo WHERE recid=%1 AND funcid=%2").arg(id).arg(kScoreFuncId))) {
            qCDebug(lcDb) << "[db] delete score info failed." << query.lastError().text();
            all = false;
        }
    }
    return all;
}
