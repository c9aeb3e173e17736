// zyntrabench downloads a missing catalogue model from the local hub on loopback, is
// killed by its pid half way through the transfer and started again: the second start
// asks the hub's resolve address afresh, sends Range from the size of the partial file to
// the newly signed storage address, receives the rest only, reaches the file's own digest
// and scores the model on the staged CPU runner, with the source pinned to the commit.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "hubserverfixture.h"
#include "orchestration/plat.h"
#include "orchestration/settings.h"
#include "questionfile.h"
#include "testfiles.h"

namespace {
const QString kStage = QStringLiteral(ZYNTRA_TEST_STAGE_DIR);
const QString kMkModel = QStringLiteral(ZYNTRA_TEST_MKMODEL);
const QString kZyntrabench = QStringLiteral(ZYNTRA_TEST_ZYNTRABENCH);
const QString kRepo = QLatin1String(HubServerFixture::kQianWenRepo);
const QString kHubFile = QLatin1String(HubServerFixture::kQianWenHubFile);
const QString kFile = QLatin1String(HubServerFixture::kQianWenFile);

} // namespace

class TestConsoleResume : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void killedAndStartedAgainResumes();

private:
    QString path(const QString &sub) const { return m_dir.filePath(sub); }
    void start(QProcess &p);

    HubServerFixture m_hub;
    QTemporaryDir m_dir;
    QByteArray m_model;
};

void TestConsoleResume::initTestCase()
{
    if (!QFileInfo(kZyntrabench).isExecutable() || !QFileInfo(kStage + "/bin/avx2/tokenmill").isExecutable() ||
        !QFileInfo(kMkModel).isExecutable())
        QSKIP("zyntrabench, the staged AVX2 tokenmill or zyntra-mkmodel is not built");
    if (!hasAvx2())
        QSKIP("this processor cannot run the AVX2 runner");
    if (plat(Settings()).availableMemory() < Q_INT64_C(4831838208))
        QSKIP("not enough available memory for the catalogue model's minimum");
    QVERIFY(m_dir.isValid());
    QProcess mk;
    mk.start(kMkModel, {"--out", path("model.gguf"), "--arch", "qwen2", "--answer", "A", "--tokens", "6"});
    QVERIFY(mk.waitForFinished(120000));
    QCOMPARE(mk.exitCode(), 0);
    m_model = readAll(path("model.gguf"));
    QVERIFY(m_model.size() > 64 * 1024);

    QVERIFY(m_hub.start());
    QVERIFY(m_hub.put(kRepo, kHubFile, m_model));
    // An installation of the catalogue's size only: the hub's SHA-256 is what the download
    // is checked against.
    const QString program = path("program");
    QVERIFY(copyDir(kStage + "/bin/avx2", program + "/bin/avx2"));
    if (QFileInfo::exists(kStage + "/bin/avx512/tokenmill"))
        QVERIFY(copyDir(kStage + "/bin/avx512", program + "/bin/avx512"));
    QVERIFY(QDir().mkpath(program + "/models") && QDir().mkpath(program + "/assets"));
    QVERIFY(writeSealedQuestions(program + "/assets/questions.dat", questionSet(3, 2)));
    QVERIFY(QFile::copy(kZyntrabench, program + "/zyntrabench"));
    QFile config(program + "/assets/config.ini");
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[catalog]\nqianwen_size=%1\n[hub]\nendpoint=%2\n[network]\nextra_ca_file=%3\n"
                                "[report]\nhost=https://127.0.0.1:9\n")
                     .arg(m_model.size())
                     .arg(m_hub.endpoint(), m_hub.caFile())
                     .toUtf8());
    config.close();
    for (const char *d : {"appdata", "home", "run"})
        QVERIFY(QDir().mkpath(path(QLatin1String(d))));
}

