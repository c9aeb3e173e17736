// Reporter against the local HTTPS report server on loopback, with a test CA that is
// trusted only through the installation setting.
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <csignal>
#include <cstdlib>

#include "persistencetestenv.h"
#include "services/databasehandler.h"
#include "services/reporter.h"
#include "services/tlstrust.h"

namespace {

// A file that cannot be opened, or whose text is not a JSON object, gives an empty object. The
// caller's comparison of a member then fails, so a missing report needs no check of its own.
QJsonObject readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Counts over the database connection registered under this name, independently of the handler's
// own methods. A failed query gives -1, which matches no count the tests expect, so a broken
// database cannot pass for an empty queue.
int queuedReports()
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("database_connection")));
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM rptscoreinfo")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// The members of a result document (the server checks them), plus a tag to tell reports apart.
QJsonObject result(int score, const QString &tag)
{
    // The score stands twice, at the top and inside the scores array, so a test can check that
    // nested members survive sealing and sending as well as plain ones.
    return QJsonObject{{"score", score},      {"tag", tag},           {"model", 1},
                       {"qver", "1.0.0"},     {"starttime", 1700000000}, {"endtime", 1700000100},
                       {"interval", 100},     {"nvidia_smi", ""},     {"scores", QJsonArray{QJsonObject{{"score", score}}}}};
}

}  // namespace

