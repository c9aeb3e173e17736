// The home page checks a catalogue model's file before it offers 开始测试, in the language
// of ZYNTRA_TEST_LANG (cn or en): a file of the right size but other bytes, put under the
// model's name by hand, starts no run, is named on the page with the digest expected and
// found, and stays as it was, even when a pin of an earlier download lies beside it; the
// model's own file runs on the CPU with the real runner, and the stored run names it by
// its own digest and header and by the source pinned beside it.
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include "crypto/sealedtext.h"
#include "desktopapp.h"
#include "languageshots.h"
#include "orchestration/benchsession.h"
#include "orchestration/modelsourcepin.h"
#include "orchestration/plat.h"
#include "questionfile.h"
#include "services/databasehandler.h"
#include "services/historystore.h"
#include "shell/downloadhandler.h"
#include "shell/homehandler.h"
#include "shell/homepage.h"
#include "shell/mainwindow.h"
#include "shell/mainwindowui.h"
#include "shell/platpage.h"
#include "shell/resultpage.h"
#include "shelltestenv.h"
#include "testfiles.h"

namespace {
const QString kStage = QStringLiteral(ZYNTRA_STAGE_DIR);
const QString kMkModel = QStringLiteral(ZYNTRA_TEST_MKMODEL);
const char kQianwenFile[] = "Qwen1_5-7B-Chat-q4_0.gguf";

// Memory for the 7B model's minimum, whatever this machine has free.
MainWindow &openWindow(DesktopApp &desktop)
{
    desktop.catalog().overrideMemory(Q_INT64_C(32) << 30, Q_INT64_C(32) << 30);
    MainWindow &window = desktop.createWindow();
    window.show();
    return window;
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

class TestHomeCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void wrongFileOfTheRightSizeIsRefusedAndKept();
    void ownFileRunsUnderItsDigestAndSource();

private:
    std::unique_ptr<ShellTestEnv> m_env;
    QTranslator m_translator;
    QByteArray m_model; // the catalogue's 7B stand-in
    QString m_sha1, m_sha256;
    ModelSourcePin m_pin;
};

void TestHomeCheck::initTestCase()
{
    if (!QFileInfo(kMkModel).isExecutable() || !QFileInfo(kStage + "/bin/avx2/tokenmill").isExecutable())
        QSKIP("zyntra-mkmodel or the staged AVX2 tokenmill is not built");
    if (!hasAvx2())
        QSKIP("this processor cannot run the AVX2 runner");
    QVERIFY(installLanguage(m_translator, kStage));
    QTemporaryDir scratch;
    QProcess mk;
    mk.start(kMkModel, {"--out", scratch.filePath("qwen.gguf"), "--arch", "qwen2", "--answer", "A", "--tokens", "5"});
    QVERIFY(mk.waitForFinished(120000));
    QCOMPARE(mk.exitCode(), 0);
    m_model = readAll(scratch.filePath("qwen.gguf"));
    QVERIFY(m_model.size() > 1024);
    m_sha1 = QCryptographicHash::hash(m_model, QCryptographicHash::Sha1).toHex();
    m_sha256 = QCryptographicHash::hash(m_model, QCryptographicHash::Sha256).toHex();

    // The catalogue knows the file by size and SHA-1; its pin says where it came from.
    m_env = std::make_unique<ShellTestEnv>(ShellTestEnv::Catalog{1000, m_model.size(), false, QString()});
    QVERIFY(m_env->isValid());
    m_env->writeConfig({1000, m_model.size(), false, QString()},
                       "[report]\nhost=https://127.0.0.1:9\n[catalog]\nqianwen_sha1=" + m_sha1 + "\n");
    QVERIFY(m_env->installRunner(kStage));
    QVERIFY(writeSealedQuestions(m_env->programDir() + "/assets/questions.dat", questionSet(2, 1)));
    m_pin.kind = "hub";
    m_pin.repo = "Qwen/Qwen1.5-7B-Chat-GGUF";
    m_pin.file = "qwen1_5-7b-chat-q4_0.gguf";
    m_pin.revision = "main";
    m_pin.commit = "5a6f0e6b3e2d1c0b9a8f7e6d5c4b3a2918171615";
    m_pin.sha256 = m_sha256;
    m_pin.size = m_model.size();
}

void TestHomeCheck::wrongFileOfTheRightSizeIsRefusedAndKept()
{
    // The model's size, its header, other weights: only the digest tells it apart. The pin
    // of an earlier download still lies beside it.
    QByteArray wrong = m_model;
    wrong[wrong.size() - 100] = char(wrong.at(wrong.size() - 100) ^ 0x5a);
    const QString path = m_env->modelsDir() + "/" + kQianwenFile;
    QVERIFY(writeAll(path, wrong));
    QVERIFY(m_pin.writeFor(path));
    const QString wrongSha1 = QCryptographicHash::hash(wrong, QCryptographicHash::Sha1).toHex();
    const QDateTime modified = QFileInfo(path).lastModified();

    DesktopApp desktop(m_env->settings(), m_env->databasePath());
    MainWindow &window = openWindow(desktop);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MainWindowUi *ui = window.ui();
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex));
    QTRY_VERIFY_WITH_TIMEOUT(!window.homeHandler().isChecking(), 60000);

    QVERIFY(!ui->homepage->home_page_start_btn->isVisible());
    QVERIFY(ui->homepage->home_download_btn->isVisible());
    QCOMPARE(ui->homepage->home_download_btn->text(), english() ? QStringLiteral("Download again")
                                                                 : QString::fromUtf8("重新下载"));
    const QString shown = ui->homepage->home_check_label->text();
    QVERIFY(ui->homepage->home_check_label->isVisible());
    for (const QString &part : {QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), QStringLiteral("SHA-1"),
                                m_sha1, wrongSha1})
        QVERIFY2(shown.contains(part), qPrintable(shown + " lacks " + part));
    saveShot(&window, "homecheck-0-refused");

    // The way offered is the download, which asks before it replaces someone else's file:
    // the pin beside it describes another file. Cancelled, nothing happens to it.
    QString asked;
    window.downloadHandler().setAskExisting([&](const QString &file, qint64 size) {
        asked = QStringLiteral("%1 %2").arg(QFileInfo(file).fileName()).arg(size);
        return DownloadHandler::ExistingFile::Cancel;
    });
    QTest::mouseClick(ui->homepage->home_download_btn, Qt::LeftButton);
    QCOMPARE(asked, QStringLiteral("%1 %2").arg(QLatin1String(kQianwenFile)).arg(wrong.size()));
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex));

    // "重新测试" on a stored result leads nowhere either: no run starts.
    window.homeHandler().restart();
    QTRY_VERIFY_WITH_TIMEOUT(!window.homeHandler().isChecking(), 60000);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex));
    QVERIFY(!desktop.session().isBusy());
    QVERIFY(!desktop.session().modelIdentity().isValid());
    window.close();

    QCOMPARE(readAll(path), wrong);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    QVERIFY(QFileInfo::exists(ModelSourcePin::pathFor(path)));
    QCOMPARE(HistoryStore(desktop.database()).page(0, 5).size(), 0);
}

