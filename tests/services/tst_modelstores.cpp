// The models a user already has: the hub cache, LM Studio's folders, Ollama's store and the
// folders the settings add, laid out as those programs lay them out around a tiny model made
// by zyntra-mkmodel. A catalogue model found there is used in place (a link, never a copy),
// its digest checked once through the model check, and a store's claimed digest must hold.
// The header comes from the staged runner's --model-info.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "orchestration/plat.h"
#include "services/databasehandler.h"
#include "services/modelcheck.h"
#include "services/modelinspect.h"
#include "services/modelstores.h"
#include "testfiles.h"

namespace {
const QString kMkModel = QStringLiteral(ZYNTRA_TEST_MKMODEL);
const QString kRunner = QStringLiteral(ZYNTRA_TEST_STAGE_DIR "/bin/avx2/tokenmill");

// Bytes of the regular files below dir; links count nothing.
qint64 bytesIn(const QString &dir)
{
    qint64 total = 0;
    for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::System))
        if (!fi.isSymLink())
            total += fi.size();
    return total;
}
} // namespace

class TestModelStores : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void scanNamesEveryStore();
    void catalogueModelUsedInPlace_data();
    void catalogueModelUsedInPlace();
    void inspectionIsTheFilesOwn();

private:
    QString path(const QString &sub) const { return m_tmp.filePath(sub); }
    bool copy(const QString &to) const
    {
        QDir().mkpath(QFileInfo(to).absolutePath());
        return QFile::copy(m_model, to);
    }
    // Each store in its own tree, so that a row can offer the model from one store only.
    ModelStoreLocations storeOnly(const QString &store) const;
    void buildStores();

    QTemporaryDir m_tmp;
    QString m_model; // the fixture, outside every store
    QString m_sha256, m_sha1;
    qint64 m_size = 0;
    QString m_dbFile;
};

void TestModelStores::initTestCase()
{
    if (!QFileInfo(kMkModel).isExecutable() || !QFileInfo(kRunner).isExecutable())
        QSKIP("zyntra-mkmodel or the staged AVX2 tokenmill is not built");
    QVERIFY(m_tmp.isValid());
    m_model = path("fixture.gguf");
    QProcess mk;
    mk.start(kMkModel, {"--out", m_model, "--arch", "qwen2", "--answer", "A", "--tokens", "6", "--name",
                        "Acme Tiny 0.1B"});
    QVERIFY(mk.waitForFinished(120000));
    QCOMPARE(mk.exitCode(), 0);
    m_sha256 = fileDigestHex(m_model, QCryptographicHash::Sha256);
    m_sha1 = fileDigestHex(m_model, QCryptographicHash::Sha1);
    m_size = QFileInfo(m_model).size();
    m_dbFile = path("memcache.dat");
    DatabaseHandler db;
    db.open(m_dbFile);
    QVERIFY(db.isOpen());
    buildStores();
}

