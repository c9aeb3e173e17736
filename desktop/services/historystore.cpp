/*
 * Keeps benchmark runs in SQLite and reads them back as HistoryEntry values. A row holds the
 * summary as a binary record, with JSON columns beside it for what the record leaves out, and
 * fullSummary joins the two again. A finished run goes through storeFinishedRun, which writes the
 * latest-run row, the history row and the report in one transaction and tries once more after a
 * recovery. If that fails, the run is kept as a JSON file, and storePendingRuns later puts such
 * files into the database through the same write path.
 */
#include "services/historystore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

#include "orchestration/devicephases.h"
#include "orchestration/wholefile.h"
#include "services/benchsummaryrecord.h"
#include "services/databasehandler.h"
#include "services/logcategories.h"

namespace {

// These strings are the member names inside the stored devices and phases columns, so rows already
// written depend on them.
QString deviceKey(DeviceType t) { return t == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU"); }

QVariant jsonText(const QJsonObject &o)
{
    // An empty object is stored as a NULL of string type rather than as "{}"; jsonObject turns
    // NULL back into an empty object.
    if (o.isEmpty())
        return QVariant(QMetaType(QMetaType::QString));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonObject jsonObject(const QVariant &v)
{
    return v.isNull() ? QJsonObject() : QJsonDocument::fromJson(v.toString().toUtf8()).object();
}

// Each figure's values over the repetitions of one device, from the document's
// "repetitions" block: what a later comparison of this run needs. Empty for one pass.
QJsonObject repetitionValues(const QJsonObject &document, DeviceType type)
{
    const QJsonObject block = document.value(QStringLiteral("repetitions")).toObject();
    for (const QJsonValue &v : block.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject device = v.toObject();
        if (device.value(QStringLiteral("devicetype")).toInt() != int(type))
            continue;
        QJsonObject values{{QStringLiteral("count"), block.value(QStringLiteral("count"))}};
        // Keeps just the members that carry a "values" array and drops the wrapper: "x":
        // {"values": [3, 4]} becomes "x": [3, 4]. Plain members such as devicetype fall away.
        for (auto it = device.constBegin(); it != device.constEnd(); ++it)
            if (it->isObject() && it->toObject().value(QStringLiteral("values")).isArray())
                values.insert(it.key(), it->toObject().value(QStringLiteral("values")));
        return values;
    }
    return {};
}

// What the binary record does not keep, from the live summary and the document.
QJsonObject deviceExtras(const BenchSummary &s, const QJsonObject &document)
{
    QJsonObject devices;
    for (auto it = s.deviceResults.constBegin(); it != s.deviceResults.constEnd(); ++it) {
        QJsonObject extra;
        if (it->n_valid_questions > 0)
            extra = QJsonObject{{QStringLiteral("n_valid_questions"), it->n_valid_questions},
                                {QStringLiteral("avg_t_load_ms"), it->avg_t_load_ms}};
        // Rows written before these members read back as "not known" (0 choices).
        if (it->n_choice > 0) {
            extra.insert(QStringLiteral("n_choice"), it->n_choice);
            extra.insert(QStringLiteral("n_correct"), it->n_correct);
        }
        const QJsonObject repetitions = repetitionValues(document, it.key());
        if (!repetitions.isEmpty())
            extra.insert(QStringLiteral("repetitions"), repetitions);
        // A device with nothing to add gets no member, so a run without extras gives an empty
        // object and thus a NULL column.
        if (!extra.isEmpty())
            devices.insert(deviceKey(it.key()), extra);
    }
    return devices;
}

QJsonObject devicePhases(const QJsonObject &document)
{
    QJsonObject phases;
    for (const QJsonValue &v : document.value(QStringLiteral("scores")).toArray()) {
        const QJsonObject device = v.toObject();
        // Devices without phases are left out, which lets fullSummary tell "none stored" from an
        // empty set by the key alone.
        const QJsonObject p = device.value(QStringLiteral("phases")).toObject();
        if (!p.isEmpty())
            phases.insert(deviceKey(DeviceType(device.value(QStringLiteral("devicetype")).toInt())), p);
    }
    return phases;
}

// Reads by position, so the indexes 0 to 9 must follow the order of kColumns; a column added in
// the middle there shifts the numbers here.
HistoryEntry entryOf(const QSqlQuery &q)
{
    HistoryEntry e;
    e.id = q.value(0).toLongLong();
    e.createtime = q.value(1).toLongLong();
    e.model = LlmModel(q.value(2).toInt());
    e.score = q.value(3).toInt();
    // A record that does not decode fully is logged, yet the entry is still returned with its id,
    // time and score, so the run stays listed and can be deleted.
    if (!BenchSummaryRecord::decode(q.value(4).toByteArray(), e.summary))
        qCDebug(lcDb) << "[db] run history record" << e.id << "is incomplete.";
    e.devices = jsonObject(q.value(5));
    e.phases = jsonObject(q.value(6));
    e.metadata = jsonObject(q.value(7));
    e.identity = ModelIdentity::fromJson(jsonObject(q.value(8)));
    if (!q.value(9).isNull())
        e.workloads = QJsonDocument::fromJson(q.value(9).toString().toUtf8()).array();
    return e;
}

// A run's columns with its workloads beside it (NULL for a run without them).
const char kColumns[] = "id, createtime, model, score, summary, devices, phases, metadata, model_identity, "
                        "runworkloads.workloads FROM runhistory LEFT JOIN runworkloads ON runworkloads.run = runhistory.id";

} // namespace

// Works on a copy, so the entry itself stays as it was read. Extras missing from the row read as
// 0, which stands for "not known".
BenchSummary HistoryEntry::fullSummary() const
{
    BenchSummary s = summary;
    for (auto it = s.deviceResults.begin(); it != s.deviceResults.end(); ++it) {
        const QString key = deviceKey(it.key());
        const QJsonObject extra = devices.value(key).toObject();
        it->n_valid_questions = extra.value(QStringLiteral("n_valid_questions")).toInt();
        it->avg_t_load_ms = extra.value(QStringLiteral("avg_t_load_ms")).toDouble();
        it->n_choice = extra.value(QStringLiteral("n_choice")).toInt();
        it->n_correct = extra.value(QStringLiteral("n_correct")).toInt();
        // Without this check, a device with no stored phases would have its phases overwritten
        // from an empty object.
        if (phases.contains(key))
            it->phases = phasesFromJson(phases.value(key).toObject());
    }
    s.workloads = workloads;
    return s;
}

// Writes up to two rows and opens no transaction of its own: insertRun and writeRun begin one
// around it. On false the history row may already be in, and the caller's rollback takes it out
// again.
bool HistoryStore::insertRow(QSqlDatabase &db, const BenchSummary &summary, const QJsonObject &document,
                             QSqlError *error, qint64 *id)
{
    QSqlQuery query(db);
    // The migration to version 1 fills the table before the identity columns exist; its
    // documents are empty, so its rows name no file.
    const QJsonObject identity = document.value(QStringLiteral("model_identity")).toObject();
    if (identity.isEmpty())
        query.prepare(
            QStringLiteral("INSERT INTO runhistory (createtime, model, score, summary, devices, phases, metadata) "
                           "VALUES (:t, :m, :s, :b, :d, :p, :x)"));
    else
        query.prepare(QStringLiteral("INSERT INTO runhistory (createtime, model, score, summary, devices, phases, "
                                     "metadata, model_sha256, model_identity) "
                                     "VALUES (:t, :m, :s, :b, :d, :p, :x, :h, :i)"));
    // The time is what the history is sorted by, so a run without an end time takes the current
    // one instead of sinking to the bottom as 0.
    const qint64 ended = summary.endtime > 0 ? summary.endtime : QDateTime::currentSecsSinceEpoch();
    query.bindValue(QStringLiteral(":t"), ended);
    query.bindValue(QStringLiteral(":m"), int(summary.model));
    query.bindValue(QStringLiteral(":s"), summary.score);
    query.bindValue(QStringLiteral(":b"), BenchSummaryRecord::encode(summary));
    query.bindValue(QStringLiteral(":d"), jsonText(deviceExtras(summary, document)));
    query.bindValue(QStringLiteral(":p"), jsonText(devicePhases(document)));
    query.bindValue(QStringLiteral(":x"), jsonText(document.value(QStringLiteral("metadata")).toObject()));
    if (!identity.isEmpty()) {
        query.bindValue(QStringLiteral(":h"), identity.value(QStringLiteral("sha256")).toString());
        query.bindValue(QStringLiteral(":i"), jsonText(identity));
    }
    if (!query.exec()) {
        if (error)
            *error = query.lastError();
        return false;
    }
    // The new id links the workloads to their run, so it has to be taken before the second insert.
    const qint64 rowId = query.lastInsertId().toLongLong();
    const QJsonArray workloads = document.value(QStringLiteral("workloads")).toArray();
    if (!workloads.isEmpty()) {
        QSqlQuery extra(db);
        extra.prepare(QStringLiteral("INSERT INTO runworkloads (run, workloads) VALUES (:r, :w)"));
        extra.bindValue(QStringLiteral(":r"), rowId);
        extra.bindValue(QStringLiteral(":w"), QString::fromUtf8(QJsonDocument(workloads).toJson(QJsonDocument::Compact)));
        if (!extra.exec()) {
            if (error)
                *error = extra.lastError();
            return false;
        }
    }
    // writeRun passes no id pointer; insertRun does, to return the number.
    if (id)
        *id = rowId;
    return true;
}

qint64 HistoryStore::insertRun(const BenchSummary &summary, const QJsonObject &document)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Fetched anew on each attempt, because the recovery in between can put a fresh database
        // file in place of the damaged one.
        QSqlDatabase db = m_db.database();
        QSqlError error;
        qint64 id = 0;
        // The run and its workloads' row together or not at all.
        const bool own = db.transaction();
        // If no transaction could be started, own is false and a successful insert counts without
        // a commit. Otherwise the run counts as stored only once the commit succeeds.
        if (insertRow(db, summary, document, &error, &id) && (!own || db.commit()))
            return id;
        if (own)
            db.rollback();
        // insertRow fills error only for its own statements, so after a failed commit the
        // connection's last error is used for the log and for recoverFrom.
        if (!error.isValid())
            error = db.lastError();
        qCDebug(lcDb) << "[db] run history insert failed." << error.text();
        // A second attempt is made only when recoverFrom reports success, and there is no third.
        if (attempt > 0 || !m_db.recoverFrom(error))
            break;
    }
    // 0 tells the caller that nothing was stored.
    return 0;
}

