// The end of a run through the real hand-off: history in SQLite, the NVIDIA tool after
// a failed CUDA run, and the report arriving sealed at the local HTTPS server.
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlQuery>
#include <QtTest>
#include <cstring>

#include "orchestration/benchsession.h"
#include "orchestration/plat.h"
#include "persistencetestenv.h"
#include "programobjects.h"
#include "services/databasehandler.h"
#include "services/historystore.h"
#include "services/reportconsent.h"
#include "services/reporter.h"
#include "services/resulthandoff.h"
#include "services/tlstrust.h"
#include "smallfolder.h"

namespace {

// A file that cannot be opened and one that is not valid JSON both give an empty object, so
// callers see missing keys rather than an error.
QJsonObject readJson(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// Questions 0 and 1 have qtype 0 and question 2 has qtype 1. The records sent by runCpu use the
// same pairs of qid and qtype, so change both together.
QList<QuestionResult> questions()
{
    QList<QuestionResult> list;
    for (int i = 0; i < 3; ++i) {
        QuestionResult q;
        q.index = i;
        q.qtype = i < 2 ? 0 : 1;
        list.append(q);
    }
    return list;
}

ProgressRecord record(ComputePlat plat, int qid, int qtype, bool correct)
{
    ProgressRecord r;
    // Clears every field that is not set below. This works only while ProgressRecord stays a plain
    // struct; a member with a constructor would be overwritten.
    std::memset(&r, 0, sizeof r);
    r.plat = int(plat);
    r.type = kProgressRecordTypeQuestion;
    r.qid = qid;
    r.qtype = qtype;
    r.correct = correct;
    r.n_tokens_total = 200;
    // The times agree with each other: 1000 ms load plus 4000 ms predict is the 5000 ms total, and
    // 200 tokens in 4000 ms is 50 per second.
    r.t_load_ms = 1000;
    r.t_predict_ms = 4000;
    r.t_total_ms = 5000;
    r.overview_cosine_similarity = 0.9;
    r.overview_deviation = 0.2;
    std::strcpy(r.bot_answer, "A");
    return r;
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A runner that answered without measuring anything (its record scores 0).
ProgressRecord zeroRecord(ComputePlat plat, int qid)
{
    ProgressRecord r;
    // After this only plat, type and qid are set. The qtype stays 0 too, so the qid passed in
    // should name a question of qtype 0, as qid 0 does.
    std::memset(&r, 0, sizeof r);
    r.plat = int(plat);
    r.type = kProgressRecordTypeQuestion;
    r.qid = qid;
    return r;
}

}  // namespace

class TestResultHandoff : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerCatalogMetaTypes();
        QVERIFY(makeTestCa(m_certs.path()));
        m_env = std::make_unique<TestEnv>();
        m_store = m_env->path(QStringLiteral("store"));
        QVERIFY(m_server.start(m_certs.path(), m_store));
        m_env->writeConfig(reportSettings(m_server.host(), m_certs.path() + "/ca.pem"));
        m_env->init();
        m_p = std::make_unique<ProgramObjects>(m_env->settings());
        m_p->handoff.startServices(m_p->session);  // as start-up does
        QVERIFY(m_p->database.isOpen());
        QCOMPARE(m_p->session.handoff(), static_cast<BenchHandoff *>(&m_p->handoff));
    }

    void scoredRunIsStoredAndReported()
    {
        const int before = storedReports(m_store).size();
        runCpu(Scoring);
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 20000);
        QVERIFY(m_p->session.summary().score > 0);

        BenchSummary stored;
        QVERIFY(m_p->database.selectLatestHistory(stored));
        QCOMPARE(stored.score, m_p->session.summary().score);
        QCOMPARE(stored.deviceResults.value(DeviceType::CPU).score,
                 m_p->session.summary().deviceResults.value(DeviceType::CPU).score);

