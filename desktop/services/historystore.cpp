/*
 * Maps finished runs to rows of the runhistory table and back. On the way in, insertRow() splits a
 * run into a binary summary record and three JSON columns for what that record lacks; on the way
 * out, entryOf() decodes a row and fullSummary() merges the parts again. insertRun() wraps the
 * insert with one retry after a database recovery. Readers log or swallow a failed query and
 * return an empty result, so callers cannot tell a failure from an empty table.
 */
#include "services/historystore.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

#include "orchestration/devicephases.h"
#include "services/benchsummaryrecord.h"
#include "services/databasehandler.h"
#include "services/logcategories.h"

namespace {

// The key for the devices and phases columns; changing the text would cut off rows already stored.
QString deviceKey(DeviceType t) { return t == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU"); }

// An empty object is stored as SQL NULL, through a null variant of string type, and jsonObject()
// turns it back into an empty object.
QVariant jsonText(const QJsonObject &o)
{
    if (o.isEmpty())
        return QVariant(QMetaType(QMetaType::QString));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Text that does not parse also gives an empty object.
QJsonObject jsonObject(const QVariant &v)
{
    return v.isNull() ? QJsonObject() : QJsonDocument::fromJson(v.toString().toUtf8()).object();
}

// What the binary record does not keep, from the live summary.
QJsonObject deviceExtras(const BenchSummary &s)
{
    QJsonObject devices;
    for (auto it = s.deviceResults.constBegin(); it != s.deviceResults.constEnd(); ++it) {
        // A device without valid questions is left out; on reading, the missing key gives 0 for
        // both fields.
        if (it->n_valid_questions <= 0)
            continue;
        devices.insert(deviceKey(it.key()), QJsonObject{{QStringLiteral("n_valid_questions"), it->n_valid_questions},
                                                        {QStringLiteral("avg_t_load_ms"), it->avg_t_load_ms}});
    }
    return devices;
}

QJsonObject devicePhases(const QJsonObject &document)
{
    QJsonObject phases;
    // Missing keys or wrong types yield empty values, so an empty document just gives no phases.
    // If a device is listed twice, the later entry replaces the earlier one.
    for (const QJsonValue &v : document.value(QStringLiteral("scores")).toArray()) {
        const QJsonObject device = v.toObject();
        const QJsonObject p = device.value(QStringLiteral("phases")).toObject();
        if (!p.isEmpty())
            phases.insert(deviceKey(DeviceType(device.value(QStringLiteral("devicetype")).toInt())), p);
    }
    return phases;
}

HistoryEntry entryOf(const QSqlQuery &q)
{
    HistoryEntry e;
    e.id = q.value(0).toLongLong();
    e.createtime = q.value(1).toLongLong();
    e.model = LlmModel(q.value(2).toInt());
    e.score = q.value(3).toInt();
    // A record that fails to decode is logged but the entry is still returned, so that the row
    // stays listed and can be removed.
    if (!BenchSummaryRecord::decode(q.value(4).toByteArray(), e.summary))
        qCDebug(lcDb) << "[db] run history record" << e.id << "is incomplete.";
    e.devices = jsonObject(q.value(5));
    e.phases = jsonObject(q.value(6));
    e.metadata = jsonObject(q.value(7));
    return e;
}

// entryOf() reads by position: the order here and its indexes 0 to 7 must change together.
const char kColumns[] = "id, createtime, model, score, summary, devices, phases, metadata";

} // namespace

BenchSummary HistoryEntry::fullSummary() const
{
    // Works on a copy; the entry keeps the bare decoded summary.
    BenchSummary s = summary;
    for (auto it = s.deviceResults.begin(); it != s.deviceResults.end(); ++it) {
        const QString key = deviceKey(it.key());
        const QJsonObject extra = devices.value(key).toObject();
        it->n_valid_questions = extra.value(QStringLiteral("n_valid_questions")).toInt();
        it->avg_t_load_ms = extra.value(QStringLiteral("avg_t_load_ms")).toDouble();
        // Without stored phases the decoded value is left as it is.
        if (phases.contains(key))
            it->phases = phasesFromJson(phases.value(key).toObject());
    }
    return s;
}

bool HistoryStore::insertRow(QSqlDatabase &db, const BenchSummary &summary, const QJsonObject &document,
                             QSqlError *error, qint64 *id)
{
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO runhistory (createtime, model, score, summary, devices, phases, metadata) "
                       "VALUES (:t, :m, :s, :b, :d, :p, :x)"));
    // A summary without an end time is dated now, as the list and the trend are sorted by this
    // column.
    const qint64 ended = summary.endtime > 0 ? summary.endtime : QDateTime::currentSecsSinceEpoch();
    query.bindValue(QStringLiteral(":t"), ended);
    query.bindValue(QStringLiteral(":m"), int(summary.model));
    query.bindValue(QStringLiteral(":s"), summary.score);
    query.bindValue(QStringLiteral(":b"), BenchSummaryRecord::encode(summary));
    query.bindValue(QStringLiteral(":d"), jsonText(deviceExtras(summary)));
    query.bindValue(QStringLiteral(":p"), jsonText(devicePhases(document)));
    query.bindValue(QStringLiteral(":x"), jsonText(document.value(QStringLiteral("metadata")).toObject()));
    if (!query.exec()) {
        if (error)
            *error = query.lastError();
        return false;
    }
    // Set only on success; on failure the caller's value stays.
    if (id)
        *id = query.lastInsertId().toLongLong();
    return true;
}

