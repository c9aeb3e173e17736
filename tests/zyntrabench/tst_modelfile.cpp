// zyntrabench on the models a user has: a GGUF the catalogue does not know (--model-file),
// the catalogue's own file under another name, and a catalogue model that lies in the hub's
// cache, used there through a link. Real runs of the staged AVX2 runner on tiny models made
// by zyntra-mkmodel; the digests the document names are computed here independently.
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

#include "crypto/sealedtext.h"
#include "orchestration/plat.h"
#include "orchestration/settings.h"
#include "questionfile.h"
#include "testfiles.h"
#include "services/databasehandler.h"
#include "services/historylistmodel.h"
#include "services/historystore.h"

namespace {
// The build defines these three paths as macros that expand to string literals, which
// QStringLiteral requires.
const QString kStage = QStringLiteral(ZYNTRA_TEST_STAGE_DIR);
const QString kMkModel = QStringLiteral(ZYNTRA_TEST_MKMODEL);
const QString kZyntrabench = QStringLiteral(ZYNTRA_TEST_ZYNTRABENCH);
// The name the program looks for in its models folder. The hub cache row stores the same model
// under a lower-case snapshot name, so the link checked in runs() must carry this spelling, not
// the hub's.
const QString kQianWen = QStringLiteral("Qwen1_5-7B-Chat-q4_0.gguf");

} // namespace

// initTestCase() makes two tiny models once and the rows share them read-only. Each row then
// builds an installation with install(), starts the copied program there as a child process and
// checks its exit code, its two output streams and, for a successful run, the history database
// left in the row's own appdata. Rows share no program folder, so none can see a model or a stored
// run of another.
class TestModelFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void runs_data();
    void runs();
    void refusals_data();
    void refusals();

private:
    QString path(const QString &sub) const { return m_tmp.filePath(sub); }
    void makeModel(const QString &out, const QStringList &extra);
    // A fresh installation of its own per row: program, data root, home and hub cache.
    QString install(const QString &name, const QByteArray &config);

    // Everything the test writes lies below this directory, and it is removed together with the
    // test object.
    QTemporaryDir m_tmp;
    QString m_custom, m_catalogue;
};

// Makes a small qwen2 model through the external generator; extra is appended to the common
// arguments. The exit code is read only once the process has ended: a failed start or two minutes
// without an end stops at the check before it.
void TestModelFile::makeModel(const QString &out, const QStringList &extra)
{
    QProcess mk;
    mk.start(kMkModel, QStringList{"--out", out, "--arch", "qwen2", "--answer", "A", "--tokens", "6"} + extra);
    QVERIFY(mk.waitForFinished(120000));
    QCOMPARE(mk.exitCode(), 0);
}

void TestModelFile::initTestCase()
{
    // QSKIP in initTestCase() skips the whole test class, so a partial build or an unsuitable
    // processor is reported as skipped and not as failed.
    if (!QFileInfo(kZyntrabench).isExecutable() || !QFileInfo(kStage + "/bin/avx2/tokenmill").isExecutable() ||
        !QFileInfo(kMkModel).isExecutable())
        QSKIP("zyntrabench, the staged AVX2 tokenmill or zyntra-mkmodel is not built");
    if (!hasAvx2())
        QSKIP("this processor cannot run the AVX2 runner");
    QVERIFY(m_tmp.isValid());
    // The file name says Q4_0 while runs() expects F16 and the name given by --name. The expected
    // values can therefore not come from the file name, only from the model's header.
    m_custom = path("downloads/acme-tiny-chat.Q4_0.gguf");
    m_catalogue = path("catalogue.gguf");
    QDir().mkpath(path("downloads"));
    makeModel(m_custom, {"--name", "Acme Tiny Chat 1B"});
    // No --name here, so the header keeps the generator's default name, which runs() expects as
    // "zyntra tiny fixture".
    makeModel(m_catalogue, {});
}

