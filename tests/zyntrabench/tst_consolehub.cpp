// zyntrabench's check before the first runner, against the local hub on loopback: a
// catalogue model that is missing, wrong or downloaded wrong is named with what is wrong,
// nothing runs, the user's file stays as it was and a download that failed its check is
// gone. The installation is the staged program with the question set and no runner: any
// run that got past the check would fail, so a pass shows the check stopped it.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "downloadserverfixture.h"
#include "testfiles.h"
#include "hubserverfixture.h"

namespace {

const QString kRepo = QLatin1String(HubServerFixture::kQianWenRepo);
const QString kHubFile = QLatin1String(HubServerFixture::kQianWenHubFile);
const QString kFile = QLatin1String(HubServerFixture::kQianWenFile);

} // namespace

class TestConsoleHub : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void refusedBeforeAnyRunner_data();
    void refusedBeforeAnyRunner();

private:
    QString modelPath() const { return m_dir.filePath(QStringLiteral("program/models/") + kFile); }

    HubServerFixture m_hub;
    QTemporaryDir m_dir;
    QByteArray m_model;
};

void TestConsoleHub::initTestCase()
{
    const QString program = QStringLiteral(ZYNTRA_TEST_ZYNTRABENCH);
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        QSKIP("zyntrabench is not built");
    QVERIFY(m_hub.start());
    m_model = QByteArray("GGUF") + patternBytes(2 * 1024 * 1024);
    QVERIFY(m_hub.put(kRepo, kHubFile, m_model));
    QDir root(m_dir.path());
    for (const char *d : {"program/assets", "program/models", "appdata", "run"})
        QVERIFY(root.mkpath(QLatin1String(d)));
    QVERIFY(QFile::copy(program, root.filePath(QStringLiteral("program/zyntrabench"))));
    QVERIFY(QFile::copy(QStringLiteral(ZYNTRA_TEST_STAGE_DIR "/assets/questions.dat"),
                        root.filePath(QStringLiteral("program/assets/questions.dat"))));
    QFile config(root.filePath(QStringLiteral("program/assets/config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[catalog]\nqianwen_size=%1\n[hub]\nendpoint=%2\n[network]\nextra_ca_file=%3\n"
                                "[report]\nhost=https://127.0.0.1:9\n")
                     .arg(m_model.size())
                     .arg(m_hub.endpoint(), m_hub.caFile())
                     .toUtf8());
}

void TestConsoleHub::init()
{
    QVERIFY(m_hub.setFault("none"));
    QFile::remove(modelPath());
    QFile::remove(modelPath() + QStringLiteral(".tmpdl"));
    QFile::remove(modelPath() + QStringLiteral(".source.json"));
}

void TestConsoleHub::refusedBeforeAnyRunner_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QByteArray>("present"); // what lies under the model's name; empty: nothing
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("says");
    const QByteArray sameSizeOther = QByteArray("GGUF") + QByteArray(2 * 1024 * 1024, 'x');
    QTest::newRow("missing, --no-download")
        << QByteArray("none") << QByteArray() << QStringList{QStringLiteral("--no-download")}
        << QStringList{QStringLiteral("the model file ") + kFile + QStringLiteral(" is missing: expected at "),
                       QStringLiteral("--model-file")};
    // The hub states a SHA-256 the bytes do not have: nothing accepted, the download gone.
    QTest::newRow("wrong SHA-256 at the hub")
        << QByteArray("wrongsha") << QByteArray() << QStringList()
        << QStringList{QStringLiteral("SHA-256 mismatch"), QStringLiteral("the download is deleted")};
    QTest::newRow("redirect to plain http") << QByteArray("plainhttp") << QByteArray() << QStringList()
                                            << QStringList{QStringLiteral("refused a redirect to http://")};
    // A wrong file of the right size put there by hand: its own digest is held against the
    // hub's, and it is neither run nor deleted.
    QTest::newRow("wrong file of the right size")
        << QByteArray("none") << sameSizeOther << QStringList()
        << QStringList{QStringLiteral("SHA-256 mismatch"), QStringLiteral("is left as it is")};
    QTest::newRow("not a GGUF") << QByteArray("none") << QByteArray(m_model.size(), 'g') << QStringList()
                                << QStringList{QStringLiteral("is not a GGUF model")};
    QTest::newRow("wrong size") << QByteArray("none") << QByteArray("GGUF and short") << QStringList()
                                << QStringList{QStringLiteral("bytes, ") + QString::number(m_model.size()) +
                                               QStringLiteral(" expected")};
}

void TestConsoleHub::refusedBeforeAnyRunner()
{
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, present);
    QFETCH(QStringList, args);
    QFETCH(QStringList, says);
    QVERIFY(m_hub.setFault(fault));
    if (!present.isEmpty()) {
        QFile f(modelPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(present);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATA"), m_dir.filePath(QStringLiteral("appdata")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("HF_HOME"), m_dir.filePath(QStringLiteral("nohub")));
    env.remove(QStringLiteral("HF_ENDPOINT"));
    env.remove(QStringLiteral("HF_TOKEN"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir.path());
    p.start(m_dir.filePath(QStringLiteral("program/zyntrabench")),
            QStringList{QStringLiteral("--model"), QStringLiteral("qianwen"), QStringLiteral("--device"),
                        QStringLiteral("cpu")} +
                args);
    QVERIFY(p.waitForFinished(300000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == 1, qPrintable(err));
    for (const QString &s : says)
        QVERIFY2(err.contains(s), qPrintable(err));
    QVERIFY2(err.contains(modelPath()), qPrintable(err));
    // Nothing ran: no progress line of a question, no result on standard output.
    QVERIFY2(!err.contains(QStringLiteral("[1/")), qPrintable(err));
    QVERIFY(p.readAllStandardOutput().isEmpty());
    QCOMPARE(readAll(modelPath()), present);
    QVERIFY(!QFile::exists(modelPath() + QStringLiteral(".tmpdl")));
}

QTEST_GUILESS_MAIN(TestConsoleHub)
#include "tst_consolehub.moc"