bool HistoryStore::latest(HistoryEntry &entry) const
{
    // Uses page so that "latest" means the same run as the first row of the history table.
    const QList<HistoryEntry> newest = page(0, 1);
    if (newest.isEmpty())
        return false;
    entry = newest.first();
    return true;
}

int HistoryStore::count() const
{
    QSqlQuery q(m_db.database());
    // A query that fails counts as an empty history.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM runhistory")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

QList<HistoryEntry> HistoryStore::page(int offset, int limit) const
{
    QList<HistoryEntry> list;
    QSqlQuery q(m_db.database());
    // Rows are read once from first to last, so the driver need not cache them.
    q.setForwardOnly(true);
    // The id settles ties between runs that ended in the same second. Without it their order could
    // change between two queries, and a run could show up on two pages or on none.
    q.prepare(QStringLiteral("SELECT %1 ORDER BY createtime DESC, id DESC LIMIT :l OFFSET :o")
                  .arg(QLatin1String(kColumns)));
    q.bindValue(QStringLiteral(":l"), limit);
    q.bindValue(QStringLiteral(":o"), offset);
    // A failed query returns an empty list, which HistoryListModel::fetchMore takes as the end of
    // the history.
    if (!q.exec()) {
        qCDebug(lcDb) << "[db] select run history failed." << q.lastError().text();
        return list;
    }
    while (q.next())
        list.append(entryOf(q));
    return list;
}

bool HistoryStore::findRun(qint64 endtime, int score, HistoryEntry &entry) const
{
    QSqlQuery q(m_db.database());
    // If two runs share both end time and score, the one stored last wins.
    q.prepare(QStringLiteral("SELECT %1 WHERE createtime = :t AND score = :s ORDER BY id DESC LIMIT 1")
                  .arg(QLatin1String(kColumns)));
    q.bindValue(QStringLiteral(":t"), endtime);
    q.bindValue(QStringLiteral(":s"), score);
    if (!q.exec() || !q.next())
        return false;
    entry = entryOf(q);
    return true;
}

bool HistoryStore::load(qint64 id, HistoryEntry &entry) const
{
    QSqlQuery q(m_db.database());
    q.prepare(QStringLiteral("SELECT %1 WHERE id = :id").arg(QLatin1String(kColumns)));
    q.bindValue(QStringLiteral(":id"), id);
    if (!q.exec() || !q.next())
        return false;
    entry = entryOf(q);
    return true;
}

QList<TrendPoint> HistoryStore::trend() const
{
    QList<TrendPoint> points;
    QSqlQuery q(m_db.database());
    q.setForwardOnly(true);
    // Oldest first, the reverse of page, so the points come in the order of time. Only the time
    // and the binary record are read, which spares parsing the JSON columns.
    if (!q.exec(QStringLiteral("SELECT createtime, summary FROM runhistory ORDER BY createtime, id"))) {
        qCDebug(lcDb) << "[db] select run history failed." << q.lastError().text();
        return points;
    }
    while (q.next()) {
        BenchSummary s;
        BenchSummaryRecord::decode(q.value(1).toByteArray(), s);
        TrendPoint p;
        p.time = q.value(0).toLongLong();
        // value() gives a default DeviceResult for a device the run did not have, so each run
        // yields one point with both scores filled in.
        p.gpuScore = s.deviceResults.value(DeviceType::GPU).score;
        p.cpuScore = s.deviceResults.value(DeviceType::CPU).score;
        points.append(p);
    }
    return points;
}

bool HistoryStore::remove(qint64 id)
{
    QSqlQuery q(m_db.database());
    q.prepare(QStringLiteral("DELETE FROM runhistory WHERE id = :id"));
    q.bindValue(QStringLiteral(":id"), id);
    if (!q.exec()) {
        qCDebug(lcDb) << "[db] delete run history failed." << q.lastError().text();
        return false;
    }
    // False when no run has that id, although the statement itself worked; removeRun then leaves
    // its row in place.
    const bool removed = q.numRowsAffected() > 0;
    // A later run never takes a removed id (AUTOINCREMENT); the figures go with their run all the same.
    QSqlQuery w(m_db.database());
    w.prepare(QStringLiteral("DELETE FROM runworkloads WHERE run = :id"));
    w.bindValue(QStringLiteral(":id"), id);
    // A failure here is only logged: the result speaks of the run, which is already gone by now.
    if (!w.exec())
        qCDebug(lcDb) << "[db] delete run workloads failed." << w.lastError().text();
    return removed;
}

namespace {

// Written into each kept file and compared by runFromPending, so a changed text would make files
// already on disk unreadable.
const char kPendingFormat[] = "zyntra-pending-run";

// The latest-run row is replaced unless the file already holds a newer run (a kept run
// stored after a later one went in).
bool writeLatest(QSqlDatabase &db, const BenchSummary &summary, bool onlyIfNewer, QSqlError *error)
{
    QSqlQuery query(db);
    if (onlyIfNewer && query.exec(QStringLiteral("SELECT score FROM historyscoreinfo ORDER BY recid DESC LIMIT 1")) &&
        query.next()) {
        BenchSummary latest;
        BenchSummaryRecord::decode(query.value(0).toByteArray(), latest);
        // Returns true without writing, because keeping the newer row is no failure and the run
        // must still reach the history. With 2000 in the file, a kept run of 1500 leaves it alone,
        // while one of 2000 replaces it.
        if (latest.endtime > summary.endtime)
            return true;
    }
    // The table is emptied before the new row goes in. Both steps run inside writeRun's
    // transaction, so a failed insert brings the old row back.
    if (!query.exec(QStringLiteral("DELETE FROM historyscoreinfo"))) {
        qCDebug(lcDb) << "[db] clear history score info failed." << query.lastError().text();
        *error = query.lastError();
        return false;
    }
    return DatabaseHandler::writeHistoryRow(db, summary, error);
}

bool writeRun(QSqlDatabase &db, const FinishedRun &run, bool onlyIfNewer, QSqlError *error)
{
    // Unlike insertRun, this does not go on without a transaction, as the rows it writes must
    // stand or fall together.
    if (!db.transaction()) {
        *error = db.lastError();
        return false;
    }
    bool ok = true;
    if (run.keepHistory) {
        // The && skips the history insert once the latest-run row has failed, so error keeps the
        // first cause.
        ok = writeLatest(db, run.summary, onlyIfNewer, error) &&
             HistoryStore::insertRow(db, run.summary, run.document, error);
        if (!ok)
            qCDebug(lcDb) << "[db] run history insert failed." << error->text();
    }
    // A run with keepHistory false writes just its report. With both, a report that fails also
    // undoes the history rows.
    if (ok && !run.reportBody.isEmpty())
        ok = DatabaseHandler::writeScoreRow(db, run.reportBody, error);
    if (ok && !db.commit()) {
        *error = db.lastError();
        ok = false;
    }
    // Also covers a failed commit, which would otherwise leave the transaction open on the
    // connection.
    if (!ok)
        db.rollback();
    return ok;
}

// Makes at most two attempts and reports the error of the last one. onlyIfNewer is handed through
// to writeLatest: false for a run that has just finished, true for one read from a kept file.
StoreOutcome writeWithRecovery(DatabaseHandler &db, const FinishedRun &run, bool onlyIfNewer)
{
    StoreOutcome outcome;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Checked on each pass, so a recovery that leaves the database closed ends here with a
        // clear message.
        if (!db.isOpen()) {
            outcome.error = QStringLiteral("the local database is not open");
            break;
        }
        QSqlDatabase connection = db.database();
        QSqlError error;
        if (writeRun(connection, run, onlyIfNewer, &error)) {
            outcome.stored = true;
            outcome.error.clear();
            return outcome;
        }
        outcome.error = error.text();
        // A file damaged under the running program: the run goes into a fresh one.
        if (attempt > 0 || !db.recoverFrom(error))
            break;
    }
    return outcome;
}

// Puts everything the write needs into one JSON object that runFromPending can read back. Members
// that do not apply are left out, and the reader takes them as empty.
QJsonObject pendingJson(const FinishedRun &run)
{
    QJsonObject o{{QStringLiteral("format"), QLatin1String(kPendingFormat)},
                  {QStringLiteral("version"), 1},
                  {QStringLiteral("history"), run.keepHistory}};
    if (run.keepHistory) {
        // The record is binary, which a JSON string cannot hold as it is, hence the Base64 text.
        o.insert(QStringLiteral("summary"),
                 QString::fromLatin1(BenchSummaryRecord::encode(run.summary).toBase64()));
        // The binary record loses these members, so they are saved beside it as in the devices
        // column.
        o.insert(QStringLiteral("devices"), deviceExtras(run.summary, run.document));
        o.insert(QStringLiteral("document"), run.document);
    }
    if (!run.reportBody.isEmpty())
        o.insert(QStringLiteral("report"), run.reportBody);
    return o;
}

bool runFromPending(const QJsonObject &o, FinishedRun &run)
{
    if (o.value(QStringLiteral("format")).toString() != QLatin1String(kPendingFormat))
        return false;
    run.keepHistory = o.value(QStringLiteral("history")).toBool();
    if (run.keepHistory) {
        // A temporary entry lets fullSummary merge the extras as it does for a database row.
        // Phases and workloads are not set on it; insertRow takes them from the document.
        HistoryEntry entry;
        if (!BenchSummaryRecord::decode(
                QByteArray::fromBase64(o.value(QStringLiteral("summary")).toString().toLatin1()), entry.summary))
            return false;
        entry.devices = o.value(QStringLiteral("devices")).toObject();
        run.summary = entry.fullSummary();
        run.document = o.value(QStringLiteral("document")).toObject();
    }
    run.reportBody = o.value(QStringLiteral("report")).toString();
    // A file with neither a history run nor a report holds nothing to store and is refused.
    return run.keepHistory || !run.reportBody.isEmpty();
}

// The database's own folder comes first and the spare folder second, once only if they are the
// same. keepPending writes and storePendingRuns searches by this list, so a kept file is found
// again while the folders stay the same.
QStringList pendingDirs(const DatabaseHandler &db)
{
    QStringList dirs;
    if (!db.filePath().isEmpty())
        dirs << QFileInfo(db.filePath()).absolutePath();
    if (!db.spareDir().isEmpty() && !dirs.contains(QDir(db.spareDir()).absolutePath()))
        dirs << QDir(db.spareDir()).absolutePath();
    return dirs;
}

QString keepPending(const DatabaseHandler &db, const FinishedRun &run)
{
    const QByteArray bytes = QJsonDocument(pendingJson(run)).toJson(QJsonDocument::Indented);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (const QString &dir : pendingDirs(db)) {
        QDir().mkpath(dir);
        QString path = QDir(dir).absoluteFilePath(QStringLiteral("pending-%1.json").arg(stamp));
        // The stamp counts whole seconds, so another run kept within the same second gets "-2",
        // then "-3", instead of overwriting the first.
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = QDir(dir).absoluteFilePath(QStringLiteral("pending-%1-%2.json").arg(stamp).arg(n));
        // Written whole or not at all: a half file at the next start would be no run.
        QString error;
        // The first folder that takes the file ends the search; the next is tried only after a
        // failure.
        if (writeWholeFile(path, bytes, &error))
            return path;
        qCDebug(lcDb) << "[db] cannot keep the run in" << path << error;
    }
    // An empty path means that no folder took the run.
    return QString();
}

} // namespace

