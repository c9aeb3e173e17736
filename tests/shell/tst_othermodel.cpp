// "使用其他模型…" in the real window, in the language of ZYNTRA_TEST_LANG (cn or en): the
// dialog lists the models found in the user's hub cache and Ollama store with name, size and
// where each was found; the chosen one is checked (digest and header) and benchmarked on the
// CPU with the real runner as a custom model, whose result page, stored run and history name
// it by its header, apart from the catalogue models.
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include "desktopapp.h"
#include "languageshots.h"
#include "orchestration/plat.h"
#include "questionfile.h"
#include "services/historylistmodel.h"
#include "services/historystore.h"
#include "shell/homepage.h"
#include "shell/mainwindow.h"
#include "shell/mainwindowui.h"
#include "shell/othermodeldialog.h"
#include "shell/platpage.h"
#include "shell/resultpage.h"
#include "shelltestenv.h"
#include "testfiles.h"

namespace {
const QString kStage = QStringLiteral(ZYNTRA_STAGE_DIR);
const QString kMkModel = QStringLiteral(ZYNTRA_TEST_MKMODEL);
} // namespace

class TestOtherModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void customModelFromTheStores();
    void catalogueModelFromTheHubCache();

private:
    std::unique_ptr<ShellTestEnv> m_env;
    QTranslator m_translator;
    QString m_model, m_sha256;
    QString m_catalogue, m_catalogueSha1;
};

void TestOtherModel::initTestCase()
{
    if (!QFileInfo(kMkModel).isExecutable() || !QFileInfo(kStage + "/bin/avx2/tokenmill").isExecutable())
        QSKIP("zyntra-mkmodel or the staged AVX2 tokenmill is not built");
    if (!hasAvx2())
        QSKIP("this processor cannot run the AVX2 runner");
    QVERIFY(installLanguage(m_translator, kStage));
    // The catalogue knows a tiny 7B stand-in by size and SHA-1; it lies in the hub cache only.
    const QString scratch = QDir::tempPath() + "/zyntra-othermodel-" + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(scratch);
    m_catalogue = scratch + "/qwen.gguf";
    QProcess mk;
    mk.start(kMkModel, {"--out", m_catalogue, "--arch", "qwen2", "--answer", "A", "--tokens", "5"});
    QVERIFY(mk.waitForFinished(120000));
    QCOMPARE(mk.exitCode(), 0);
    m_catalogueSha1 = fileDigestHex(m_catalogue, QCryptographicHash::Sha1);
    const qint64 qianwenSize = QFileInfo(m_catalogue).size();
    m_env = std::make_unique<ShellTestEnv>(ShellTestEnv::Catalog{1000, qianwenSize, false, QString()});
    QVERIFY(m_env->isValid());
    m_env->writeConfig({1000, qianwenSize, false, QString()},
                       "[report]\nhost=https://127.0.0.1:9\n[catalog]\nqianwen_sha1=" + m_catalogueSha1 + "\n");
    const QString bin = m_env->programDir() + "/bin";
    QDir().mkpath(bin);
    for (const char *build : {"avx2", "avx512"})
        if (QFileInfo::exists(kStage + "/bin/" + build + "/tokenmill"))
            QCOMPARE(QProcess::execute("cp", {"-a", kStage + "/bin/" + build, bin}), 0);
    QVERIFY(writeSealedQuestions(m_env->programDir() + "/assets/questions.dat", questionSet(2, 1)));

    // The user's stores: a model of their own in the hub cache (the snapshot links into
    // blobs/<sha256>), and another in Ollama's store.
    const QString root = m_env->root();
    m_model = root + "/acme.gguf";
    mk.start(kMkModel, {"--out", m_model, "--arch", "qwen2", "--answer", "A", "--tokens", "6", "--name",
                        "Acme Tiny Chat 1B"});
    QVERIFY(mk.waitForFinished(120000));
    QCOMPARE(mk.exitCode(), 0);
    m_sha256 = fileDigestHex(m_model, QCryptographicHash::Sha256);
    const QString repo = root + "/hf/hub/models--acme--Tiny-Chat-GGUF";
    QVERIFY(QDir().mkpath(repo + "/blobs") && QDir().mkpath(repo + "/snapshots/9f3e"));
    QVERIFY(QFile::rename(m_model, repo + "/blobs/" + m_sha256));
    QVERIFY(QFile::link("../../blobs/" + m_sha256, repo + "/snapshots/9f3e/acme-tiny-chat-q4_0.gguf"));
    mk.start(kMkModel, {"--out", root + "/other.gguf", "--arch", "qwen2", "--answer", "B", "--tokens", "4", "--name",
                        "Other 0.5B"});
    QVERIFY(mk.waitForFinished(120000));
    const QString other = fileDigestHex(root + "/other.gguf", QCryptographicHash::Sha256);
    QVERIFY(QDir().mkpath(root + "/ollama/blobs") &&
            QDir().mkpath(root + "/ollama/manifests/registry.ollama.ai/library/other"));
    QVERIFY(QFile::rename(root + "/other.gguf", root + "/ollama/blobs/sha256-" + other));
    QFile manifest(root + "/ollama/manifests/registry.ollama.ai/library/other/0.5b");
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write(QJsonDocument(QJsonObject{{"layers", QJsonArray{QJsonObject{
                                                  {"mediaType", "application/vnd.ollama.image.model"},
                                                  {"digest", "sha256:" + other}}}}})
                       .toJson());
    manifest.close();
    qputenv("HOME", (root + "/home").toLocal8Bit());
    qputenv("HF_HUB_CACHE", (root + "/hf/hub").toLocal8Bit());
    qputenv("OLLAMA_MODELS", (root + "/ollama").toLocal8Bit());
}