void TestModelStores::buildStores()
{
    // The hub's cache: the snapshot names the file, a relative link into blobs/<sha256>.
    const QString repo = path("hub/hub/models--acme--Tiny-GGUF");
    QVERIFY(copy(repo + "/blobs/" + m_sha256));
    QDir().mkpath(repo + "/snapshots/0123abcd/q4");
    QVERIFY(QFile::link("../../../blobs/" + m_sha256, repo + "/snapshots/0123abcd/q4/tiny-q4_0.gguf"));
    // A blob whose content is not the digest it is named by: a damaged cache.
    const QString broken = path("broken/hub/models--acme--Broken-GGUF");
    const QString wrongName = QString(64, QLatin1Char('e'));
    QVERIFY(copy(broken + "/blobs/" + wrongName));
    QDir().mkpath(broken + "/snapshots/feed");
    QVERIFY(QFile::link("../../blobs/" + wrongName, broken + "/snapshots/feed/broken.gguf"));
    // LM Studio: <publisher>/<repo>/<file>.
    QVERIFY(copy(path("lms/models/acme/Tiny-GGUF/tiny-q4_0.gguf")));
    // Ollama: the manifest's model layer names blobs/sha256-<hex>; other layers are not weights.
    QVERIFY(copy(path("ollama/models/blobs/sha256-") + m_sha256));
    const QJsonObject manifest{
        {"schemaVersion", 2},
        {"layers", QJsonArray{QJsonObject{{"mediaType", "application/vnd.ollama.image.template"},
                                          {"digest", "sha256:" + QString(64, QLatin1Char('a'))}},
                              QJsonObject{{"mediaType", "application/vnd.ollama.image.model"},
                                          {"digest", "sha256:" + m_sha256},
                                          {"size", m_size}}}}};
    QDir().mkpath(path("ollama/models/manifests/registry.ollama.ai/library/tiny"));
    QFile f(path("ollama/models/manifests/registry.ollama.ai/library/tiny/latest"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(manifest).toJson());
    f.close();
    // A manifest whose digest is no SHA-256 must not turn into a path outside the store.
    QDir().mkpath(path("ollama/models/manifests/registry.ollama.ai/library/evil"));
    QFile evil(path("ollama/models/manifests/registry.ollama.ai/library/evil/latest"));
    QVERIFY(evil.open(QIODevice::WriteOnly));
    evil.write(R"({"layers":[{"mediaType":"application/vnd.ollama.image.model","digest":"sha256:../../../fixture.gguf"}]})");
    evil.close();
    // A folder of the user's, one level down.
    QVERIFY(copy(path("folder/models/sub/mine.gguf")));
}

ModelStoreLocations TestModelStores::storeOnly(const QString &store) const
{
    ModelStoreLocations l;
    if (store == "hub cache")
        l.hubCache = path("hub/hub");
    else if (store == "damaged hub cache")
        l.hubCache = path("broken/hub");
    else if (store == "LM Studio")
        l.lmStudio = {path("lms/models"), path("absent")};
    else if (store == "Ollama")
        l.ollama = path("ollama/models");
    else if (store == "folder")
        l.folders = {path("folder/models")};
    return l;
}

void TestModelStores::scanNamesEveryStore()
{
    ModelStoreLocations all;
    all.hubCache = path("hub/hub");
    all.lmStudio = {path("lms/models")};
    all.ollama = path("ollama/models");
    all.folders = {path("folder/models"), path("no/such/folder")};
    const QList<FoundModel> found = ModelStores(all).scan();
    // The hub's snapshot and Ollama's blob are different files of the same content: both listed.
    QCOMPARE(found.size(), 4);
    struct Row {
        FoundModel::Store store;
        const char *label;
        bool claims;
    };
    const Row rows[] = {{FoundModel::Store::HubCache, "acme/Tiny-GGUF/q4/tiny-q4_0.gguf", true},
                        {FoundModel::Store::LmStudio, "acme/Tiny-GGUF/tiny-q4_0.gguf", false},
                        {FoundModel::Store::Ollama, "tiny:latest", true},
                        {FoundModel::Store::Folder, "mine.gguf", false}};
    for (int i = 0; i < 4; ++i) {
        const FoundModel &m = found.at(i);
        QCOMPARE(m.store, rows[i].store);
        QCOMPARE(m.label, QString::fromLatin1(rows[i].label));
        QCOMPARE(m.size, m_size);
        QCOMPARE(m.claimedSha256, rows[i].claims ? m_sha256 : QString());
        QVERIFY2(!m.target.contains("fixture.gguf"), qPrintable(m.target));
    }
    QCOMPARE(found.at(0).revision, QStringLiteral("0123abcd"));
    QVERIFY(found.at(0).target.endsWith("/blobs/" + m_sha256));

    // A second name for the same file (a link from the user's folder into the hub cache) is
    // one file, listed once, under the first store that names it.
    QDir().mkpath(path("linked"));
    QVERIFY(QFile::link(found.at(0).target, path("linked/again.gguf")));
    all.folders = {path("linked")};
    const QList<FoundModel> again = ModelStores(all).scan();
    QCOMPARE(again.size(), 3);

    // The settings' list: INI list syntax or ';' between paths.
    QFile ini(path("config.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[models]\nfolders=/a/b, /c\n");
    ini.close();
    QCOMPARE(ModelStoreLocations::foldersFromSetting(QString(), path("config.ini")), QStringList({"/a/b", "/c"}));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[models]\nfolders=\"/x y/z;/w\"\n");
    ini.close();
    QCOMPARE(ModelStoreLocations::foldersFromSetting(path("config.ini"), QString()), QStringList({"/x y/z", "/w"}));
}

void TestModelStores::catalogueModelUsedInPlace_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<bool>("sha1Configured");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QString>("message");
    QTest::newRow("hub cache") << "hub cache" << true << true << "linked, not copied";
    QTest::newRow("LM Studio") << "LM Studio" << true << true << "linked, not copied";
    QTest::newRow("Ollama") << "Ollama" << true << true << "linked, not copied";
    QTest::newRow("folder") << "folder" << true << true << "linked, not copied";
    QTest::newRow("damaged blob") << "damaged hub cache" << true << false << "is damaged: its SHA-256 is";
    // Without a digest to check against, a file is never taken for a catalogue model.
    QTest::newRow("no digest configured") << "hub cache" << false << false << "no store keeps";
}

