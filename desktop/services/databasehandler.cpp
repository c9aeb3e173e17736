#include "databasehandler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "appenv.h"
#include "benchsummaryrecord.h"

namespace {

const char kConnection[] = "database_connection";

QSqlDatabase connection() { return QSqlDatabase::database(QLatin1String(kConnection)); }

// Runs while the application object is destroyed: later, at static destruction, the
// SQL driver plugin may already be gone.
void closeConnection()
{
    if (!QSqlDatabase::contains(QLatin1String(kConnection)))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(kConnection), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(kConnection));
}

}  // namespace

DatabaseHandler &DatabaseHandler::instance()
{
    static DatabaseHandler handler;
    return handler;
}

DatabaseHandler::DatabaseHandler()
{
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kConnection));
    qAddPostRoutine(closeConnection);
}

DatabaseHandler::~DatabaseHandler() = default;

void DatabaseHandler::open()
{
    open(QDir(appEnv().dataDir).absoluteFilePath(QStringLiteral("memcache.dat")));
}

void DatabaseHandler::open(const QString &filePath)
{
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(kConnection), false);
    if (db.isOpen())
        db.close();
    db.setDatabaseName(filePath);
    if (!db.open()) {
        qDebug() << "[db] fail to open" << filePath << db.lastError().text();
        return;
    }
    static const struct {
        const char *sql;
        const char *failure;
    } kTables[] = {
        {"CREATE TABLE IF NOT EXISTS rptscoreinfo(recid INTEGER UNIQUE PRIMARY KEY, funcid INTEGER, "
         "funcvalue blob, createtime TIMESTAMP)",
         "[db] fail to create rptscoreinfo table."},
        {"CREATE TABLE IF NOT EXISTS rptclickinfo(recid INTEGER UNIQUE PRIMARY KEY, funcid INTEGER, "
         "funcvalue INTEGER, createtime TIMESTAMP)",
         "[db] fail to create rptclickinfo table."},
        {"CREATE TABLE IF NOT EXISTS historyscoreinfo(recid INTEGER UNIQUE PRIMARY KEY, score blob, "
         "createtime TIMESTAMP)",
         "[db] fail to create historyscoreinfo table."},
    };
    for (const auto &table : kTables) {
        QSqlQuery query(db);
        if (!query.exec(QLatin1String(table.sql)))
            qDebug() << table.failure << query.lastError().text();
    }
}

bool DatabaseHandler::isOpen() const { return QSqlDatabase::database(QLatin1String(kConnection), false).isOpen(); }

void DatabaseHandler::clearHistory()
{
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("DELETE FROM historyscoreinfo")))
        qDebug() << "[db] clear history score info failed." << query.lastError().text();
}

bool DatabaseHandler::insertHistory(const BenchSummary &summary)
{
    QSqlQuery query(connection());
    query.prepare(QStringLiteral(
        "INSERT INTO historyscoreinfo (score, createtime) VALUES (:fscore, datetime('now', 'localtime'))"));
    query.bindValue(QStringLiteral(":fscore"), BenchSummaryRecord::encode(summary));
    if (!query.exec()) {
        qDebug() << "[db] history score insert failed." << query.lastError().text();
        return false;
    }
    return true;
}

void DatabaseHandler::replaceHistory(const BenchSummary &summary)
{
    QSqlDatabase db = connection();
    const bool inTransaction = db.transaction();
    clearHistory();
    const bool written = insertHistory(summary);
    if (!inTransaction)
        return;
    if (written)
        db.commit();
    else
        db.rollback();
}

bool DatabaseHandler::selectLatestHistory(BenchSummary &summary)
{
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("SELECT * FROM historyscoreinfo ORDER BY recid DESC LIMIT 0,1"))) {
        qDebug() << "[db] select history score info failed." << query.lastError().text();
        return false;
    }
    if (!query.next())
        return false;
    if (!BenchSummaryRecord::decode(query.value(1).toByteArray(), summary))
        qDebug() << "[db] history score record is incomplete.";
    return true;
}

void DatabaseHandler::insertScore(const QString &body)
{
    QSqlQuery query(connection());
    query.prepare(QStringLiteral("INSERT INTO rptscoreinfo (funcid, funcvalue, createtime) "
                                 "VALUES (:fid, :fval, datetime('now', 'localtime'))"));
    query.bindValue(QStringLiteral(":fid"), kScoreFuncId);
    query.bindValue(QStringLiteral(":fval"), body.toLatin1());
    if (!query.exec())
        qDebug() << "[db] score insert failed." << query.lastError().text();
}

void DatabaseHandler::selectLatestScore(int &recordId, QString &body)
{
    body.clear();
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("SELECT * FROM rptscoreinfo WHERE funcid=%1 ORDER BY recid DESC LIMIT 0,1")
                         .arg(kScoreFuncId))) {
        qDebug() << "[db] select score info failed." << query.lastError().text();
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
        if (!query.exec(QStringLiteral("DELETE FROM rptscoreinfo WHERE recid=%1 AND funcid=%2").arg(id).arg(kScoreFuncId))) {
            qDebug() << "[db] delete score info failed." << query.lastError().text();
            all = false;
        }
    }
    return all;
}