        QCOMPARE(storedReports(m_store).size(), before + 1);
        const QJsonObject payload = readJson(storedReports(m_store).last());
        QJsonObject document;
        m_p->session.buildResultDocument(document);
        QCOMPARE(payload.value("scores"), document.value("scores"));
        QCOMPARE(payload.value("score").toInt(), m_p->session.summary().score);
        QCOMPARE(payload.value("nvidia_smi").toString(), QString());
        QVERIFY(!payload.value("uuid").toString().isEmpty());
    }

    void zeroScoreKeepsThePreviousHistory_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("reported");
        QTest::newRow("records that score 0: reported") << int(ZeroRecords) << 1;
        QTest::newRow("no record arrived: failed, not reported") << int(NoRecords) << 0;
    }
    void zeroScoreKeepsThePreviousHistory()
    {
        QFETCH(int, records);
        QFETCH(int, reported);
        runCpu(Scoring);
        const int kept = m_p->session.summary().score;
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 20000);
        const int before = storedReports(m_store).size();
        runCpu(Records(records));
        QCOMPARE(m_p->session.summary().score, 0);
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 20000);

        BenchSummary stored;
        QVERIFY(m_p->database.selectLatestHistory(stored));
        QCOMPARE(stored.score, kept);
        QTest::qWait(reported ? 0 : 500);  // a report would have been posted at once
        QCOMPARE(storedReports(m_store).size(), before + reported);
        if (reported)
            QCOMPARE(readJson(storedReports(m_store).last()).value("score").toInt(), 0);
    }

    // Until the user allows sending, a finished run is stored but no report is queued or
    // sent; a report left in the queue from before goes once sending is allowed.
    void reportingOffQueuesNothing_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("not asked yet") << "";
        QTest::newRow("refused")       << "false";
    }
    void reportingOffQueuesNothing()
    {
        QFETCH(QString, answer);
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 20000);
        const QString file =
            m_env->path(QStringLiteral("consent-%1/config.ini").arg(QString::fromLatin1(QTest::currentDataTag())));
        if (!answer.isEmpty())
            QSettings(file, QSettings::IniFormat).setValue(QStringLiteral("report/send"), answer);
        ReportConsent consent(file);
        ResultHandoff gated(m_p->catalog, m_p->settings, m_p->database, m_p->reporter, &consent);
        m_p->session.setHandoff(&gated);
        const int before = storedReports(m_store).size();
        {
            LogCapture log;
            runCpu(Scoring, &gated);
            QCOMPARE(log.count(QStringLiteral("[Reporter] sending results is off")), 1);
        }
        m_p->session.setHandoff(&m_p->handoff);
        QVERIFY(m_p->session.summary().score > 0);
        BenchSummary stored;
        QVERIFY(m_p->database.selectLatestHistory(stored));
        QCOMPARE(stored.score, m_p->session.summary().score);
        QVERIFY(queueEmpty());

        QJsonObject document;
        m_p->session.buildResultDocument(document);
        m_p->reporter.recordScore(document);
        QVERIFY(!queueEmpty());
        QCOMPARE(storedReports(m_store).size(), before);
        consent.setAllowed(true);
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 20000);
        QCOMPARE(storedReports(m_store).size(), before + 1);
    }

    void failedCudaRunCarriesTheToolOutput()
    {
        const QString bin = m_env->path(QStringLiteral("fakebin"));
        QDir().mkpath(bin);
        QFile tool(bin + QStringLiteral("/nvidia-smi"));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\necho 'NVIDIA-SMI 550.54  Driver Version: 550.54'\n");
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":/bin");

        const int before = storedReports(m_store).size();
        m_p->session.setRun(LlmModel::QianWen, {DeviceType::GPU});
        m_p->session.rebuildQuestionMaps(questions());
        m_p->session.onPlatStarted(DeviceType::GPU, ComputePlat::CUDA12_2);
        m_p->session.notifyScore(zeroRecord(ComputePlat::CUDA12_2, 0));
        m_p->session.onBenchThreadFinished();  // the CUDA run answered but scored 0
        QTRY_VERIFY_WITH_TIMEOUT(storedReports(m_store).size() == before + 1 && queueEmpty(), 30000);
        qputenv("PATH", oldPath);

        const QJsonObject payload = readJson(storedReports(m_store).last());
        QCOMPARE(payload.value("nvidia_smi").toString(), QStringLiteral("NVIDIA-SMI 550.54  Driver Version: 550.54\n"));
        QCOMPARE(payload.value("scores").toArray().at(0).toObject().value("platform").toString(),
                 QStringLiteral("CUDA12.2"));
    }

    // A new run that cannot be written (the disk is full, say) keeps the last one shown.
    void unwritableRunKeepsThePreviousHistory()
    {
        BenchSummary first;
        first.score = 111;
        // As the session hands a run on: the history, then the report document.
        QSignalSpy handled(&m_p->handoff, &ResultHandoff::sig_runHandled);
        m_p->handoff.storeHistory(first, QJsonObject());
        m_p->handoff.reportResults(QJsonObject{{"score", 111}});
        QTRY_COMPARE(handled.count(), 1);
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("database_connection")));
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON historyscoreinfo "
                                      "BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
        QSignalSpy notStored(&m_p->handoff, &ResultHandoff::sig_runNotStored);
        BenchSummary second;
        second.score = 222;
        m_p->handoff.storeHistory(second, QJsonObject());
        m_p->handoff.reportResults(QJsonObject{{"score", 222}});
        QTRY_COMPARE(handled.count(), 2);
        QCOMPARE(handled.at(1).at(0).toBool(), false);
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER full")));

        BenchSummary stored;
        QVERIFY(m_p->database.selectLatestHistory(stored));
        QCOMPARE(stored.score, 111);
        // Said, and kept for the next start; the test's next start is not this one.
        QCOMPARE(notStored.size(), 1);
        QVERIFY(QFile::remove(notStored.at(0).at(1).toString()));
        QVERIFY(q.exec(QStringLiteral("DELETE FROM rptscoreinfo")));  // the first run's report, refused
    }

    // The data folder on a real small file system, full or read-only: nothing of the run
    // goes in (no history, no queued report), the desktop is told, and the run is kept as a
    // pending file that the next start stores and reports.
    void fullOrReadOnlyDataFolderKeepsTheRun_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("full: 4 KiB left") << false;
        QTest::newRow("remounted read-only") << true;
    }
    void fullOrReadOnlyDataFolderKeepsTheRun()
    {
        QFETCH(bool, readOnly);
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 20000);
        const int reportsBefore = storedReports(m_store).size();
        const QString dataDir = m_p->settings.dataDir;
        m_p->database.open(QString());  // off the folder while it changes
        SmallFolder folder(dataDir);
        if (!folder.mounted())
            QSKIP(qPrintable(folder.whyNot()));
        m_p->database.open(m_p->settings);
        QVERIFY(m_p->database.isOpen());
        QCOMPARE(HistoryStore(m_p->database).count(), 0);  // a fresh file on the small folder
        if (readOnly) {
            m_p->database.open(QString());  // a file open for writing holds the mount read-write
            QVERIFY(folder.setReadOnly(true));
            m_p->database.open(m_p->settings);
            QVERIFY(m_p->database.isOpen());
        } else {
            QVERIFY(folder.fill(4096));
        }

        QSignalSpy notStored(&m_p->handoff, &ResultHandoff::sig_runNotStored);
        runCpu(Scoring);
        QCOMPARE(notStored.size(), 1);
        const QString kept = notStored.at(0).at(1).toString();
        QVERIFY2(kept.endsWith(QStringLiteral(".json")) && QFileInfo(kept).fileName().startsWith("pending-"),
                 qPrintable(kept));
        QFile keptFile(kept);
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        const QByteArray keptText = keptFile.readAll();
        QVERIFY2(QJsonDocument::fromJson(keptText).isObject(), keptText.constData());
        QVERIFY(!notStored.at(0).at(0).toString().isEmpty());
        QCOMPARE(HistoryStore(m_p->database).count(), 0);
        QVERIFY(queueEmpty());
        QCOMPARE(storedReports(m_store).size(), reportsBefore);

        // The next start, with room again: the kept run is stored and its report sent.
        m_p->database.open(QString());
        QVERIFY(readOnly ? folder.setReadOnly(false) : folder.drain());
        m_p->handoff.startServices(m_p->session);
        QCOMPARE(HistoryStore(m_p->database).count(), 1);
        BenchSummary stored;
        QVERIFY(m_p->database.selectLatestHistory(stored));
        QCOMPARE(stored.score, m_p->session.summary().score);
        QVERIFY(!QFileInfo::exists(kept));
        QTRY_COMPARE_WITH_TIMEOUT(storedReports(m_store).size(), reportsBefore + 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 20000);
        QCOMPARE(readJson(storedReports(m_store).last()).value("score").toInt(), m_p->session.summary().score);

        m_p->database.open(QString());
        folder.unmount();
        m_p->database.open(m_p->settings);
    }

    // The run is written off the caller's thread: with the file locked by another
    // connection the hand-over returns at once, the run is not in yet, and it goes in
    // once the lock is gone.
    void lockedDatabaseDoesNotHoldUpTheCaller()
    {
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 20000);
        const int before = HistoryStore(m_p->database).count();
        {
            QSqlDatabase blocker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("blocker"));
            blocker.setDatabaseName(m_p->database.filePath());
            QVERIFY(blocker.open());
            QSqlQuery lock(blocker);
            QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QSignalSpy handled(&m_p->handoff, &ResultHandoff::sig_runHandled);
            runCpu(Scoring, &m_p->handoff, false);
            QVERIFY(lock.exec(QStringLiteral("SELECT COUNT(*) FROM runhistory")) && lock.next());
            QCOMPARE(lock.value(0).toInt(), before);
            QVERIFY(lock.exec(QStringLiteral("COMMIT")));
            QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 20000);
            QCOMPARE(handled.at(0).at(0).toBool(), true);
            lock.finish();
            blocker.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("blocker"));
        BenchSummary stored;
        QVERIFY(m_p->database.selectLatestHistory(stored));
        QCOMPARE(stored.score, m_p->session.summary().score);
        QCOMPARE(HistoryStore(m_p->database).count(), before + 1);
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 20000);
    }

    // Damaged while the program has it open: the writing thread finds it, the run goes into
    // a fresh file, and the program's own connection follows to the fresh file.
    void fileDamagedWhileOpenKeepsTheRun()
    {
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 20000);
        const QString file = m_p->database.filePath();
        const QByteArray noise = randomBytes(8192);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(noise);
        }
        QSignalSpy notStored(&m_p->handoff, &ResultHandoff::sig_runNotStored);
        runCpu(Scoring);
        QCOMPARE(notStored.size(), 0);
        const QStringList aside = QDir(QFileInfo(file).absolutePath())
                                      .entryList({QFileInfo(file).fileName() + QStringLiteral(".damaged-*")});
        QCOMPARE(aside.size(), 1);
        QFile kept(QFileInfo(file).absolutePath() + QLatin1Char('/') + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), noise);
        QVERIFY(kept.remove());
        BenchSummary stored;
        QVERIFY(m_p->database.selectLatestHistory(stored));
        QCOMPARE(stored.score, m_p->session.summary().score);
        QCOMPARE(HistoryStore(m_p->database).count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 20000);
    }

    // A file of random bytes: the run goes into a fresh file, the damaged one is kept
    // under its new name, and the report waits in the queue of the fresh file.
    void damagedDatabaseKeepsTheRun()
    {
        m_server.stop();
        const QString file = m_p->settings.dataDir + QStringLiteral("memcache.dat");
        const QByteArray noise = randomBytes(8192);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(noise);
        }
        LogCapture log;
        DatabaseHandler &db = m_p->database;
        db.open(m_p->settings);
        QVERIFY(db.isOpen());
        const QString aside = db.lastMovedAside();
        QVERIFY(aside.startsWith(file + QStringLiteral(".damaged-")));
        runCpu(Scoring);

        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), noise);
        BenchSummary stored;
        QVERIFY(db.selectLatestHistory(stored));
        QCOMPARE(stored.score, m_p->session.summary().score);
        QCOMPARE(HistoryStore(db).count(), 1);
        QVERIFY(!queueEmpty());
        QCOMPARE(log.count(QStringLiteral("[db] memcache.dat cannot be used")), 1);

        QVERIFY(m_server.start(m_certs.path(), m_store));
        m_p->reporter.reportScore();
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 20000);
    }

    void cleanupTestCase()
    {
        m_server.stop();
        m_p.reset();
        m_env.reset();
    }

