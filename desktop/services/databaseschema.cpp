#include "services/databaseschema.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QSqlQuery>
#include <QVariant>

#include "services/benchsummaryrecord.h"
#include "services/historystore.h"
#include "services/logcategories.h"

namespace schema {

namespace {

// Primary SQLite result codes (the driver reports extended ones).
enum : int {
    kError = 1, kBusy = 5, kLocked = 6, kNoMem = 7, kReadOnly = 8, kIoErr = 10, kCorrupt = 11,
    kFull = 13, kCantOpen = 14, kNotADb = 26
};

// The low byte of an extended code is its primary code: 266, a failed read, is 256 + 10 and gives
// kIoErr. A code that is missing or not a number gives 0, which counts neither as damage nor as
// transient.
int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : 0;
}

// Carries an error out of a step, since the query that produced it is gone by the time migrate
// builds its message.
struct Failure {
    QString text;
    bool transient = false;
};

bool run(QSqlDatabase &db, const QString &sql, Failure &failure)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    failure.text = query.lastError().text();
    failure.transient = isTransient(query.lastError());
    return false;
}

// Version 1: every run that scored, newest last; the run already kept in
// historyscoreinfo becomes its first row.
bool toVersion1(QSqlDatabase &db, Failure &failure)
{
    if (!run(db, QStringLiteral(
                     "CREATE TABLE IF NOT EXISTS runhistory(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "createtime INTEGER NOT NULL, model INTEGER NOT NULL, score INTEGER NOT NULL, "
                     "summary BLOB NOT NULL, devices TEXT, phases TEXT, metadata TEXT)"),
             failure) ||
        !run(db, QStringLiteral("CREATE INDEX IF NOT EXISTS runhistory_by_time ON runhistory(createtime, id)"),
             failure))
        return false;
    QSqlQuery old(db);
    // Read in recid order, so that the new ids, which grow with each insert, keep the old
    // sequence.
    if (!old.exec(QStringLiteral("SELECT score FROM historyscoreinfo ORDER BY recid"))) {
        failure.text = old.lastError().text();
        failure.transient = isTransient(old.lastError());
        return false;
    }
    while (old.next()) {
        BenchSummary summary;
        if (!BenchSummaryRecord::decode(old.value(0).toByteArray(), summary) || summary.score <= 0)
            continue; // an unreadable old row stays where it is; the history starts without it
        QSqlError error;
        // Old rows carry no extra run data, hence the empty object. A failed insert ends the step,
        // and the rollback in migrate also removes the rows copied before it.
        if (!HistoryStore::insertRow(db, summary, QJsonObject(), &error)) {
            failure.text = error.text();
            failure.transient = isTransient(error);
            return false;
        }
    }
    return true;
}

// Version 2: what the model check found per file, so that a file of several gigabytes is
// read once per size and modification time, not once per start.
bool toVersion2(QSqlDatabase &db, Failure &failure)
{
    return run(db, QStringLiteral(
                       "CREATE TABLE IF NOT EXISTS modelcheck(path TEXT PRIMARY KEY NOT NULL, size INTEGER NOT NULL, "
                       "mtime INTEGER NOT NULL, sha1 TEXT NOT NULL, sha256 TEXT NOT NULL, checkedat INTEGER NOT NULL)"),
               failure);
}

// Version 3: which file each run measured, by its SHA-256 and its header (the document's
// "model_identity"), so that a model of the user's choice never passes for a catalogue
// model. Rows from before keep NULL: their model is the catalogue's of the model column.
bool toVersion3(QSqlDatabase &db, Failure &failure)
{
    return run(db, QStringLiteral("ALTER TABLE runhistory ADD COLUMN model_sha256 TEXT"), failure) &&
           run(db, QStringLiteral("ALTER TABLE runhistory ADD COLUMN model_identity TEXT"), failure);
}