// Returns the program folder, or an empty string when a step fails: QVERIFY returns without a
// value and cannot be used in a function that returns one. Callers must check isEmpty() before
// they start the program.
QString TestModelFile::install(const QString &name, const QByteArray &config)
{
    const QString program = path(name + "/program");
    // Both CPU builds: the run takes AVX-512 where the processor has it.
    if (!copyDir(kStage + "/bin/avx2", program + "/bin/avx2") ||
        (QFileInfo::exists(kStage + "/bin/avx512/tokenmill") && !copyDir(kStage + "/bin/avx512", program + "/bin/avx512")) ||
        !QDir().mkpath(program + "/models") ||
        !QDir().mkpath(program + "/assets") ||
        !writeSealedQuestions(program + "/assets/questions.dat", questionSet(3, 2)) ||
        !QFile::copy(kZyntrabench, program + "/zyntrabench"))
        return QString();
    QFile ini(program + "/assets/config.ini");
    // A short write counts as a failure too. The file is flushed and closed when ini goes out of
    // scope, before the caller starts the program that reads it.
    if (!ini.open(QIODevice::WriteOnly) || ini.write(config) != config.size())
        return QString();
    QDir().mkpath(path(name + "/appdata"));
    QDir().mkpath(path(name + "/home"));
    return program;
}

void TestModelFile::runs_data()
{
    // "how" selects the file and the way it is offered, "model" is the number expected in the
    // document and the history (2 for the custom file, 1 for the catalogue's), and "said" is a
    // piece of text that standard error must contain.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("model");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("foundIn");
    QTest::addColumn<QString>("said");
    QTest::newRow("custom model file") << "model-file custom" << 2 << true << "command line"
                                       << "Acme Tiny Chat 1B (qwen2, F16), SHA-256 ";
    QTest::newRow("catalogue file under another name")
        << "model-file catalogue" << 1 << false << "command line" << " is the catalogue's " + kQianWen;
    QTest::newRow("catalogue model in the hub cache")
        << "hub cache" << 1 << false << "models folder" << kQianWen + " is used from ";
}

