// DatabaseHandler on a real SQLite file and the binary BenchSummary record.
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtEndian>
#include <QtTest>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "persistencetestenv.h"
#include "services/benchsummaryrecord.h"
#include "services/databasehandler.h"
#include "services/historystore.h"

namespace {

// The record written by hand, big-endian, in the stored field order.
struct Golden {
    // Bytes are only ever appended, so the order of the calls is the layout. A field left out or
    // swapped shifts or changes what follows.
    QByteArray bytes;
    void i32(qint32 v)
    {
        char b[4];
        qToBigEndian(v, b);
        bytes.append(b, 4);
    }
    void i64(qint64 v)
    {
        char b[8];
        qToBigEndian(v, b);
        bytes.append(b, 8);
    }
    // The bit pattern is copied, not converted, and goes out as a 64-bit integer: 0.75 becomes
    // 3fe8000000000000.
    void f64(double d)
    {
        quint64 v;
        std::memcpy(&v, &d, 8);
        i64(qint64(v));
    }
    void flag(bool v) { bytes.append(char(v ? 1 : 0)); }
    // The length counts bytes, two per UTF-16 unit, and the high byte of each unit comes first. A
    // null string is only the length -1, while an empty one that is not null writes 0, so the two
    // stay distinct in the record.
    void text(const QString &s)
    {
        if (s.isNull()) {
            i32(-1);
            return;
        }
        i32(qint32(s.size() * 2));
        for (QChar c : s) {
            bytes.append(char(c.unicode() >> 8));
            bytes.append(char(c.unicode() & 0xFF));
        }
    }
    // The comma operator runs its operands from left to right, so the fields go out exactly as
    // listed. n_valid_questions and avg_t_load_ms are absent because the record does not hold
    // them. The final flag takes one byte, not four.
    void device(const DeviceResult &r)
    {
        i32(r.model), i32(r.platform), i32(r.devicetype), text(r.devicename);
        i64(r.starttime), i64(r.endtime), i64(r.totalmem), i64(r.freemem);
        i32(r.score), i32(r.speed), f64(r.accuracy);
        for (int v : {r.sum_t_load_ms, r.sum_t_predict_ms, r.sum_t_total_ms, r.sum_n_tokens_prompt,
                      r.sum_n_tokens_instruct, r.sum_n_tokens_output, r.sum_n_tokens_total, r.sum_n_eval,
                      r.sum_t_eval_ms, r.sum_n_p_eval, r.sum_t_p_eval_ms, r.sum_n_sample, r.sum_t_sample_ms,
                      r.choice_sum_t_load_ms, r.choice_sum_t_total_ms, r.choice_sum_n_tokens_total})
            i32(v);
        f64(r.choice_raw_speed_score), f64(r.overview_raw_speed_score), f64(r.raw_speed_score);
        f64(r.raw_load_score), flag(r.started);
    }
};

// Builds one filled result; base shifts the numbers so that two devices never share a score or a
// sum. With 100 the score is 417700, with 0 it is 417600. The memory sizes exceed 32 bits, so a
// field narrowed on the way would not compare equal.
DeviceResult device(DeviceType type, int base)
{
    DeviceResult r;
    r.model = int(LlmModel::QianWen);
    r.platform = type == DeviceType::GPU ? int(ComputePlat::OpenCL) : int(ComputePlat::AVX2);
    r.devicetype = int(type);
    r.devicename = type == DeviceType::GPU ? QStringLiteral("Radeon “Pro” W7900") : QStringLiteral("AMD EPYC 9654");
    r.starttime = 1700000000 + base;
    r.endtime = 1700000600 + base;
    r.totalmem = 48LL * 1024 * 1024 * 1024 + base;
    r.freemem = 40LL * 1024 * 1024 * 1024 + base;
    r.score = 417600 + base;
    r.speed = 42 + base;
    r.accuracy = 0.75;
    int *sums[] = {&r.sum_t_load_ms, &r.sum_t_predict_ms, &r.sum_t_total_ms, &r.sum_n_tokens_prompt,
                   &r.sum_n_tokens_instruct, &r.sum_n_tokens_output, &r.sum_n_tokens_total, &r.sum_n_eval,
                   &r.sum_t_eval_ms, &r.sum_n_p_eval, &r.sum_t_p_eval_ms, &r.sum_n_sample, &r.sum_t_sample_ms,
                   &r.choice_sum_t_load_ms, &r.choice_sum_t_total_ms, &r.choice_sum_n_tokens_total};
    // Base 100 fills the sums with 100001 to 100016, base 0 with 1 to 16.
    int n = 1;
    for (int *s : sums)
        *s = base * 1000 + n++;  // every field distinct, so a swapped pair shows
    r.choice_raw_speed_score = 50.5 + base;
    r.overview_raw_speed_score = 36.25 + base;
    r.raw_speed_score = 377600.125 + base;
    r.raw_load_score = 40000.0625 + base;
    // These two are set although the record leaves them out: the round trip can then show that
    // they come back as 0 rather than as 10 and 2000.
    r.n_valid_questions = 10;
    r.avg_t_load_ms = 2000;
    r.started = true;
    return r;
}

// The total equals the GPU result's score, 417600 + 100. deviceTypes lists the GPU first while the
// result map is written CPU first, so the record test tells list order from key order.
BenchSummary twoDeviceSummary()
{
    BenchSummary s;
    s.score = 417700;
    s.bestDeviceType = DeviceType::GPU;
    s.model = LlmModel::QianWen;
    s.starttime = 1700000000;
    s.endtime = 1700001234;
    s.qver = QStringLiteral("1.0.3");
    s.cpuName = QStringLiteral("AMD EPYC 9654 96-Core Processor");
    s.gpuName = QStringLiteral("Radeon W7900");
    s.totalMemory = 64LL * 1024 * 1024 * 1024;
    s.gpuMemory = 48LL * 1024 * 1024 * 1024;
    s.deviceTypes = {DeviceType::GPU, DeviceType::CPU};
    s.deviceResults.insert(DeviceType::GPU, device(DeviceType::GPU, 100));
    s.deviceResults.insert(DeviceType::CPU, device(DeviceType::CPU, 0));
    return s;
}

// A failing QCOMPARE returns from this function only, not from the test that called it, so a
// caller has to ask QTest::currentTestFailed() before it goes on. The two fields outside the
// record are left to the caller.
void compareDevice(const DeviceResult &a, const DeviceResult &b)
{
    QCOMPARE(a.model, b.model);
    QCOMPARE(a.platform, b.platform);
    QCOMPARE(a.devicetype, b.devicetype);
    QCOMPARE(a.devicename, b.devicename);
    QCOMPARE(a.starttime, b.starttime);
    QCOMPARE(a.endtime, b.endtime);
    QCOMPARE(a.totalmem, b.totalmem);
    QCOMPARE(a.freemem, b.freemem);
    QCOMPARE(a.score, b.score);
    QCOMPARE(a.speed, b.speed);
    QCOMPARE(a.accuracy, b.accuracy);
    QCOMPARE(a.sum_t_load_ms, b.sum_t_load_ms);
    QCOMPARE(a.sum_t_predict_ms, b.sum_t_predict_ms);
    QCOMPARE(a.sum_t_total_ms, b.sum_t_total_ms);
    QCOMPARE(a.sum_n_tokens_prompt, b.sum_n_tokens_prompt);
    QCOMPARE(a.sum_n_tokens_instruct, b.sum_n_tokens_instruct);
    QCOMPARE(a.sum_n_tokens_output, b.sum_n_tokens_output);
    QCOMPARE(a.sum_n_tokens_total, b.sum_n_tokens_total);
    QCOMPARE(a.sum_n_eval, b.sum_n_eval);
    QCOMPARE(a.sum_t_eval_ms, b.sum_t_eval_ms);
    QCOMPARE(a.sum_n_p_eval, b.sum_n_p_eval);
    QCOMPARE(a.sum_t_p_eval_ms, b.sum_t_p_eval_ms);
    QCOMPARE(a.sum_n_sample, b.sum_n_sample);
    QCOMPARE(a.sum_t_sample_ms, b.sum_t_sample_ms);
    QCOMPARE(a.choice_sum_t_load_ms, b.choice_sum_t_load_ms);
    QCOMPARE(a.choice_sum_t_total_ms, b.choice_sum_t_total_ms);
    QCOMPARE(a.choice_sum_n_tokens_total, b.choice_sum_n_tokens_total);
    QCOMPARE(a.choice_raw_speed_score, b.choice_raw_speed_score);
    QCOMPARE(a.overview_raw_speed_score, b.overview_raw_speed_score);
    QCOMPARE(a.raw_speed_score, b.raw_speed_score);
    QCOMPARE(a.raw_load_score, b.raw_load_score);
    QCOMPARE(a.started, b.started);
}

// memcache.dat as the first version of the program wrote it (see fixtures/README.md).
QByteArray firstVersionFile()
{
    // The fixture is in qCompress form, a four-byte length before the zlib data. A fixture that
    // cannot be opened gives an empty array, which firstVersionFileMigrates catches with its size
    // check.
    QFile f(QStringLiteral(ZYNTRA_TEST_FIXTURES "/memcache-v0.dat.qz"));
    return f.open(QIODevice::ReadOnly) ? qUncompress(f.readAll()) : QByteArray();
}

// The file is closed, and with that flushed, when f goes out of scope, so the bytes are on their
// way to disk before a caller opens the path as a database.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Returns bare file names, not paths; a caller that needs the path has to put the directory in
// front.
QStringList damagedCopies(const QString &file)
{
    const QFileInfo info(file);
    return info.dir().entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files);
}