// Version 4: the extended workloads' figures of a run (the document's "workloads"), in a
// table of their own beside its runhistory row, so that a run without them stays as it was.
bool toVersion4(QSqlDatabase &db, Failure &failure)
{
    return run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS runworkloads(run INTEGER PRIMARY KEY NOT NULL, "
                                  "workloads TEXT NOT NULL)"),
               failure);
}

using Step = bool (*)(QSqlDatabase &, Failure &);
// Step i brings a file from version i to i + 1. New steps go at the end.
const Step kSteps[] = {toVersion1, toVersion2, toVersion3, toVersion4};

// A table's columns as SQLite reports them: enough to tell a table of this schema from one
// of the same name with other columns.
struct Column {
    QString name;
    QString type;
    bool notNull = false;
    int primaryKey = 0;
    bool operator==(const Column &o) const
    {
        return name == o.name && type.compare(o.type, Qt::CaseInsensitive) == 0 && notNull == o.notNull &&
               primaryKey == o.primaryKey;
    }
};
using Tables = QMap<QString, QList<Column>>;

QString describe(const QList<Column> &columns)
{
    QStringList parts;
    for (const Column &c : columns)
        parts << (c.name + QLatin1Char(' ') + c.type).trimmed();
    return parts.join(QStringLiteral(", "));
}

bool readTables(QSqlDatabase &db, Tables &tables, Failure &failure)
{
    QSqlQuery names(db);
    if (!names.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))) {
        failure.text = names.lastError().text();
        failure.transient = isTransient(names.lastError());
        return false;
    }
    QStringList list;
    while (names.next())
        list << names.value(0).toString();
    for (const QString &table : list) {
        QSqlQuery info(db);
        // The name comes from the file's own catalogue; quoted as an identifier, never as SQL.
        QString quoted = table;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        if (!info.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted))) {
            failure.text = info.lastError().text();
            failure.transient = isTransient(info.lastError());
            return false;
        }
        QList<Column> &columns = tables[table];
        while (info.next())
            columns.append(Column{info.value(1).toString(), info.value(2).toString(), info.value(3).toInt() != 0,
                                  info.value(5).toInt()});
    }
    return true;
}

// The tables a file of `version` has, built by the same statements that make such a file:
// the base tables and the steps up to that version, run on an empty database in memory.
// A new step is covered by the check without a word here.
bool expectedTables(int version, Tables &tables, Failure &failure)
{
    const QString name = QStringLiteral("memcache_schema_%1").arg(quintptr(&tables), 0, 16);
    bool ok = false;
    {
        QSqlDatabase scratch = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        scratch.setDatabaseName(QStringLiteral(":memory:"));
        if (!scratch.open()) {
            failure.text = scratch.lastError().text();
        } else {
            createBaseTables(scratch);
            ok = true;
            for (int v = 0; ok && v < version; ++v)
                ok = kSteps[v](scratch, failure);
            ok = ok && readTables(scratch, tables, failure);
            scratch.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // Nothing about the file: the check could not be made.
    failure.transient = !ok;
    return ok;
}

// Empty when every table of the file's version is there with its columns; tables the
// schema does not know are left alone, and a missing base table is made at open as ever.
// Run before anything is written, so that a file moved aside is the file as it was.
QString tablesProblem(QSqlDatabase &db, int version, bool *transient)
{
    Tables expected, base, found;
    Failure failure;
    if (!expectedTables(version, expected, failure) || !expectedTables(0, base, failure) ||
        !readTables(db, found, failure)) {
        *transient = failure.transient;
        return failure.text;
    }
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        if (!found.contains(it.key()) && base.contains(it.key()))
            continue;
        if (!found.contains(it.key()))
            return QStringLiteral("table %1 of schema version %2 is missing").arg(it.key()).arg(version);
        if (found.value(it.key()) != it.value())
            return QStringLiteral("table %1 has the columns (%2), schema version %3 has (%4)")
                .arg(it.key(), describe(found.value(it.key())))
                .arg(version)
                .arg(describe(it.value()));
    }
    return QString();
}

} // namespace

