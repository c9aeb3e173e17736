// The reporter against the report service: a whole run on the real runner whose sealed
// report waits in the queue while the service cannot be reached, then reaches zyntra-reportd over
// TLS and lands as one PostgreSQL row whose columns match the run's document; the same
// sealed body posted again answers success and leaves one row.
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "fullrun.h"
#include "services/databasehandler.h"
#include "services/reporter.h"
#include "services/resulthandoff.h"

namespace {

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

QString clusterUrl(const QString &db)
{
    const QString state = QStringLiteral(ZYNTRA_TEST_PG_STATE);
    return QStringLiteral("host=%1 port=5432 user=%2 dbname=%3")
        .arg(readText(state + "/pgdir"), readText(state + "/pguser"), db);
}

// One value from psql (unaligned, tuples only); the statements are the test's own.
QString psql(const QString &db, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral(ZYNTRA_TEST_PSQL), {clusterUrl(db), "-qAtX", "-c", sql});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool queueEmpty(DatabaseHandler &database)
{
    int id = 0;
    QString body;
    database.selectLatestScore(id, body);
    return body.isEmpty();
}

}  // namespace

class TestReportdReport : public QObject {
    Q_OBJECT

private slots:
    void runLandsAsOneRow()
    {
        if (!fullrun::unavailable().isEmpty())
            QSKIP(qPrintable(fullrun::unavailable()));
        registerCatalogMetaTypes();
        TestEnv env;
        fullrun::prepareInstallation(env);
        if (QTest::currentTestFailed())
            return;
        const QString db = QStringLiteral("reporter_e2e_%1").arg(QCoreApplication::applicationPid());
        psql("postgres", QStringLiteral("CREATE DATABASE %1").arg(db));
        QTemporaryDir certs;
        QVERIFY(makeTestCa(certs.path()));
        QProcess reportd;
        reportd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString portFile = env.path(QStringLiteral("reportd.port"));
        reportd.start(QStringLiteral(ZYNTRA_TEST_REPORTD),
                      {"--listen", "127.0.0.1:0", "--port-file", portFile, "--database-url", clusterUrl(db),
                       "--hash-key", "reporter-test-hash-key-0123", "--tls-cert", certs.path() + "/server.pem",
                       "--tls-key", certs.path() + "/server.key", "--threads", "2"});
        QVERIFY(reportd.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(!readText(portFile).isEmpty(), 20000);
        const QByteArray port = readText(portFile).toUtf8();
        const auto configure = [&](const char *address) {
            env.writeConfig("[report]\nhost=https://" + QByteArray(address) + ":" + port +
                            "\n[network]\nextra_ca_file=" + QFile::encodeName(certs.path()) + "/ca.pem\n");
        };
        // First another loopback address where nothing listens: the run's report waits in the queue.
        configure("127.0.0.2");
        env.init();

        ProgramObjects program(env.settings());
        BenchSession &session = program.session;
        fullrun::runCpuBenchmark(program);
        if (QTest::currentTestFailed())
            return;
        int recordId = 0;
        QString body;
        QTRY_VERIFY_WITH_TIMEOUT((program.database.selectLatestScore(recordId, body), !body.isEmpty()),
                                 10000);

        // The next start reads the settings that name the service.
        configure("127.0.0.1");
        Reporter restarted(program.database, env.settings());
        QSignalSpy handled(&restarted, &Reporter::sig_replyHandled);
        restarted.reportScore();
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(program.database), 20000);
        QCOMPARE(psql(db, "SELECT count(*) FROM report"), QStringLiteral("1"));

        QJsonObject document;
        session.buildResultDocument(document);
        const QJsonObject cpu = document.value("scores").toArray().first().toObject();
        const QStringList row =
            psql(db, "SELECT model, score, qver, extract(epoch FROM started_at)::bigint, cpu_platform, cpu_device_name,"
                     " cpu_score, cpu_speed, cpu_accuracy, gpu_score IS NULL, report_id IS NOT NULL, softver"
                     " FROM report")
                .split('|');
        QCOMPARE(row.size(), 12);
        QCOMPARE(row[0].toInt(), document.value("model").toInt());
        QCOMPARE(row[1].toInt(), document.value("score").toInt());
        QCOMPARE(row[2], document.value("qver").toString());
        QCOMPARE(row[3].toLongLong(), qint64(document.value("starttime").toDouble()));
        QCOMPARE(row[4], cpu.value("platform").toString());
        QCOMPARE(row[5], cpu.value("devicename").toString());
        QCOMPARE(row[6].toInt(), cpu.value("score").toInt());
        QCOMPARE(row[7].toInt(), cpu.value("speed").toInt());
        QCOMPARE(row[8].toDouble(), cpu.value("accuracy").toDouble());
        QCOMPARE(row[9], QStringLiteral("t"));  // a CPU-only run has no GPU figures
        QCOMPARE(row[10], QStringLiteral("t"));  // keyed on the reporter's report id
        QVERIFY(!row[11].isEmpty());
        // The llama.cpp column is the first runner's commit of the document's metadata block.
        QCOMPARE(psql(db, "SELECT llama_version IS NOT DISTINCT FROM payload#>>'{metadata,runners,0,llama_commit}'"
                          " FROM report"),
                 QStringLiteral("t"));
        const QJsonArray storedScores =
            QJsonDocument::fromJson(psql(db, "SELECT payload->'scores' FROM report").toUtf8()).array();
        QCOMPARE(storedScores, document.value("scores").toArray());

        // The same sealed body once more, as after a lost reply: success, still one row.
        handled.clear();
        program.database.insertScore(body);
        restarted.reportScore();
        QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), 20000);
        QCOMPARE(handled.first().first().toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(program.database), 10000);
        QCOMPARE(psql(db, "SELECT count(*) FROM report"), QStringLiteral("1"));

        reportd.terminate();
        QVERIFY(reportd.waitForFinished(10000));
        QCOMPARE(reportd.exitCode(), 0);
        psql("postgres", QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db));
    }
};

QTEST_GUILESS_MAIN(TestReportdReport)
#include "tst_reportdreport.moc"