QString latestQueued(DatabaseHandler &db)
{
    int id = 0;
    QString body;
    db.selectLatestScore(id, body);
    return body;
}

// Finds the connection by name, so a handler must have opened it before. Failure gives -1, which
// cannot be taken for the 0 that SQLite reports when no version was ever set.
int userVersion()
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("database_connection")));
    return q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : -1;
}

// A table name cannot be a bound value in SQL, so it is joined into the text; pass fixed names
// only. A missing table gives -1 and so differs from an empty one.
int rowCount(const QString &table)
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("database_connection")));
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !q.next())
        return -1;
    return q.value(0).toInt();
}

}  // namespace

// Each test function, and each row of a data-driven one, gets a new environment and a handler
// already open on memcache.dat in its data directory. Tests that need another starting state
// replace or damage that file and call open() again.
class TestDatabaseHandler : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_env->init();
        m_db = std::make_unique<DatabaseHandler>();
        m_db->open(m_env->settings());
        QVERIFY(m_db->isOpen());
    }
    // Runs after a failed test too. The handler goes first, so it is closed before the environment
    // that supplied its settings.
    void cleanup()
    {
        m_db.reset();
        m_env.reset();
    }

    void recordHasTheStoredLayout()
    {
        const BenchSummary s = twoDeviceSummary();
        Golden g;
        g.i32(s.score), g.i32(int(s.model)), g.text(s.qver), g.i64(s.starttime), g.i64(s.endtime);
        g.text(s.cpuName), g.text(s.gpuName), g.i64(s.totalMemory), g.i64(s.gpuMemory);
        // The list of device types: its count, then the types in the order the summary holds them,
        // GPU before CPU.
        g.i32(2), g.i32(int(DeviceType::GPU)), g.i32(int(DeviceType::CPU));
        g.i32(2);  // map entries in ascending key order: CPU, then GPU
        g.i32(int(DeviceType::CPU)), g.device(s.deviceResults[DeviceType::CPU]);
        g.i32(int(DeviceType::GPU)), g.device(s.deviceResults[DeviceType::GPU]);
        // The best device is the very last field, which is why a record short of two bytes still
        // yields both device results.
        g.i32(int(s.bestDeviceType));

        const QByteArray bytes = BenchSummaryRecord::encode(s);
        // Sizes are compared first, so a missing or extra field shows as a plain number before the
        // long hex texts are compared.
        QCOMPARE(bytes.size(), g.bytes.size());
        QCOMPARE(bytes.toHex(), g.bytes.toHex());
        // Spot checks independent of the helper: 0x00065fa4 = 417700, then "1.0.3" as 10 bytes.
        QCOMPARE(bytes.left(12).toHex(), QByteArray("00065fa4000000010000000a"));
    }

    void historyRoundTripDropsOnlyDerivedFields()
    {
        DatabaseHandler &db = *m_db;
        const BenchSummary stored = twoDeviceSummary();
        db.clearHistory();
        db.insertHistory(stored);

        BenchSummary back;
        QVERIFY(db.selectLatestHistory(back));
        QCOMPARE(back.score, stored.score);
        QCOMPARE(back.bestDeviceType, stored.bestDeviceType);
        QCOMPARE(back.model, stored.model);
        QCOMPARE(back.starttime, stored.starttime);
        QCOMPARE(back.endtime, stored.endtime);
        QCOMPARE(back.qver, stored.qver);
        QCOMPARE(back.cpuName, stored.cpuName);
        QCOMPARE(back.gpuName, stored.gpuName);
        QCOMPARE(back.totalMemory, stored.totalMemory);
        QCOMPARE(back.gpuMemory, stored.gpuMemory);
        QCOMPARE(back.deviceTypes, stored.deviceTypes);
        QCOMPARE(back.deviceResults.keys(), stored.deviceResults.keys());
        for (DeviceType t : stored.deviceResults.keys()) {
            compareDevice(back.deviceResults[t], stored.deviceResults[t]);
            // Without this the loop would go on after compareDevice had already failed.
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(back.deviceResults[t].n_valid_questions, 0);
            QCOMPARE(back.deviceResults[t].avg_t_load_ms, 0.0);
        }
    }

    // The extended workloads' figures go with their run into the history and come back with
    // it, whichever way the run is looked up; a run without them reads as before, and a
    // removed run takes its figures along.
    void historyKeepsTheWorkloadsOfItsRun()
    {
        DatabaseHandler &db = *m_db;
        const QJsonArray workloads{QJsonObject{
            {"devicetype", 0}, {"device", "CPU"}, {"platform", "AVX2"}, {"workload", "long-context"}, {"table", "1"},
            {"steps", QJsonArray{QJsonObject{{"step", 1024}, {"status", "measured"}, {"ttft_ms", 812.5}},
                                 QJsonObject{{"step", 8192}, {"status", "context"}, {"reason", "too long"}}}}}};
        BenchSummary plain = twoDeviceSummary();
        BenchSummary extended = plain;
        // Both runs keep the score 417700 and differ in their end time, so findRun, which takes
        // both values, has to tell them apart by the end time. It also makes the extended run the
        // newer one, expected first on the page.
        extended.endtime = plain.endtime + 60;
        QVERIFY(storeFinishedRun(db, plain, QJsonObject()).stored);
        QVERIFY(storeFinishedRun(db, extended, QJsonObject{{"workloads", workloads}}).stored);

        HistoryStore history(db);
        const QList<HistoryEntry> both = history.page(0, 10);
        QCOMPARE(both.size(), 2);
        QCOMPARE(both[0].workloads, workloads);
        QCOMPARE(both[0].fullSummary().workloads, workloads);
        QVERIFY(both[1].workloads.isEmpty());
        HistoryEntry found;
        QVERIFY(history.findRun(extended.endtime, extended.score, found));
        QCOMPARE(found.workloads, workloads);
        // found still holds the other run's workloads here, so load has to replace them and not
        // merely leave them alone when the run has none.
        QVERIFY(history.load(both[1].id, found));
        QVERIFY(found.workloads.isEmpty());

        QVERIFY(history.remove(both[0].id));
        // Only the extended run had a row in this table; a count of 1 would mean that its figures
        // outlived it.
        QCOMPARE(rowCount(QStringLiteral("runworkloads")), 0);
        QCOMPARE(history.count(), 1);
    }

    void historyKeepsTheLatestRunOnly()
    {
        DatabaseHandler &db = *m_db;
        BenchSummary empty;
        QVERIFY(!db.selectLatestHistory(empty));

        BenchSummary first = twoDeviceSummary();
        BenchSummary second = twoDeviceSummary();
        // The later run has the lower score, so the test would fail if the best run were returned
        // in place of the latest.
        second.score = 5000;
        second.qver = QStringLiteral("2.0");
        for (const BenchSummary &run : {first, second}) {
            db.clearHistory();
            db.insertHistory(run);
        }
        QCOMPARE(rowCount(QStringLiteral("historyscoreinfo")), 1);
        BenchSummary back;
        QVERIFY(db.selectLatestHistory(back));
        QCOMPARE(back.score, 5000);
        QCOMPARE(back.qver, QStringLiteral("2.0"));
    }

    void damagedRecordReadsWhatItHas_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<bool>("hasQver");
        QTest::addColumn<bool>("hasTypes");
        QTest::addColumn<int>("devices");
        // That is 38 bytes: score, model, the length of qver, its five characters at two bytes
        // each, then the two times. The text of qver starts at byte 12, so a cut at 14 leaves one
        // character of five.
        const int head = 4 + 4 + 4 + 10 + 8 + 8;  // up to endtime
        const QByteArray full = BenchSummaryRecord::encode(twoDeviceSummary());
        QTest::newRow("inside qver")          << 14 << false << false << 0;
        QTest::newRow("after endtime")        << head << true << false << 0;
        // The last 100 bytes take in the four of the best device and the end of the GPU entry. The
        // CPU entry before it is complete, yet no device is expected: a map read only in part
        // counts as empty.
        QTest::newRow("inside device results") << int(full.size()) - 100 << true << true << 0;
        QTest::newRow("only last field cut")   << int(full.size()) - 2 << true << true << 2;
    }
    void damagedRecordReadsWhatItHas()
    {
        QFETCH(int, cut);
        QFETCH(bool, hasQver);
        QFETCH(bool, hasTypes);
        QFETCH(int, devices);
        BenchSummary back;
        // decode reports the damage with false and still hands over the fields it read before the
        // cut, so a caller must not take false to mean that back is untouched.
        QVERIFY(!BenchSummaryRecord::decode(BenchSummaryRecord::encode(twoDeviceSummary()).left(cut), back));
        QCOMPARE(back.score, 417700);
        QCOMPARE(back.qver.isEmpty(), !hasQver);
        QCOMPARE(back.deviceTypes.size(), hasTypes ? 2 : 0);
        QCOMPARE(back.deviceResults.size(), devices);
        // The stored value is GPU, but each row cuts into that last field, so it must not be taken
        // from the half that is left.
        QCOMPARE(back.bestDeviceType, DeviceType::CPU);
    }

    void scoreQueueIsNewestFirst()
    {
        DatabaseHandler &db = *m_db;
        for (const char *body : {"{\"gpv\":\"1a\"}", "{\"gpv\":\"2b\"}", "{\"gpv\":\"3c\"}"})
            db.insertScore(QLatin1String(body));
        int id = 0;
        QString body;
        db.selectLatestScore(id, body);
        QCOMPARE(body, QStringLiteral("{\"gpv\":\"3c\"}"));
        // The id comes from the select just before, so exactly the report that was read is taken
        // off the queue and the next older one moves up.
        db.deleteScores({id});
        db.selectLatestScore(id, body);
        QCOMPARE(body, QStringLiteral("{\"gpv\":\"2b\"}"));
        db.deleteScores({id, id});  // a second deletion finds nothing and harms nothing
        db.selectLatestScore(id, body);
        QCOMPARE(body, QStringLiteral("{\"gpv\":\"1a\"}"));
        db.deleteScores({id});
        // body still holds the last report at this point; an empty queue has to clear it, or the
        // caller would take the same report again.
        db.selectLatestScore(id, body);
        QVERIFY(body.isEmpty());

        db.insertScore(QStringLiteral("x"));
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("database_connection")));
        // The queue was emptied above, so the table has this one row and the query needs no order.
        QVERIFY(q.exec(QStringLiteral("SELECT funcid, createtime FROM rptscoreinfo")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1000);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(q.value(1).toString()).hasMatch());
    }

    void freshFileHasAllTables()
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("database_connection")));
        QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")));
        QStringList names;
        while (q.next())
            names << q.value(0).toString();
        // SQLite creates this table itself as soon as a table uses AUTOINCREMENT; it is not part
        // of the program's schema.
        names.removeAll(QStringLiteral("sqlite_sequence"));
        QCOMPARE(names, (QStringList{"historyscoreinfo", "modelcheck", "rptclickinfo", "rptscoreinfo", "runhistory",
                                     "runworkloads"}));
        QVERIFY(QFile::exists(m_env->settings().dataDir + QStringLiteral("memcache.dat")));
    }

    void firstVersionFileMigrates()
    {
        const QString file = m_env->settings().dataDir + QStringLiteral("memcache.dat");
        const QByteArray old = firstVersionFile();
        QVERIFY(old.size() > 4096);
        QVERIFY(writeFile(file, old));
        DatabaseHandler &db = *m_db;
        for (int round = 0; round < 2; ++round) {  // a second open finds nothing to do
            // A new capture for each round: both the migration and the plain second open have to
            // pass without a single log line.
            LogCapture log;
            db.open(m_env->settings());
            QVERIFY(db.isOpen());
            QVERIFY(db.lastMovedAside().isEmpty());
            QVERIFY(log.lines().isEmpty());
            QCOMPARE(userVersion(), DatabaseHandler::kSchemaVersion);

            BenchSummary latest;
            QVERIFY(db.selectLatestHistory(latest));
            QCOMPARE(latest.score, 524488);
            QCOMPARE(latest.deviceResults.value(DeviceType::CPU).score, 120345);
            QCOMPARE(latest.cpuName, QStringLiteral("AMD Ryzen 7 7700 8-Core Processor"));

            HistoryStore history(db);
            // Still 1 in the second round, so opening again does not carry the old run over twice.
            QCOMPARE(history.count(), 1);
            const HistoryEntry entry = history.page(0, 10).value(0);
            QCOMPARE(entry.score, 524488);
            QCOMPARE(entry.model, LlmModel::QianWen);
            QCOMPARE(entry.createtime, latest.endtime);
            // Comparing the encoded bytes covers every stored field at once, those of the device
            // results included.
            QCOMPARE(BenchSummaryRecord::encode(entry.summary), BenchSummaryRecord::encode(latest));
            QVERIFY(entry.workloads.isEmpty());
        }
        // The queue is read after both rounds because reading it here also deletes from it; the
        // second open must still meet both reports.
        int id = 0;
        QString body;
        db.selectLatestScore(id, body);
        QCOMPARE(body, QStringLiteral("{\"gpv\":\"2c3d\"}"));
        db.deleteScores({id});
        db.selectLatestScore(id, body);
        QCOMPARE(body, QStringLiteral("{\"gpv\":\"0a1b\"}"));
        QVERIFY(damagedCopies(file).isEmpty());
    }

    void unusableFileIsMovedAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("setupSql");
        QByteArray noise(3000, Qt::Uninitialized);
        // A fixed formula gives the same bytes on every run. The first is 13, not the S that an
        // SQLite file begins with, so the file is refused by its header.
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        // The file's header and first page stay whole, so SQLite recognises the file and the
        // damage shows only when the second page is read.
        QByteArray corruptPage = firstVersionFile();
        for (int i = 4096 + 8; i < 4096 + 200; ++i)  // the cell pointers of the second page
            corruptPage[i] = char(0xA5);
        // A table of that name with other columns: the new schema cannot be reached.
        const QString foreign = QStringLiteral("CREATE TABLE runhistory(x)");
        QTest::newRow("random bytes")      << noise << QString();
        QTest::newRow("corrupt page")      << corruptPage << QString();
        QTest::newRow("cut in half")       << firstVersionFile().left(12288) << QString();
        QTest::newRow("cannot be migrated") << firstVersionFile() << foreign;
        // The version number says the tables are there; they are not, or have other columns.
        // (Statements separated by "; ".)
        const QString latest = QString::number(DatabaseHandler::kSchemaVersion);
        // The row starts from an empty file, which SQLite accepts as a new database. modelcheck is
        // complete and the version is the latest, so only a look at the columns of runhistory can
        // find the fault.
        QTest::newRow("wrong runhistory at its version")
            << QByteArray()
            << "CREATE TABLE runhistory(id INTEGER PRIMARY KEY, createtime INTEGER, score INTEGER); "
               "CREATE TABLE modelcheck(path TEXT PRIMARY KEY NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL, "
               "sha1 TEXT NOT NULL, sha256 TEXT NOT NULL, checkedat INTEGER NOT NULL); PRAGMA user_version = " + latest;
        QTest::newRow("queue without its body column")
            << firstVersionFile()
            << QStringLiteral("DROP TABLE rptscoreinfo; CREATE TABLE rptscoreinfo(recid INTEGER UNIQUE PRIMARY KEY, "
                              "funcid INTEGER, createtime TIMESTAMP)");
        // With the version raised by hand the migration has no reason to run, so the absence of
        // the newer tables must be noticed in another way.
        QTest::newRow("tables of its version missing") << firstVersionFile() << "PRAGMA user_version = " + latest;
    }
    void unusableFileIsMovedAside()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, setupSql);
        const QString file = m_env->settings().dataDir + QStringLiteral("memcache.dat");
        DatabaseHandler &db = *m_db;
        db.open(m_env->path(QStringLiteral("other.dat")));  // release the file of init()
        QVERIFY(QFile::remove(file));
        QVERIFY(writeFile(file, bytes));
        if (!setupSql.isEmpty()) {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
            raw.setDatabaseName(file);
            QVERIFY(raw.open());
            // Qt's SQLite driver runs one statement per exec, hence the split. A statement in
            // these rows must not contain "; " itself.
            for (const QString &sql : setupSql.split(QStringLiteral("; ")))
                QVERIFY2(QSqlQuery(raw).exec(sql), qPrintable(sql));
            raw.close();
            // removeDatabase warns about a connection that is still in use while a QSqlDatabase
            // object refers to it, so raw is emptied first.
            raw = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("setup"));
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Read after the setup statements and before the handler sees the file. The copy moved
        // aside must equal this byte for byte, also where a migration was tried and failed.
        const QByteArray before = f.readAll();
        f.close();

        LogCapture log;
        db.open(m_env->settings());
        QVERIFY(db.isOpen());
        QCOMPARE(damagedCopies(file).size(), 1);
        QCOMPARE(db.lastMovedAside(), QFileInfo(file).dir().absoluteFilePath(damagedCopies(file).first()));
        QVERIFY(QRegularExpression(QStringLiteral("\\.damaged-\\d{8}T\\d{6}Z$")).match(db.lastMovedAside()).hasMatch());
        QFile kept(db.lastMovedAside());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), before);
        QCOMPARE(log.count(QStringLiteral("[db] memcache.dat cannot be used")), 1);

        // The fresh file takes a run and a report.
        QCOMPARE(userVersion(), DatabaseHandler::kSchemaVersion);
        // One call has to serve both readers below: the latest run and the list of runs.
        storeFinishedRun(db, twoDeviceSummary(), QJsonObject());
        db.insertScore(QStringLiteral("{\"gpv\":\"ff\"}"));
        BenchSummary back;
        QVERIFY(db.selectLatestHistory(back));
        QCOMPARE(back.score, 417700);
        QCOMPARE(HistoryStore(db).count(), 1);
        QCOMPARE(latestQueued(*m_db), QStringLiteral("{\"gpv\":\"ff\"}"));
    }

    void fileDamagedWhileOpenTakesTheNextWrite()
    {
        DatabaseHandler &db = *m_db;
        const QString file = db.filePath();
        db.insertScore(QStringLiteral("{\"gpv\":\"01\"}"));
        {
            // ReadWrite does not truncate, so the same file keeps its size while each byte, header
            // included, becomes x. The block closes f, and so flushes it, before the next insert.
            QFile f(file);  // overwritten in place, under the open connection
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write(QByteArray(int(f.size()), 'x'));
        }
        LogCapture log;
        db.insertScore(QStringLiteral("{\"gpv\":\"02\"}"));
        QCOMPARE(damagedCopies(file).size(), 1);
        QCOMPARE(log.count(QStringLiteral("[db] memcache.dat cannot be used")), 1);
        // The insert that met the damage is not lost: its report is in the fresh file.
        QCOMPARE(latestQueued(*m_db), QStringLiteral("{\"gpv\":\"02\"}"));
    }

    void newerFileIsUsedAsItIs()
    {
        DatabaseHandler &db = *m_db;
        QSqlQuery q(db.database());
        // Nine stands for a version above the program's own, so the test holds only while
        // kSchemaVersion stays below it. The number must survive the open, and the file must not
        // be moved aside.
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 9")));
        db.insertScore(QStringLiteral("{\"gpv\":\"09\"}"));
        db.open(m_env->settings());
        QVERIFY(db.lastMovedAside().isEmpty());
        QCOMPARE(userVersion(), 9);
        QCOMPARE(latestQueued(*m_db), QStringLiteral("{\"gpv\":\"09\"}"));
    }

    void unopenableFileLeavesTheProgramWorking()
    {
        // A plain file where the data directory should be: nothing can be created there.
        const QString blocked = m_env->path(QStringLiteral("blocked"));
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();

        LogCapture log;
        DatabaseHandler &db = *m_db;
        db.open(blocked + QStringLiteral("/memcache.dat"));
        QVERIFY(!db.isOpen());
        QVERIFY(log.contains(QStringLiteral("[db] fail to open")));

        db.clearHistory();
        db.insertHistory(twoDeviceSummary());
        BenchSummary back;
        QVERIFY(!db.selectLatestHistory(back));
        db.insertScore(QStringLiteral("{\"gpv\":\"00\"}"));
        int id = -1;
        // Filled beforehand to show that a select that fails clears the text as well.
        QString body = QStringLiteral("stale");
        db.selectLatestScore(id, body);
        QVERIFY(body.isEmpty());
        QVERIFY(log.contains(QStringLiteral("[db] history score insert failed.")));
        QVERIFY(log.contains(QStringLiteral("[db] score insert failed.")));
        QVERIFY(log.contains(QStringLiteral("[db] select score info failed.")));
    }

    void unwritableDirectoryForAnotherUser()
    {
        // File modes do not hold root back, and only root can start the child under another user
        // id.
        if (::geteuid() != 0)
            QSKIP("needs root to drop to another user");
        // Root writes anywhere: this program itself checks again as nobody.
        QTemporaryDir base;
        QDir(base.path()).mkpath(QStringLiteral("data"));
        ::chmod(QFile::encodeName(base.path()).constData(), 0755);
        ::chmod(QFile::encodeName(base.path() + QStringLiteral("/data")).constData(), 0555);
        const QString file = base.path() + QStringLiteral("/data/memcache.dat");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This variable sends the child's main to checkAsOtherUser; without it the child would run
        // all the tests again.
        env.insert(QStringLiteral("ZYNTRA_TEST_DB_AS_OTHER_USER"), file);
        child.setProcessEnvironment(env);
        child.start(QStringLiteral("setpriv"), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                QCoreApplication::applicationFilePath()});
        QVERIFY(child.waitForFinished(30000));
        // An exit code means something only after a normal exit, so a crash in the child is ruled
        // out first.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(!QFile::exists(file));
    }

private:
    // Members are destroyed in reverse order, so the handler goes before its environment even
    // where cleanup() did not run.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<DatabaseHandler> m_db;
};

// As another user: the database cannot be opened, and nothing fails harder than that.
static int checkAsOtherUser(const QString &file)
{
    // Returns the child's exit code: 0 when the open failed and no run can be read, 1 when either
    // worked. The insert between them has nothing to check except that it returns.
    DatabaseHandler db;
    db.open(file);
    db.insertHistory(twoDeviceSummary());
    BenchSummary back;
    return !db.isOpen() && !db.selectLatestHistory(back) ? 0 : 1;
}

int main(int argc, char **argv)
{
    // Qt finds its SQL drivers through the application object, so it has to exist before either
    // path opens a database.
    QCoreApplication app(argc, argv);
    const QString file = qEnvironmentVariable("ZYNTRA_TEST_DB_AS_OTHER_USER");
    if (!file.isEmpty())
        return checkAsOtherUser(file);
    TestDatabaseHandler test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_databasehandler.moc"