void TestModelStores::catalogueModelUsedInPlace()
{
    QFETCH(QString, store);
    QFETCH(bool, sha1Configured);
    QFETCH(bool, linked);
    QFETCH(QString, message);
    const QString models = path(QString("models-%1").arg(QTest::currentDataTag()));
    QDir().mkpath(models);
    ModelInfo qianwen;
    qianwen.model = LlmModel::QianWen;
    qianwen.fileName = "Qwen1_5-7B-Chat-q4_0.gguf";
    qianwen.fileSize = m_size;
    qianwen.sha1 = sha1Configured ? m_sha1.toUpper() : QString(); // settings may be either case
    qianwen.localPath = models + "/" + qianwen.fileName;

    const ModelCheck check(m_dbFile);
    const QList<FoundModel> found = ModelStores(storeOnly(store)).scan();
    QCOMPARE(found.size(), 1);
    QString said;
    const std::optional<FoundModel> used = linkFromStores(qianwen, found, check, &said);
    QVERIFY2(said.contains(message), qPrintable(said));
    QCOMPARE(used.has_value(), linked);
    const QFileInfo local(qianwen.localPath);
    QCOMPARE(local.exists(), linked);
    if (!linked)
        return;
    // The store's file itself, through a link: not a byte of the model is copied.
    QVERIFY(local.isSymLink());
    QCOMPARE(local.canonicalFilePath(), found.at(0).target);
    QCOMPARE(bytesIn(models), 0);
    QCOMPARE(local.size(), m_size);
    // Checked once: a second look at the same file is remembered, not read again.
    const ModelVerification again = check.verify(local.canonicalFilePath(), {m_size, m_sha1, QString()});
    QVERIFY(again.accepted());
    QVERIFY(again.remembered);
    // What lies in place is never replaced, even by the same file from another store.
    QVERIFY(!linkFromStores(qianwen, found, check, &said));
    QVERIFY2(said.contains("already in place"), qPrintable(said));
}

void TestModelStores::inspectionIsTheFilesOwn()
{
    const ModelCheck check(m_dbFile);
    const QString runner = modelInfoRunner(QStringLiteral(ZYNTRA_TEST_STAGE_DIR "/bin"));
    QVERIFY2(runner.endsWith("/avx2/tokenmill"), qPrintable(runner));
    const ModelInspection seen = inspectModelFile(check, runner, m_model, "command line");
    QVERIFY2(seen.identity, qPrintable(seen.error));
    const ModelIdentity &m = *seen.identity;
    QCOMPARE(m.sha256, m_sha256);
    QCOMPARE(m.sha1, m_sha1);
    QCOMPARE(m.size, m_size);
    QCOMPARE(m.header.name, QStringLiteral("Acme Tiny 0.1B"));
    QCOMPARE(m.header.architecture, QStringLiteral("qwen2"));
    QCOMPARE(m.header.fileType, QStringLiteral("F16"));
    QCOMPARE(m.header.contextLength, 4096);
    QVERIFY(m.header.parameterCount > 0);
    QVERIFY(m.custom);
    QCOMPARE(m.toJson().value("found_in").toString(), QStringLiteral("command line"));
    // It names no catalogue model unless a configured digest says so.
    const ModelDigest digest{m.path, m.size, 0, m.sha1, m.sha256};
    ModelInfo listed;
    listed.model = LlmModel::OrionStar;
    listed.fileSize = m_size;
    QVERIFY(!catalogueModelOf(digest, {listed}));
    listed.sha1 = m_sha1;
    QCOMPARE(catalogueModelOf(digest, {listed}), std::optional<LlmModel>(LlmModel::OrionStar));

    // Refusals name the file and what is wrong.
    QFile text(path("notes.gguf"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("GGUF but not really a model");
    text.close();
    const struct {
        QString file, claim, error;
    } refusals[] = {
        {path("absent.gguf"), QString(), path("absent.gguf") + ": no such file"},
        {path("notes.gguf"), QString(), path("notes.gguf") + " has no GGUF header llama.cpp can read"},
        {m_model, QString(64, QLatin1Char('0')), m_model + " is damaged: its SHA-256 is " + m_sha256},
        {m_model + "x", QString(), m_model + "x: no such file"},
    };
    for (const auto &r : refusals) {
        const ModelInspection refused = inspectModelFile(check, runner, r.file, "file dialog", r.claim);
        QVERIFY(!refused.identity);
        QVERIFY2(refused.error.startsWith(r.error), qPrintable(refused.error));
    }
}

QTEST_GUILESS_MAIN(TestModelStores)
#include "tst_modelstores.moc"