// IF NOT EXISTS makes this harmless on a complete file, so migrate can call it at every opening.
void createBaseTables(QSqlDatabase &db)
{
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
    // A failure does not stop the remaining tables. It surfaces later: if historyscoreinfo is
    // missing from a version 0 file, the select in toVersion1 fails and with it the migration.
    for (const auto &table : kTables) {
        QSqlQuery query(db);
        if (!query.exec(QLatin1String(table.sql)))
            qCDebug(lcDb) << table.failure << query.lastError().text();
    }
}

QString integrityProblem(QSqlDatabase &db, bool *transient)
{
    *transient = false;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA quick_check"))) {
        *transient = isTransient(query.lastError());
        return query.lastError().text();
    }
    QStringList found;
    while (query.next())
        found << query.value(0).toString();
    // A sound file gives exactly one row, "ok"; otherwise the rows describe problems. Comparing
    // with the whole list also rejects an answer with no rows.
    if (found == QStringList{QStringLiteral("ok")})
        return QString();
    return found.isEmpty() ? QStringLiteral("quick_check gave no answer") : found.join(QStringLiteral("; "));
}

// Returns -1 when the version cannot be read, because 0 is a valid answer: SQLite reports it for a
// file where the number was never set.
int userVersion(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

QString migrate(QSqlDatabase &db, bool *transient)
{
    *transient = false;
    const int latest = int(std::size(kSteps));
    int version = userVersion(db);
    if (version < 0)
        return QStringLiteral("user_version cannot be read");
    if (version > latest) {
        createBaseTables(db);
        qCDebug(lcDb) << "[db] memcache.dat has schema version" << version << "newer than" << latest
                      << "of this program: used as it is";
        return QString();
    }
    // The version number alone does not make the tables right: a file whose tables differ
    // from its version's would take no run and say nothing.
    const QString tables = tablesProblem(db, version, transient);
    if (!tables.isEmpty())
        return tables;
    createBaseTables(db);
    for (; version < latest; ++version) {
        Failure failure;
        // One transaction per step: a step that fails leaves the file at the version before it.
        if (!db.transaction()) {
            *transient = isTransient(db.lastError());
            return db.lastError().text();
        }
        const bool done = kSteps[version](db, failure) &&
                          run(db, QStringLiteral("PRAGMA user_version = %1").arg(version + 1), failure);
        if (!done || !db.commit()) {
            if (done) {
                failure.text = db.lastError().text();
                failure.transient = isTransient(db.lastError());
            }
            db.rollback();
            *transient = failure.transient;
            return QStringLiteral("migration to version %1 failed: %2").arg(version + 1).arg(failure.text);
        }
    }
    return QString();
}

bool isDamage(const QSqlError &error)
{
    const int code = primaryCode(error);
    return code == kCorrupt || code == kNotADb;
}

// This is not the opposite of isDamage: a plain SQL error (kError) is in neither group.
// DatabaseHandler::open spares a file only for a transient error, while recoverFrom replaces it
// only for damage.
bool isTransient(const QSqlError &error)
{
    switch (primaryCode(error)) {
    case kBusy:
    case kLocked:
    case kNoMem:
    case kReadOnly:
    case kIoErr:
    case kFull:
    case kCantOpen:
        return true;
    default:
        return false;
    }
}

QString moveAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    // Two moves within the same second would get the same name, so the second one ends in "-2" and
    // an earlier copy is not overwritten.
    for (int n = 2; QFile::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    // The database goes first: if it cannot be renamed, its journal files are still beside it
    // under their matching names.
    if (!QFile::rename(path, aside))
        return QString();
    // A journal left beside the old file would otherwise be replayed into the fresh one.
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        const QString from = path + QLatin1String(suffix);
        if (QFile::exists(from) && !QFile::rename(from, aside + QLatin1String(suffix)))
            qCDebug(lcDb) << "[db] cannot move" << from << "aside with its database";
    }
    return aside;
}

} // namespace schema