void TestOtherModel::customModelFromTheStores()
{
    DesktopApp desktop(m_env->settings(), m_env->databasePath());
    desktop.catalog().overrideMemory(Q_INT64_C(32) << 30, Q_INT64_C(32) << 30);
    MainWindow &window = desktop.createWindow();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MainWindowUi *ui = window.ui();
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex));
    QVERIFY(ui->homepage->use_other_model_btn->isVisible());

    // The dialog is modal: it is looked at and answered from the event loop it runs.
    int rows = -1;
    QStringList shown;
    bool repoOff = false;
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<OtherModelDialog *>(QApplication::activeModalWidget()), 20000);
        auto *dialog = qobject_cast<OtherModelDialog *>(QApplication::activeModalWidget());
        rows = dialog->foundRows();
        auto *table = dialog->findChild<QTableWidget *>("other_model_table");
        for (int r = 0; r < table->rowCount(); ++r)
            shown << table->item(r, 0)->text() + " | " + table->item(r, 1)->text() + " | " + table->item(r, 2)->text();
        repoOff = !dialog->findChild<QWidget *>("other_model_repo_edit")->isEnabled();
        saveShot(dialog, "othermodel-0-dialog");
        table->selectRow(0);
        QTest::mouseClick(dialog->findChild<QPushButton *>("other_model_use_btn"), Qt::LeftButton);
    });
    QTest::mouseClick(ui->homepage->use_other_model_btn, Qt::LeftButton);
    QCOMPARE(rows, 2);
    QVERIFY2(shown.at(0).startsWith("acme/Tiny-Chat-GGUF/acme-tiny-chat-q4_0.gguf | "), qPrintable(shown.join('\n')));
    QVERIFY2(shown.at(0).endsWith(english() ? " | Hub cache" : QString::fromUtf8(" | 模型库缓存")), qPrintable(shown.at(0)));
    QVERIFY2(shown.at(1).startsWith("other:0.5b | ") && shown.at(1).endsWith(" | Ollama"), qPrintable(shown.at(1)));
    QVERIFY(repoOff);

    // Checked off the window's thread, then offered under its header's name.
    const QString name = english() ? "Acme Tiny Chat 1B (custom model)" : QString::fromUtf8("Acme Tiny Chat 1B（自定义模型）");
    QTRY_COMPARE_WITH_TIMEOUT(ui->homepage->select_model_btn->text(), name, 60000);
    QVERIFY(ui->homepage->home_page_start_btn->isVisible() && ui->homepage->home_page_start_btn->isEnabled());
    saveShot(&window, "othermodel-1-home");

    QTest::mouseClick(ui->homepage->home_page_start_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::PlatPageIndex));
    QVERIFY(ui->platpage->cpu_checkbox->isChecked());
    QSignalSpy handled(&desktop.handoff(), &ResultHandoff::sig_runHandled);
    QTest::mouseClick(ui->platpage->plat_page_start_btn, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui->tab->currentIndex(), int(MainWindowUi::ResultPageIndex), 240000);
    QVERIFY(ui->resultpage->score_label->isVisible());
    QVERIFY(ui->resultpage->score_label->text().toInt() > 0);
    QCOMPARE(ui->resultpage->result_page_model_text->text(),
             english() ? QStringLiteral("This test used the custom model Acme Tiny Chat 1B")
                       : QString::fromUtf8("本次测试采用自定义模型 Acme Tiny Chat 1B"));
    saveShot(&window, "othermodel-2-result");

    // Stored under the file's own digest (off the window's thread, once the result shows);
    // the history names it apart from the catalogue's.
    QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 60000);
    HistoryStore store(desktop.database());
    const QList<HistoryEntry> runs = store.page(0, 5);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.at(0).model, LlmModel::Custom);
    QCOMPARE(runs.at(0).identity.sha256, m_sha256);
    QCOMPARE(runs.at(0).identity.foundIn, QStringLiteral("hub cache"));
    QCOMPARE(HistoryListModel::modelName(runs.at(0)), name);
    // The hub cache's file itself ran: nothing was copied into the models folder.
    QCOMPARE(QDir(m_env->modelsDir()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 0);
    window.close();
}

