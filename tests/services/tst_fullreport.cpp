// A whole benchmark on the real runner, headless, through to the report: the staged
// tokenmill answers the question set with a tiny generated model, the run is stored in
// SQLite and its sealed report reaches the local HTTPS server.
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include "orchestration/benchsession.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/plat.h"
#include "persistencetestenv.h"
#include "questionfile.h"
#include "services/databasehandler.h"
#include "services/resulthandoff.h"

namespace {
const QString kStage = QStringLiteral(ZYNTRA_TEST_STAGE_DIR);
const QString kMkModel = QStringLiteral(ZYNTRA_TEST_MKMODEL);

bool copyDir(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &fi : QDir(from).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + fi.fileName();
        const bool ok = fi.isSymLink() ? QFile::link(fi.symLinkTarget().section('/', -1), target)
                                       : QFile::copy(fi.absoluteFilePath(), target);
        if (!ok)
            return false;
    }
    return true;
}
}  // namespace

class TestFullReport : public QObject {
    Q_OBJECT

private slots:
    void runIsStoredAndReported()
    {
        if (!QFileInfo(kStage + "/bin/avx2/tokenmill").isExecutable() || !QFileInfo(kMkModel).isExecutable())
            QSKIP("the staged tokenmill (bin/avx2) or zyntra-mkmodel is not built");
        if (!hasAvx2())
            QSKIP("this processor cannot run the AVX2 runner");
        registerCatalogMetaTypes();
        TestEnv env;
        const QString program = env.programDir();
        QVERIFY(copyDir(kStage + "/bin/avx2", program + "/bin/avx2"));
        QVERIFY(writeSealedQuestions(program + "/assets/questions.dat", questionSet(4, 2)));
        QDir().mkpath(program + "/models");
        QProcess mk;
        mk.start(kMkModel, {"--out", program + "/models/Qwen1_5-7B-Chat-q4_0.gguf", "--arch", "qwen2", "--answer",
                            "A", "--tokens", "12"});
        QVERIFY(mk.waitForFinished(120000));
        QCOMPARE(mk.exitCode(), 0);

        QTemporaryDir certs;
        QVERIFY(makeTestCa(certs.path()));
        LocalServer server;
        const QString store = env.path(QStringLiteral("store"));
        QVERIFY(server.start(certs.path(), store));
        env.writeConfig("[report]\nhost=" + server.host().toUtf8() + "\n[network]\nextra_ca_file=" +
                        QFile::encodeName(certs.path()) + "/ca.pem\n");
        env.init();

        plat::instance().overrideMemory(Q_INT64_C(64) << 30, Q_INT64_C(32) << 30);
        BenchSession session;
        ResultHandoff::startServices(session);
        IPCManager::instance().setRecordSink([&](const ProgressRecord &r) { session.notifyScore(r); });
        QVERIFY(IPCManager::instance().listenOnOwnHandle());
        QSignalSpy finished(&session, &BenchSession::sig_benchmarkFinished);
        session.start(LlmModel::QianWen, {DeviceType::CPU});
        QVERIFY(finished.wait(240000));
        IPCManager::instance().stopListening();
        plat::instance().overrideMemory(std::nullopt, std::nullopt);
        QVERIFY(session.summary().score > 0);

        BenchSummary stored;
        QVERIFY(DatabaseHandler::instance().selectLatestHistory(stored));
        QCOMPARE(stored.score, session.summary().score);
        QCOMPARE(stored.qver, session.summary().qver);

        QTRY_COMPARE_WITH_TIMEOUT(storedReports(store).size(), 1, 20000);
        const QJsonObject payload = [&] {
            QFile f(storedReports(store).first());
            return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
        }();
        QJsonObject document;
        session.buildResultDocument(document);
        QCOMPARE(payload.value("scores"), document.value("scores"));
        QCOMPARE(payload.value("scores").toArray().size(), 1);
        QCOMPARE(payload.value("score").toInt(), session.summary().score);
        const QJsonArray questions =
            QJsonDocument::fromJson(payload["scores"][0]["questions"].toString().toUtf8()).array();
        QCOMPARE(questions.size(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                int id = 0;
                QString body;
                DatabaseHandler::instance().selectLatestScore(id, body);
                return body.isEmpty();
            }(),
            10000);
    }
};

QTEST_GUILESS_MAIN(TestFullReport)
#include "tst_fullreport.moc"