void TestModelFile::runs()
{
    QFETCH(QString, how);
    QFETCH(int, model);
    QFETCH(bool, custom);
    QFETCH(QString, foundIn);
    QFETCH(QString, said);
    const QString file = how == "model-file custom" ? m_custom : m_catalogue;
    const plat catalog{Settings()}; // only the machine's memory is asked
    // A tiny file asks for little; a catalogue model for what the real one needs.
    if (model != 2 && catalog.availableMemory() < Q_INT64_C(4831838208))
        QSKIP("not enough available memory for the catalogue model's minimum");
    // Taken from the source file before the program runs, so the digests in the document are
    // compared with values the program had no part in.
    const QString sha256 = fileDigestHex(file, QCryptographicHash::Sha256);
    const QString sha1 = fileDigestHex(file, QCryptographicHash::Sha1);
    const qint64 size = QFileInfo(file).size();
    // The row's tag becomes its directory name: "custom model file" gives "custom-model-file".
    const QString name = QString(QTest::currentDataTag()).replace(' ', '-');
    // The catalogue knows the tiny catalogue file by its digest and size, never the custom one.
    const QString program = install(name, "[catalog]\nqianwen_sha1=" + fileDigestHex(m_catalogue, QCryptographicHash::Sha1).toLatin1() +
                                              "\nqianwen_size=" + QByteArray::number(QFileInfo(m_catalogue).size()) + "\n");
    QVERIFY(!program.isEmpty());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("APPDATA", path(name + "/appdata"));
    env.insert("HOME", path(name + "/home"));
    // Model stores configured on the machine that runs the test must not be searched. The cache
    // directory named below exists only in the hub cache row, which creates it.
    env.remove("HF_HOME");
    env.remove("OLLAMA_MODELS");
    env.insert("HF_HUB_CACHE", path(name + "/hub"));
    QStringList args{"--device", "cpu"};
    if (how == "hub cache") {
        // As the hub's own client leaves a download: the snapshot links into blobs/<sha256>.
        const QString repo = path(name + "/hub/models--Qwen--Qwen1.5-7B-Chat-GGUF");
        QVERIFY(QDir().mkpath(repo + "/blobs") && QDir().mkpath(repo + "/snapshots/5a6f"));
        QVERIFY(QFile::copy(file, repo + "/blobs/" + sha256));
        // A relative link target is resolved from the link's own directory: from snapshots/5a6f,
        // "../../" is the repository folder, so the link reaches blobs/<sha256>.
        QVERIFY(QFile::link("../../blobs/" + sha256, repo + "/snapshots/5a6f/qwen1_5-7b-chat-q4_0.gguf"));
        args << "--model" << "qianwen";
    } else {
        args << "--model-file" << file;
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(path(name));
    p.start(program + "/zyntrabench", args);
    QVERIFY(p.waitForFinished(300000));
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(p.exitCode() == 0, err.constData());
    QVERIFY2(err.contains(said.toUtf8()), err.constData());

    const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    // The whole of standard output has to be one JSON document. Any other text there makes the
    // parse give an empty object, whose score of 0 fails here.
    QVERIFY(doc["score"].toInt() > 0);
    QCOMPARE(doc["model"].toInt(), model);
    // The file's own digests, not a setting's, with what its header says.
    const QJsonObject identity = doc["model_identity"].toObject();
    QCOMPARE(identity["sha256"].toString(), sha256);
    QCOMPARE(identity["sha1"].toString(), sha1);
    QCOMPARE(identity["size"].toDouble(), double(size));
    QCOMPARE(identity["custom"].toBool(), custom);
    QCOMPARE(identity["found_in"].toString(), foundIn);
    QCOMPARE(identity["architecture"].toString(), QStringLiteral("qwen2"));
    QCOMPARE(identity["file_type"].toString(), QStringLiteral("F16"));
    QCOMPARE(identity["name"].toString(), custom ? QStringLiteral("Acme Tiny Chat 1B") : QStringLiteral("zyntra tiny fixture"));
    QCOMPARE(doc["metadata"]["model_file"]["sha1"].toString(), sha1);

    if (how == "hub cache") {
        // Used where the hub cache keeps it: a link in the models folder, no second copy.
        const QFileInfo local(program + "/models/" + kQianWen);
        QVERIFY(local.isSymLink());
        QCOMPARE(local.canonicalFilePath(), QFileInfo(path(name + "/hub/models--Qwen--Qwen1.5-7B-Chat-GGUF/blobs/" + sha256)).canonicalFilePath());
    }
    // Links are left out of the count, so this holds for all three rows: the program must use the
    // model where it lies and leave no copy in its models folder.
    QCOMPARE(QDir(program + "/models").entryInfoList(QDir::Files | QDir::NoSymLinks).size(), 0);

    // Stored under its digest; the history names a custom model by its header, marked apart.
    DatabaseHandler db;
    // Opened after the program has ended. The path follows from the APPDATA given to the child
    // process.
    db.open(path(name + "/appdata/com.vorlix.llmbenchmark/data/memcache.dat"));
    QVERIFY(db.isOpen());
    HistoryStore store(db);
    const QList<HistoryEntry> runs = store.page(0, 10);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(int(runs.at(0).model), model);
    QCOMPARE(runs.at(0).identity.sha256, sha256);
    QSqlQuery q(db.database());
    // Reads the column directly as well, so the stored digest is checked apart from the way
    // HistoryStore loads an entry.
    QVERIFY(q.exec("SELECT model_sha256 FROM runhistory") && q.next());
    QCOMPARE(q.value(0).toString(), sha256);
    const QString shown = HistoryListModel::modelName(runs.at(0));
    if (custom)
        QCOMPARE(shown, QString::fromUtf8("Acme Tiny Chat 1B（自定义模型）"));
    else
        QCOMPARE(shown, QString::fromUtf8("通义千问 7B"));
}

void TestModelFile::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::newRow("missing file") << QStringList{"--model-file", "/nonexistent/x.gguf"} << 2
                                  << "zyntrabench: error: /nonexistent/x.gguf: no such file";
    // "@questions" stands for a path that is known only after install(); refusals() puts in the
    // row's questions.dat, a file that exists but is no model.
    QTest::newRow("not a GGUF") << QStringList{"--model-file", "@questions"} << 2 << "is not a GGUF model file";
    QTest::newRow("two models") << QStringList{"--model", "qianwen", "--model-file", "x.gguf"} << 2
                                << "zyntrabench: error: --model and --model-file name two models: give one";
    QTest::newRow("no file name") << QStringList{"--model-file", ""} << 2
                                  << "zyntrabench: error: option '--model-file' needs a file name";
}

void TestModelFile::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    const QString program = install(QStringLiteral("refusal-%1").arg(QTest::currentDataTag()).replace(' ', '-'), "");
    QVERIFY(!program.isEmpty());
    // Replaces the text inside each argument; arguments without it stay as they are.
    args.replaceInStrings("@questions", program + "/assets/questions.dat");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("APPDATA", program + "/../appdata");
    env.insert("HOME", program + "/../home");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program + "/zyntrabench", args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), exitCode);
    // A refusal speaks on standard error alone, so a caller that reads the document from standard
    // output gets nothing it could take for a result.
    QVERIFY(p.readAllStandardOutput().isEmpty());
    const QByteArray text = p.readAllStandardError();
    QVERIFY2(text.contains(err.toUtf8()), text.constData());
}

QTEST_GUILESS_MAIN(TestModelFile)
#include "tst_modelfile.moc"