void TestHomeCheck::ownFileRunsUnderItsDigestAndSource()
{
    const QString path = m_env->modelsDir() + "/" + kQianwenFile;
    QVERIFY(writeAll(path, m_model));
    QVERIFY(m_pin.writeFor(path));

    DesktopApp desktop(m_env->settings(), m_env->databasePath());
    MainWindow &window = openWindow(desktop);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MainWindowUi *ui = window.ui();
    QTRY_VERIFY_WITH_TIMEOUT(ui->homepage->home_page_start_btn->isVisible(), 60000);
    QVERIFY(!ui->homepage->home_download_btn->isVisible());
    QVERIFY(!ui->homepage->home_check_label->isVisible());
    QCOMPARE(desktop.session().modelIdentity().sha256, m_sha256);

    QTest::mouseClick(ui->homepage->home_page_start_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::PlatPageIndex));
    QVERIFY(ui->platpage->cpu_checkbox->isChecked());
    QSignalSpy handled(&desktop.handoff(), &ResultHandoff::sig_runHandled);
    QTest::mouseClick(ui->platpage->plat_page_start_btn, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui->tab->currentIndex(), int(MainWindowUi::ResultPageIndex), 240000);
    QVERIFY(ui->resultpage->score_label->text().toInt() > 0);
    // Written off the window's thread once the result shows.
    QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 60000);
    window.close();

    // Stored as the catalogue's model, named by the file's own digest, header and source.
    const QList<HistoryEntry> runs = HistoryStore(desktop.database()).page(0, 5);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.at(0).model, LlmModel::QianWen);
    QCOMPARE(runs.at(0).identity.sha256, m_sha256);
    QCOMPARE(runs.at(0).identity.sha1, m_sha1);
    QVERIFY(!runs.at(0).identity.custom);
    QCOMPARE(runs.at(0).identity.header.architecture, QStringLiteral("qwen2"));
    QCOMPARE(runs.at(0).metadata.value("model_source").toObject(), m_pin.toSourceJson());
    // The report queued with it says the same (the service at a closed port keeps it queued).
    int id = 0;
    QString body;
    desktop.database().selectLatestScore(id, body);
    const QString sealed = QJsonDocument::fromJson(body.toUtf8()).object().value("gpv").toString();
    const std::optional<std::string> opened = decrypt_text(sealed.toStdString());
    QVERIFY2(opened, qPrintable(body));
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(*opened)).object();
    QCOMPARE(report["model_identity"]["sha256"].toString(), m_sha256);
    QCOMPARE(report["metadata"]["model_source"].toObject(), m_pin.toSourceJson());
}

QTEST_MAIN(TestHomeCheck)
#include "tst_homecheck.moc"