// The catalogue's 7B file kept only in the hub cache: at start the window links it into the
// models folder, after its digest matched, and offers it ready to run, with no download and
// no second copy.
void TestOtherModel::catalogueModelFromTheHubCache()
{
    const QString sha256 = fileDigestHex(m_catalogue, QCryptographicHash::Sha256);
    const QString repo = m_env->root() + "/hf/hub/models--Qwen--Qwen1.5-7B-Chat-GGUF";
    QVERIFY(QDir().mkpath(repo + "/blobs") && QDir().mkpath(repo + "/snapshots/5a6f"));
    QVERIFY(QFile::rename(m_catalogue, repo + "/blobs/" + sha256));
    QDir(QFileInfo(m_catalogue).absolutePath()).removeRecursively();
    QVERIFY(QFile::link("../../blobs/" + sha256, repo + "/snapshots/5a6f/qwen1_5-7b-chat-q4_0.gguf"));
    const QString local = m_env->modelsDir() + "/Qwen1_5-7B-Chat-q4_0.gguf";
    QVERIFY(!QFileInfo::exists(local));

    DesktopApp desktop(m_env->settings(), m_env->databasePath());
    desktop.catalog().overrideMemory(Q_INT64_C(32) << 30, Q_INT64_C(32) << 30);
    MainWindow &window = desktop.createWindow();
    window.show();
    MainWindowUi *ui = window.ui();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(local).isSymLink(), 60000);
    QCOMPARE(QFileInfo(local).canonicalFilePath(), QFileInfo(repo + "/blobs/" + sha256).canonicalFilePath());
    // The window opens on the first test's stored run; the home page behind it is ready.
    QTRY_VERIFY_WITH_TIMEOUT(ui->homepage->home_page_start_btn->isVisibleTo(ui->homepage), 20000);
    QVERIFY(!ui->homepage->home_download_btn->isVisibleTo(ui->homepage));
    QCOMPARE(QDir(m_env->modelsDir()).entryInfoList(QDir::Files | QDir::NoSymLinks).size(), 0);
    window.close();
    QFile::remove(local);
}

QTEST_MAIN(TestOtherModel)
#include "tst_othermodel.moc"