StoreOutcome storeFinishedRun(DatabaseHandler &db, const FinishedRun &run)
{
    // With false, a run that has just finished replaces the latest-run row without comparing
    // times.
    StoreOutcome outcome = writeWithRecovery(db, run, false);
    if (outcome.stored)
        return outcome;
    qCDebug(lcDb) << "[db] the finished run was not stored:" << outcome.error;
    // outcome.stored stays false even when the file is written; pendingPath is what tells the
    // caller that the run is not lost.
    outcome.pendingPath = keepPending(db, run);
    if (!outcome.pendingPath.isEmpty())
        qCDebug(lcDb) << "[db] the finished run is kept in" << outcome.pendingPath << "until the next start";
    return outcome;
}

// Stores a run without a report: reportBody stays empty, so writeRun adds no score row.
StoreOutcome storeFinishedRun(DatabaseHandler &db, const BenchSummary &summary, const QJsonObject &document)
{
    FinishedRun run;
    run.keepHistory = true;
    run.summary = summary;
    run.document = document;
    return storeFinishedRun(db, run);
}

int storePendingRuns(DatabaseHandler &db)
{
    QStringList files;
    // Files from both folders go into one list before sorting, and the sort compares bare file
    // names, so runs kept in different folders still fall into order of time.
    for (const QString &dir : pendingDirs(db))
        for (const QFileInfo &fi : QDir(dir).entryInfoList({QStringLiteral("pending-*.json")}, QDir::Files))
            files << fi.absoluteFilePath();
    // The names carry the time they were kept: oldest first, so the newest run ends up latest.
    std::sort(files.begin(), files.end(),
              [](const QString &a, const QString &b) { return QFileInfo(a).fileName() < QFileInfo(b).fileName(); });
    int stored = 0;
    for (const QString &path : files) {
        QFile file(path);
        FinishedRun run;
        // Text that is not JSON parses to an empty object, which lacks the format mark, so it is
        // refused like a foreign file and left in place.
        if (!file.open(QIODevice::ReadOnly) || !runFromPending(QJsonDocument::fromJson(file.readAll()).object(), run)) {
            qCDebug(lcDb) << "[db] kept run" << path << "cannot be read; it stays where it is";
            continue;
        }
        // Closed before the removal below, since Windows does not delete a file that is still
        // open.
        file.close();
        // With true, a kept run older than the stored latest one goes into the history without
        // taking its place.
        const StoreOutcome outcome = writeWithRecovery(db, run, true);
        if (!outcome.stored) {
            qCDebug(lcDb) << "[db] kept run" << path << "still cannot be stored:" << outcome.error;
            // One run that fails does not hold up the others; its file stays for the next call.
            continue;
        }
        ++stored;
        // The file goes only after the commit, so a failure before this point leaves the run on
        // disk.
        if (!QFile::remove(path))
            qCDebug(lcDb) << "[db] kept run" << path << "was stored but cannot be removed";
        else
            qCDebug(lcDb) << "[db] kept run" << path << "stored";
    }
    return stored;
}