void TestConsoleResume::start(QProcess &p)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("APPDATA", path("appdata"));
    env.insert("HOME", path("home"));
    env.insert("XDG_RUNTIME_DIR", path("run"));
    env.insert("HF_HOME", path("nohub"));
    env.insert("HF_HUB_CACHE", path("nohub/hub"));
    for (const char *name : {"HF_ENDPOINT", "HF_TOKEN", "OLLAMA_MODELS"})
        env.remove(QLatin1String(name));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir.path());
    p.start(path("program/zyntrabench"), {"--model", "qianwen", "--device", "cpu"});
    QVERIFY(p.waitForStarted(30000));
}

void TestConsoleResume::killedAndStartedAgainResumes()
{
    const QString target = path("program/models/") + kFile;
    const QString partial = target + ".tmpdl";
    const qint64 size = m_model.size();
    // Slow enough that half the file takes a few seconds: the kill comes in the middle.
    QVERIFY(m_hub.setRate(qMax<qint64>(size / 8, 16 * 1024)));
    {
        QProcess first;
        start(first);
        QVERIFY2(QTest::qWaitFor([&] { return QFileInfo(partial).size() >= size / 2; }, 120000),
                 qPrintable(QString::fromUtf8(first.readAllStandardError())));
        first.kill(); // SIGKILL to its pid: no chance to tidy up
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    }
    // The storage server logs the request once its body ends at the closed connection.
    QTRY_COMPARE_WITH_TIMEOUT(m_hub.requestsOf("storage").size(), 1, 60000);
    const qint64 kept = QFileInfo(partial).size();
    QVERIFY2(kept >= size / 2 && kept < size, qPrintable(QString::number(kept)));
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(readAll(partial), m_model.left(kept));
    const int before = int(m_hub.requests().size());
    const QList<QJsonObject> firstStorage = m_hub.requestsOf("storage");
    QVERIFY(firstStorage.at(0).value("range").isNull());

    QVERIFY(m_hub.setRate(0));
    QProcess second;
    start(second);
    QVERIFY(second.waitForFinished(600000));
    const QByteArray err = second.readAllStandardError();
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0, err.constData());

    // Resolved afresh, then the rest only, from the partial file's size, on a new signature.
    const QList<QJsonObject> hub = m_hub.requestsOf("hub", before);
    const QList<QJsonObject> storage = m_hub.requestsOf("storage", before);
    QVERIFY2(std::any_of(hub.begin(), hub.end(),
                         [](const QJsonObject &r) { return r.value("path").toString().contains("/resolve/"); }),
             err.constData());
    QCOMPARE(storage.size(), 1);
    QCOMPARE(storage.at(0).value("range").toString(), QStringLiteral("bytes=%1-").arg(kept));
    QCOMPARE(storage.at(0).value("status").toInt(), 206);
    QCOMPARE(storage.at(0).value("sent").toInteger(), size - kept);
    QVERIFY(storage.at(0).value("sig").toString() != firstStorage.at(0).value("sig").toString());

    // The file is the hub's, byte for byte, and the run names it by that digest and commit.
    const QString sha256 = QCryptographicHash::hash(m_model, QCryptographicHash::Sha256).toHex();
    QCOMPARE(readAll(target), m_model);
    QVERIFY(!QFileInfo::exists(partial));
    const QJsonObject doc = QJsonDocument::fromJson(second.readAllStandardOutput()).object();
    QVERIFY2(doc["score"].toInt() > 0, err.constData());
    QCOMPARE(doc["model_identity"]["sha256"].toString(), sha256);
    const QJsonObject pin = QJsonDocument::fromJson(readAll(target + ".source.json")).object();
    QCOMPARE(pin["sha256"].toString(), sha256);
    const QJsonObject source = doc["metadata"]["model_source"].toObject();
    QCOMPARE(source["kind"].toString(), QStringLiteral("hub"));
    QCOMPARE(source["repo"].toString(), kRepo);
    QCOMPARE(source["file"].toString(), kHubFile);
    QCOMPARE(source["revision"].toString(), QStringLiteral("main"));
    QCOMPARE(source["commit"].toString(), pin["commit"].toString());
    QVERIFY(QRegularExpression("^[0-9a-f]{40}$").match(source["commit"].toString()).hasMatch());
}

QTEST_GUILESS_MAIN(TestConsoleResume)
#include "tst_consoleresume.moc"