// Each test runs between init() and cleanup() with its own installation folder, database, report
// store and Reporter; only the certificates and the process-wide trust setting are shared. The
// usual path is recordScore() to queue a result, reportScore() to post it, a wait for
// sig_replyHandled, then a look at both ends: the rows left in the queue and the files the server
// stored. The signal's first argument tells whether the server confirmed the report.
class TestReporter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Two unrelated authorities: the configuration names the first one, and the second serves
        // only to give the server a certificate that the client has to refuse.
        QVERIFY(makeTestCa(m_certs.path() + QStringLiteral("/trusted")));
        QVERIFY(makeTestCa(m_certs.path() + QStringLiteral("/stranger")));
    }

    void init()
    {
        // The order matters. The store path comes from the environment, the server must run before
        // its host() can go into the configuration, and the configuration must be written before
        // the database and the Reporter are given the settings.
        m_env = std::make_unique<TestEnv>();
        m_store = m_env->path(QStringLiteral("store"));
        QVERIFY(m_server.start(m_certs.path() + QStringLiteral("/trusted"), m_store));
        configure(m_server.host());
        m_env->init();
        m_db = std::make_unique<DatabaseHandler>();
        m_db->open(m_env->settings());
        QVERIFY(m_db->isOpen());
        m_reporter = std::make_unique<Reporter>(*m_db, m_env->settings());
        // A static local is initialised once, so apply() runs in the first test only and later
        // tests compare the remembered result. That holds up because m_certs lives as long as the
        // test object and the CA path is therefore the same for each test.
        static const int trusted = TlsTrust::apply(m_env->settings());  // process-wide, as at start-up
        QCOMPARE(trusted, 1);
    }

    void cleanup()
    {
        // Taken down in reverse order of use: the Reporter was built on the database handler, and
        // the database and the server's store lie in the environment's folder.
        m_reporter.reset();
        m_db.reset();
        m_server.stop();
        m_env.reset();
    }

    void queueDrainsNewestFirst()
    {
        LogCapture log;
        Reporter &reporter = *m_reporter;
        QSignalSpy handled(&reporter, &Reporter::sig_replyHandled);
        reporter.recordScore(result(100, QStringLiteral("older")));
        reporter.recordScore(result(200, QStringLiteral("newer")));
        // recordScore() only queues; both rows must be there before anything is posted.
        QCOMPARE(queuedReports(), 2);

        // One call is enough for both records: after a confirmed reply the Reporter goes on to the
        // next one by itself, until it logs that no record is left.
        reporter.reportScore();
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 2, 20000);
        QVERIFY(handled.at(0).at(0).toBool() && handled.at(1).at(0).toBool());
        QCOMPARE(queuedReports(), 0);
        QVERIFY(log.contains(QStringLiteral("[Reporter] no score records")));
        // Log readers search for these lines in their first spelling.
        QCOMPARE(log.count(QStringLiteral("Reporter onNetwrokFinished")), 2);
        QCOMPARE(log.count(QStringLiteral("onNetwrokFinished payload")), 2);

        // The checks below rely on the stored files being listed in order of arrival, so index 0
        // is the report that was posted first.
        const QStringList stored = storedReports(m_store);
        QCOMPARE(stored.size(), 2);
        const QJsonObject first = readJson(stored[0]);
        QCOMPARE(first.value("tag").toString(), QStringLiteral("newer"));
        QCOMPARE(readJson(stored[1]).value("tag").toString(), QStringLiteral("older"));

        // What the payload carries besides the result.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(first.value("tid").toString()).hasMatch());
        QVERIFY(first.value("tid") != readJson(stored[1]).value("tid"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first.value("report_id").toString()).hasMatch());
        QVERIFY(first.value("report_id") != readJson(stored[1]).value("report_id"));
        // The time is stamped by the Reporter, not taken from the result, so it is compared with
        // the clock, with a minute's room for a slow machine.
        QVERIFY(qAbs(first.value("reporttime").toInteger() - QDateTime::currentSecsSinceEpoch()) < 60);
        const SystemInfo &info = reporter.systemInfo();
        // Whatever the Reporter collected about this machine must arrive unchanged under the same
        // key, whichever keys that is on the machine running the test.
        for (const QString &key : info.json.keys())
            QCOMPARE(first.value(key), info.json.value(key));
        QVERIFY(!first.value("cpuname").toString().isEmpty());
        QCOMPARE(first.value("scores").toArray().at(0).toObject().value("score").toInt(), 200);
    }

    // Record ids draw from the system's random source: ids drawn in one millisecond differ,
    // and the program's std::rand sequence is not reseeded behind its back.
    void recordIdRandomness()
    {
        // 200 texts of 40 characters are 8000 draws from 36 symbols, about 222 of each. A symbol
        // that never turns up, or two equal texts, therefore means a faulty generator and not bad
        // luck.
        const QRegularExpression letters(QStringLiteral("^[0-9a-z]{40}$"));
        QSet<QString> drawn;
        QSet<QChar> seen;
        for (int i = 0; i < 200; ++i) {
            const QString text = Reporter::randomText(40);
            QVERIFY2(letters.match(text).hasMatch(), qPrintable(text));
            drawn.insert(text);
            for (QChar c : text)
                seen.insert(c);
        }
        QCOMPARE(drawn.size(), 200);
        QCOMPARE(seen.size(), 36);
        QCOMPARE(Reporter::randomText(0), QString());

        // With the same seed std::rand() gives the same first number. If makeRecordId() called
        // std::srand() or drew from std::rand(), the number read after it would no longer be the
        // expected first one.
        std::srand(12345);
        const int expected = std::rand();
        std::srand(12345);
        const QString id = Reporter::makeRecordId(SystemInfo());
        QCOMPARE(std::rand(), expected);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(id).hasMatch());
    }

    void resultMembersWinOverSystemInformation()
    {
        Reporter &reporter = *m_reporter;
        QSignalSpy handled(&reporter, &Reporter::sig_replyHandled);
        QJsonObject r = result(1, QStringLiteral("x"));
        // This key is also among the system information, so the two sources collide and the
        // payload shows which one is kept.
        r.insert("uuid", QStringLiteral("0123456789abcdef0123456789abcdef"));
        reporter.recordScore(r);
        reporter.reportScore();
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 20000);
        const QStringList stored = storedReports(m_store);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(readJson(stored[0]).value("uuid").toString(), QStringLiteral("0123456789abcdef0123456789abcdef"));
        // Guards the test itself: if the machine's own value happened to be the same, the check
        // before this one would prove nothing.
        QVERIFY(reporter.systemInfo().json.value("uuid").toString() != QStringLiteral("0123456789abcdef0123456789abcdef"));
    }

    void emptyResultIsNotQueued()
    {
        LogCapture log;
        // The refusal shows in three places: the return value, the untouched queue and the log.
        QVERIFY(!m_reporter->recordScore(QJsonObject()));
        QCOMPARE(queuedReports(), 0);
        QVERIFY(log.contains(QStringLiteral("reportScore QJsonObject isEmpty!")));
    }

    // The caller learns that a report was not queued, and the log says so.
    void unqueuedReportIsReported()
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("database_connection")));
        // The trigger makes inserts into this table fail as on a full disk, while reading still
        // works, so the queue can be counted during the failure.
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON rptscoreinfo "
                                      "BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
        LogCapture log;
        // Both layers are checked: the handler must return the failure, and the Reporter must pass
        // it on instead of dropping it.
        QVERIFY(!m_db->insertScore(QStringLiteral("{\"gpv\":\"00\"}")));
        QVERIFY(!m_reporter->recordScore(result(8, QStringLiteral("lost"))));
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER full")));
        QCOMPARE(queuedReports(), 0);
        QVERIFY(log.contains(QStringLiteral("[Reporter] the report could not be queued in the local database")));
        // The same Reporter queues normally once inserts work again, so a failed insert leaves
        // nothing behind that blocks later ones.
        QVERIFY(m_reporter->recordScore(result(8, QStringLiteral("kept"))));
        QCOMPARE(queuedReports(), 1);
    }

    void unconfirmedReportStays_data()
    {
        QTest::addColumn<QString>("server");  // how the server is run
        QTest::addColumn<QString>("logged");
        QTest::addColumn<int>("storedByServer");
        QTest::newRow("rejected")          << "reject" << "[Reporter] server response error" << 0;
        QTest::newRow("code as text")      << "textcode" << "[Reporter] server response error" << 0;
        QTest::newRow("sealed array")      << "array" << "[Reporter] server response error" << 0;
        // Here the server has already stored the report when it sends a reply the client cannot
        // read. The client has no confirmation, so it must keep the record although the server has
        // it.
        QTest::newRow("unsealed reply")    << "unsealed" << "[Reporter] json parse error" << 1;
        // A failed upload says why in the log.
        QTest::newRow("closed, no answer") << "close" << "[Reporter] report upload failed: " << 0;
        // -1: one or more, as the HTTP layer itself posts again on a connection closed unanswered.
        QTest::newRow("stored, then closed") << "storeclose --report-delay 0" << "[Reporter] report upload failed: " << -1;
        // These rows look for the name of the network error in the log, so a failure for some
        // other reason does not pass.
        QTest::newRow("untrusted cert")    << "stranger" << "(SslHandshakeFailedError); the record stays queued" << 0;
        QTest::newRow("server down")       << "down" << "(ConnectionRefusedError); the record stays queued" << 0;
        QTest::newRow("host without scheme") << "noscheme" << "[Reporter] [report] host is not" << 0;
    }
    void unconfirmedReportStays()
    {
        QFETCH(QString, server);
        QFETCH(QString, logged);
        QFETCH(int, storedByServer);
        const QString trusted = m_certs.path() + QStringLiteral("/trusted");
        // Three values are names handled here; any other is passed to the server as its mode,
        // split at spaces, so "storeclose --report-delay 0" becomes three arguments after
        // --report-mode. The settings are not rewritten when the server restarts, so these rows
        // count on it coming back under the same host().
        if (server == QLatin1String("stranger"))
            QVERIFY(m_server.start(m_certs.path() + QStringLiteral("/stranger"), m_store));
        else if (server == QLatin1String("down"))
            m_server.stop();
        else if (server == QLatin1String("noscheme")) {
            // Cuts the 8 characters of the scheme, leaving host and port alone.
            configure(m_server.host().mid(int(qstrlen("https://"))));
            // The Reporter from init() was given the settings before this change, so a new one is
            // needed to meet the bad host.
            m_reporter = std::make_unique<Reporter>(*m_db, m_env->settings());
        } else
            QVERIFY(m_server.start(trusted, m_store, QStringList{QStringLiteral("--report-mode")} + server.split(' ')));

        LogCapture log;
        // Bound only now, because the branch for the missing scheme replaces the object that
        // m_reporter owns; a reference taken earlier would dangle.
        Reporter &reporter = *m_reporter;
        QSignalSpy handled(&reporter, &Reporter::sig_replyHandled);
        reporter.recordScore(result(7, QStringLiteral("kept")));
        reporter.reportScore();
        // Failures that never reach the server must also end in the signal, or a caller waiting
        // for it would hang.
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 20000);
        QCOMPARE(handled.at(0).at(0).toBool(), false);
        QCOMPARE(queuedReports(), 1);
        if (storedByServer < 0)
            QVERIFY(!storedReports(m_store).isEmpty());
        else
            QCOMPARE(storedReports(m_store).size(), storedByServer);
        if (!logged.isEmpty())
            QVERIFY(log.contains(logged));

        // The next start finds a working server and sends the kept record.
        QVERIFY(m_server.start(trusted, m_store));
        // Needed for the row that wrote a host without its scheme; for the others it writes the
        // working host again.
        configure(m_server.host());
        // A second Reporter shares nothing with the first but the database, so what it sends must
        // come from the queued row.
        Reporter next(*m_db, m_env->settings());
        QSignalSpy nextHandled(&next, &Reporter::sig_replyHandled);
        next.reportScore();
        QTRY_COMPARE_WITH_TIMEOUT(nextHandled.count(), 1, 20000);
        QCOMPARE(nextHandled.at(0).at(0).toBool(), true);
        QCOMPARE(queuedReports(), 0);
        const QStringList stored = storedReports(m_store);
        // The resend is the last file. Where the server had stored the first post too, as in the
        // unsealed row, there are now two files; where it had not, there is just this one.
        QCOMPARE(readJson(stored.last()).value("tag").toString(), QStringLiteral("kept"));
        // A resend is the same report: a server that saw the first post can tell.
        for (const QString &path : stored)
            QCOMPARE(readJson(path).value("report_id"), readJson(stored.first()).value("report_id"));
    }

    // A report queued by an earlier version has no report_id; it still goes out as it is.
    // A 429 keeps the report queued and sends it again, by itself, once Retry-After has
    // passed; a 400 is a report the service will never take, so it leaves the queue.
    void serviceAnswersDecideTheQueue_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("queuedAfterFirst");
        QTest::addColumn<int>("storedInTheEnd");
        // The refused record stays in the queue (1) and is stored after the wait (1).
        QTest::newRow("rate limited, Retry-After 1") << "limited" << 1 << 1;
        // The record is dropped at the first answer (0) and the server stores nothing (0).
        QTest::newRow("refused for its content") << "refused" << 0 << 0;
    }
    void serviceAnswersDecideTheQueue()
    {
        QFETCH(QString, mode);
        QFETCH(int, queuedAfterFirst);
        QFETCH(int, storedInTheEnd);
        QVERIFY(m_server.start(m_certs.path() + QStringLiteral("/trusted"), m_store,
                               QStringList{QStringLiteral("--report-mode"), mode}));
        Reporter &reporter = *m_reporter;
        QSignalSpy handled(&reporter, &Reporter::sig_replyHandled);
        QVERIFY(reporter.recordScore(result(9, QStringLiteral("limited"))));
        reporter.reportScore();
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 20000);
        // Both answers count as not confirmed, even the one that takes the record out of the
        // queue. The signal's value therefore does not tell whether the queue changed.
        QCOMPARE(handled.at(0).at(0).toBool(), false);
        QCOMPARE(queuedReports(), queuedAfterFirst);
        if (queuedAfterFirst) {
            // Asked again at once, it waits for the service's time rather than sending early.
            QElapsedTimer sinceRefusal;
            // The timer starts only after the refusal has been handled, so a little of the
            // service's one second may already be gone. That is why the limit below is 900 ms and
            // not 1000.
            sinceRefusal.start();
            reporter.reportScore();
            QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 2, 20000);
            QVERIFY2(sinceRefusal.elapsed() >= 900, qPrintable(QString::number(sinceRefusal.elapsed())));
            QCOMPARE(handled.at(1).at(0).toBool(), true);
            QCOMPARE(queuedReports(), 0);
        }
        QCOMPARE(storedReports(m_store).size(), storedInTheEnd);
    }

    void queuedReportWithoutIdStillSends()
    {
        Reporter &reporter = *m_reporter;
        QSignalSpy handled(&reporter, &Reporter::sig_replyHandled);
        // Builds by hand the payload that recordScore() would otherwise complete, with the system
        // members and a tid of the right length but without report_id.
        QJsonObject old = result(5, QStringLiteral("old"));
        old.insert("reporttime", 1700000000);
        old.insert("tid", QString(40, QLatin1Char('a')));
        for (const char *key : {"uuid", "softver", "osversion", "computer", "mainboard", "memorysize", "cpuname",
                                "diskname", "gpuname"})
            old.insert(QLatin1String(key), QStringLiteral("x"));
        // Sealed and inserted directly, since going through recordScore() would add the missing
        // id.
        m_db->insertScore(Reporter::sealBody(old));
        reporter.reportScore();
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 20000);
        QCOMPARE(handled.at(0).at(0).toBool(), true);
        QCOMPARE(queuedReports(), 0);
        // value(0) gives an empty path when nothing was stored, which reads as an empty object, so
        // the tag check fails instead of the list being indexed out of range.
        const QJsonObject stored = readJson(storedReports(m_store).value(0));
        QCOMPARE(stored.value("tag").toString(), QStringLiteral("old"));
        QVERIFY(!stored.contains("report_id"));
    }

    void sendsInFlightTogetherDeleteOnce()
    {
        // The server holds each answer back for half a second, so the second call below finds the
        // record still queued and posts it as well.
        QVERIFY(m_server.start(m_certs.path() + QStringLiteral("/trusted"), m_store,
                               {QStringLiteral("--report-mode"), QStringLiteral("delay"),
                                QStringLiteral("--report-delay"), QStringLiteral("0.5")}));
        Reporter &reporter = *m_reporter;
        QSignalSpy handled(&reporter, &Reporter::sig_replyHandled);
        reporter.recordScore(result(3, QStringLiteral("twice")));
        reporter.reportScore();  // as at start-up ...
        reporter.reportScore();  // ... and after a benchmark, before the first answer
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 2, 20000);
        // The first confirmation deletes the row and the second finds it gone; that must count as
        // handled and do no harm to the queue.
        QCOMPARE(queuedReports(), 0);
        const QStringList stored = storedReports(m_store);
        QCOMPARE(stored.size(), 2);
        // Equal ids show that both posts carried the one queued record, not two records made from
        // the same result.
        QCOMPARE(readJson(stored[0]).value("tid"), readJson(stored[1]).value("tid"));
    }

    // A record the server confirmed but the database will not delete stays the newest:
    // it must not be sent again and again.
    void undeletableConfirmedRecordIsSentOnce()
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("database_connection")));
        // The trigger makes deletes from the queue fail while reads and inserts go on working.
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON rptscoreinfo "
                                      "BEGIN SELECT RAISE(ABORT, 'kept'); END")));
        LogCapture log;
        Reporter &reporter = *m_reporter;
        QSignalSpy handled(&reporter, &Reporter::sig_replyHandled);
        reporter.recordScore(result(9, QStringLiteral("stuck")));
        reporter.reportScore();
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 20000);
        // The queue still holds the confirmed record as its newest, so a Reporter that simply took
        // the newest again would post it within this time and raise the count to 2.
        QTest::qWait(1500);
        QCOMPARE(handled.count(), 1);
        QCOMPARE(storedReports(m_store).size(), 1);
        QCOMPARE(queuedReports(), 1);
        QVERIFY(log.contains(QStringLiteral("[db] delete score info failed.")));
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER keep")));
    }

    // The desktop killed while its post waits for the reply: the next start sends the
    // report again, under the same report_id.
    void resendAfterKilledDesktopKeepsId()
    {
        const QString trusted = m_certs.path() + QStringLiteral("/trusted");
        // The server stores the report and then leaves the client waiting for 60 seconds. That is
        // longer than the 30 seconds the test allows for the file to appear, so the program is
        // killed while its reply is still outstanding.
        QVERIFY(m_server.start(trusted, m_store,
                               {QStringLiteral("--report-mode"), QStringLiteral("storeclose"),
                                QStringLiteral("--report-delay"), QStringLiteral("60")}));
        // Only queued here. The posting is left to the desktop program, which has to find the
        // record in the database when it starts.
        m_reporter->recordScore(result(11, QStringLiteral("killed")));
        QCOMPARE(queuedReports(), 1);

        // A copy of the program in the test installation reads its settings from there.
        const QString program = m_env->programDir() + QStringLiteral("/zyntradesk");
        QVERIFY(QFile::copy(QStringLiteral(ZYNTRA_TEST_ZYNTRADESK), program));
        QDir().mkpath(m_env->path("work"));
        // This user allowed sending at an earlier start; without that nothing would go.
        {
            // The scope matters: QSettings writes its changes out at the latest when it is
            // destroyed, so the file is complete before the program starts and reads it.
            QSettings settings(m_env->settings().userSettingsPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("report/send"), true);
        }
        // Starts the program without needing a display and passes its error output on to the
        // test's own. Returns false if it is not running within ten seconds.
        auto startDesktop = [&](QProcess &p) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(m_env->path("work"));
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(program, QStringList());
            return p.waitForStarted(10000);
        };

        QProcess first;
        QVERIFY(startDesktop(first));
        // The stored file is the sign that the post has arrived, and so the moment to kill the
        // program.
        QTRY_COMPARE_WITH_TIMEOUT(storedReports(m_store).size(), 1, 30000);
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(10000));
        // The killed process had no confirmation, so its record must still be in the database for
        // the next start.
        QCOMPARE(queuedReports(), 1);

        QVERIFY(m_server.start(trusted, m_store));
        QProcess second;
        QVERIFY(startDesktop(second));
        QTRY_COMPARE_WITH_TIMEOUT(queuedReports(), 0, 30000);
        // The program would go on running after its report is sent, so it is ended here once the
        // queue is empty.
        second.kill();
        QVERIFY(second.waitForFinished(10000));

        const QStringList stored = storedReports(m_store);
        QCOMPARE(stored.size(), 2);
        const QJsonObject before = readJson(stored[0]);
        const QJsonObject after = readJson(stored[1]);
        QCOMPARE(after.value("tag").toString(), QStringLiteral("killed"));
        // Needed before the comparison: two payloads that both lacked the id would also compare
        // equal.
        QVERIFY(!before.value("report_id").toString().isEmpty());
        QCOMPARE(after.value("report_id"), before.value("report_id"));
    }

    void debugCopies_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("debug mode") << true;
        QTest::newRow("normal")     << false;
    }
    void debugCopies()
    {
        QFETCH(bool, debug);
        // A copy, so switching debug mode on does not touch the environment's settings; the local
        // Reporter below is the one that sees the change.
        Settings settings = m_env->settings();
        settings.debugMode = debug;
        Reporter reporter(*m_db, settings);
        reporter.recordScore(result(4321, QStringLiteral("dbg")));

        const QDir cache(settings.cacheDir);
        if (!debug) {
            // Without debug mode no readable copy of a result may be left on the disk.
            QVERIFY(cache.entryList(QDir::Files).isEmpty());
            return;
        }
        // The score is part of the file name. The list comes sorted by name, so .dat stands before
        // .json.
        QCOMPARE(cache.entryList(QDir::Files), (QStringList{"gpv-4321.dat", "gpv-4321.json"}));
        QCOMPARE(readJson(cache.absoluteFilePath("gpv-4321.json")).value("tag").toString(), QStringLiteral("dbg"));
        int id = 0;
        QString body;
        // Reads back the queued row: the .dat copy must be the sealed body exactly as queued,
        // while the .json copy is the plain document.
        m_db->selectLatestScore(id, body);
        QFile dat(cache.absoluteFilePath("gpv-4321.dat"));
        QVERIFY(dat.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(dat.readAll()), body);
        QVERIFY(body.startsWith(QStringLiteral("{\"gpv\":\"")));
    }

private:
    // Names the trusted authority whichever certificate the server is using; this is what makes
    // the stranger's certificate fail in the handshake.
    void configure(const QString &host)
    {
        m_env->writeConfig(reportSettings(host, m_certs.path() + "/trusted/ca.pem"));
    }

    // Made once and kept for all tests, unlike the three owned objects below it, which init()
    // builds anew and cleanup() destroys in a fixed order.
    QTemporaryDir m_certs;
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<DatabaseHandler> m_db;
    std::unique_ptr<Reporter> m_reporter;
    LocalServer m_server;
    QString m_store;
};

// Runs with a core application only: the network replies and signals need an event loop, but the
// tests need no display.
QTEST_GUILESS_MAIN(TestReporter)
#include "tst_reporter.moc"