private:
    bool queueEmpty()
    {
        int id = 0;
        QString body;
        m_p->database.selectLatestScore(id, body);
        return body.isEmpty();
    }

    enum Records { NoRecords, ZeroRecords, Scoring };
    // Returns once the run is written (unless told not to wait), when it is handed over at
    // all (a run without any record is not).
    void runCpu(Records records, ResultHandoff *handoff = nullptr, bool wait = true)
    {
        QSignalSpy handled(handoff ? handoff : &m_p->handoff, &ResultHandoff::sig_runHandled);
        m_p->session.setRun(LlmModel::QianWen, {DeviceType::CPU});
        m_p->session.rebuildQuestionMaps(questions());
        m_p->session.onBenchThreadStarted();
        m_p->session.onPlatStarted(DeviceType::CPU, ComputePlat::AVX2);
        if (records == Scoring) {
            m_p->session.notifyScore(record(ComputePlat::AVX2, 0, 0, true));
            m_p->session.notifyScore(record(ComputePlat::AVX2, 1, 0, false));
            m_p->session.notifyScore(record(ComputePlat::AVX2, 2, 1, false));
        } else if (records == ZeroRecords) {
            m_p->session.notifyScore(zeroRecord(ComputePlat::AVX2, 0));
        }
        m_p->session.onPlatEnd(DeviceType::CPU, ComputePlat::AVX2);
        m_p->session.onBenchThreadFinished();
        if (records != NoRecords && wait)
            QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 30000);
    }

    QTemporaryDir m_certs;
    std::unique_ptr<TestEnv> m_env;
    LocalServer m_server;
    QString m_store;
    // Created once the settings exist.
    std::unique_ptr<ProgramObjects> m_p;
};

// Gives the tests an event loop, which the waits and the network traffic need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestResultHandoff)
#include "tst_resulthandoff.moc"
