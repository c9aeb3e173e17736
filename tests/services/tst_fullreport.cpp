// A whole benchmark on the real runner, headless, through to the report: the staged
// tokenmill answers the question set with a tiny generated model, the run is stored in
// SQLite and its sealed report reaches the local HTTPS server.
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include "fullrun.h"
#include "services/databasehandler.h"
#include "services/resulthandoff.h"

// Runs the benchmark in two ways, by driving the program's objects in this process and by
// launching the console program, and compares what reached the local server with the session or
// with the command line. Both tests start the server before writing the config, because the config
// carries the server's host and the path of the temporary certificate authority. Both end by
// checking that no report is left waiting in the database.
class TestFullReport : public QObject {
    Q_OBJECT

private slots:
    void runIsStoredAndReported()
    {
        if (!fullrun::unavailable().isEmpty())
            QSKIP(qPrintable(fullrun::unavailable()));
        registerCatalogMetaTypes();
        TestEnv env;
        fullrun::prepareInstallation(env);
        // A failed check inside prepareInstallation() returns from that helper alone, so the test
        // has to ask for the failure and stop here.
        if (QTest::currentTestFailed())
            return;

        QTemporaryDir certs;
        QVERIFY(makeTestCa(certs.path()));
        LocalServer server;
        const QString store = env.path(QStringLiteral("store"));
        QVERIFY(server.start(certs.path(), store));
        env.writeConfig(reportSettings(server.host(), certs.path() + "/ca.pem"));
        env.init();

        ProgramObjects program(env.settings());
        BenchSession &session = program.session;
        fullrun::runCpuBenchmark(program);
        if (QTest::currentTestFailed())
            return;

        BenchSummary stored;
        QVERIFY(program.database.selectLatestHistory(stored));
        QCOMPARE(stored.score, session.summary().score);
        QCOMPARE(stored.qver, session.summary().qver);

        // The report may arrive after the run has returned; the macro keeps the event loop turning
        // while it polls, for up to 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(storedReports(store).size(), 1, 20000);
        // A file that can't be opened or parsed gives an empty object, which then fails the size
        // check on scores.
        const QJsonObject payload = [&] {
            QFile f(storedReports(store).first());
            return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
        }();
        QJsonObject document;
        session.buildResultDocument(document);
        QCOMPARE(payload.value("scores"), document.value("scores"));
        QCOMPARE(payload.value("scores").toArray().size(), 1);
        QCOMPARE(payload.value("score").toInt(), session.summary().score);
        // The questions value is a string that itself holds JSON, so it is parsed a second time; a
        // missing key ends as an empty array and fails the count of 4.
        const QJsonArray questions =
            QJsonDocument::fromJson(payload["scores"][0]["questions"].toString().toUtf8()).array();
        QCOMPARE(questions.size(), 4);
        // The file on the server doesn't yet mean the local entry is gone, so this waits
        // separately. Each poll runs the lambda again with a fresh body.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                int id = 0;
                QString body;
                program.database.selectLatestScore(id, body);
                return body.isEmpty();
            }(),
            10000);
    }

    // zyntrabench sends the sealed report only when asked; without --report nothing
    // leaves the machine and nothing is queued.
    void consoleReportsOnlyWhenAsked_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("reports");
        QTest::newRow("--report") << QStringList{"--report"} << 1;
        QTest::newRow("by default") << QStringList{} << 0;
    }

    void consoleReportsOnlyWhenAsked()
    {
        QFETCH(QStringList, args);
        QFETCH(int, reports);
        if (!fullrun::unavailable().isEmpty())
            QSKIP(qPrintable(fullrun::unavailable()));
        TestEnv env;
        fullrun::prepareInstallation(env);
        if (QTest::currentTestFailed())
            return;
        QTemporaryDir certs;
        QVERIFY(makeTestCa(certs.path()));
        LocalServer server;
        const QString store = env.path(QStringLiteral("store"));
        QVERIFY(server.start(certs.path(), store));
        env.writeConfig(reportSettings(server.host(), certs.path() + "/ca.pem"));
        env.init();
        const QString program = env.programDir() + QStringLiteral("/zyntrabench");
        QVERIFY(QFile::copy(QStringLiteral(ZYNTRA_TEST_ZYNTRABENCH), program));

        QProcess p;
        p.setWorkingDirectory(env.path(QStringLiteral(".")));
        p.start(program, QStringList{"--device", "cpu", "--no-store"} + args);
        QVERIFY(p.waitForFinished(300000));
        QCOMPARE(p.exitCode(), 0);
        // The process has ended by now, so the count is read once, without polling as in the test
        // above.
        QCOMPARE(storedReports(store).size(), reports);
        if (reports == 1) {
            QFile f(storedReports(store).first());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QJsonObject payload = QJsonDocument::fromJson(f.readAll()).object();
            QVERIFY(payload["score"].toInt() > 0);
            QVERIFY(payload["metadata"].isObject());
            QCOMPARE(payload["repetitions"]["count"].toInt(), 1);
            QVERIFY(payload["scores"][0]["phases"]["gen_tps"].toDouble() > 0);
        }
        // Nothing left in the queue: sent and confirmed, or never queued.
        DatabaseHandler database;
        // The directory and the file name are joined without a separator, so dataDir has to end in
        // one.
        database.open(env.settings().dataDir + QStringLiteral("memcache.dat"));
        int id = 0;
        QString body;
        database.selectLatestScore(id, body);
        QVERIFY(body.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFullReport)
#include "tst_fullreport.moc"