qint64 HistoryStore::insertRun(const BenchSummary &summary, const QJsonObject &document)
{
    // At most two tries, the second only when recoverFrom() reports that it dealt with the error.
    // The connection is fetched anew in each pass, so the retry uses the one that recovery left
    // behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlDatabase db = m_db.database();
        QSqlError error;
        qint64 id = 0;
        if (insertRow(db, summary, document, &error, &id))
            return id;
        qCDebug(lcDb) << "[db] run history insert failed." << error.text();
        if (attempt > 0 || !m_db.recoverFrom(error))
            break;
    }
    return 0;
}

int HistoryStore::count() const
{
    QSqlQuery q(m_db.database());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM runhistory")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

QList<HistoryEntry> HistoryStore::page(int offset, int limit) const
{
    QList<HistoryEntry> list;
    QSqlQuery q(m_db.database());
    // Rows are read once in order, so the driver need not cache them.
    q.setForwardOnly(true);
    // The id settles the order of runs that ended in the same second; without it two pages could
    // repeat one run and skip another.
    q.prepare(QStringLiteral("SELECT %1 FROM runhistory ORDER BY createtime DESC, id DESC LIMIT :l OFFSET :o")
                  .arg(QLatin1String(kColumns)));
    q.bindValue(QStringLiteral(":l"), limit);
    q.bindValue(QStringLiteral(":o"), offset);
    if (!q.exec()) {
        qCDebug(lcDb) << "[db] select run history failed." << q.lastError().text();
        return list;
    }
    while (q.next())
        list.append(entryOf(q));
    return list;
}

bool HistoryStore::load(qint64 id, HistoryEntry &entry) const
{
    QSqlQuery q(m_db.database());
    q.prepare(QStringLiteral("SELECT %1 FROM runhistory WHERE id = :id").arg(QLatin1String(kColumns)));
    q.bindValue(QStringLiteral(":id"), id);
    // False for an unknown id as well as for a failed query; entry is then untouched.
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
    // Reads only the two columns the chart needs, and leaves the JSON unparsed.
    if (!q.exec(QStringLiteral("SELECT createtime, summary FROM runhistory ORDER BY createtime, id"))) {
        qCDebug(lcDb) << "[db] select run history failed." << q.lastError().text();
        return points;
    }
    while (q.next()) {
        BenchSummary s;
        BenchSummaryRecord::decode(q.value(1).toByteArray(), s);
        TrendPoint p;
        p.time = q.value(0).toLongLong();
        // value() gives a default result for a device the run did not use, so a run on one device
        // still makes a point.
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
    // Deleting an unknown id succeeds in SQL with no rows affected; that counts as false here, and
    // the list model then keeps its row.
    return q.numRowsAffected() > 0;
}

void storeFinishedRun(DatabaseHandler &db, const BenchSummary &summary, const QJsonObject &document)
{
    // Two separate writes: the latest-run row first, then the history row. The temporary store
    // holds just a reference to db, so creating it costs nothing.
    db.replaceHistory(summary);
    HistoryStore(db).insertRun(summary, document);
}
