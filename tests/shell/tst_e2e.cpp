// A CPU benchmark from the home page to the result page in the real window with the
// real runner on tiny models; the stored run reopens; a run of the console front end
// opens in the window; stopping and closing mid-run.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <stdlib.h>
#include <unistd.h>

#include "desktopapp.h"
#include "orchestration/settings.h"
#include "orchestration/benchsession.h"
#include "orchestration/plat.h"
#include "orchestration/stopsignals.h"
#include "platform/process.h"
#include "services/databasehandler.h"
#include "shell/benchhandler.h"
#include "shell/exitconfirmdialog.h"
#include "shell/mainwindow.h"
#include "shell/mainwindowui.h"
#include "shell/homepage.h"
#include "shell/platpage.h"
#include "shell/benchpage.h"
#include "shell/resultpage.h"
#include "shell/qsingleapplication.h"
#include "shell/scorewidget.h"
#include "shelltestenv.h"

namespace {

// The three paths come from macros the build has to define as string literals, because
// QStringLiteral does not accept a run-time value.
const QString kModels = QStringLiteral(SHELL_E2E_MODELS);
const QString kStage = QStringLiteral(ZYNTRA_STAGE_DIR);
const QString kZyntrabench = QStringLiteral(ZYNTRA_TEST_ZYNTRABENCH);

// QFileInfo gives size 0 for a missing file, so a caller tells an absent fixture by a plain "> 0"
// test.
qint64 fileSize(const QString &name)
{
    return QFileInfo(kModels + QLatin1Char('/') + name).size();
}

// Runners started by this process only: other suites run their own at the same time.
bool ownRunnerRunning()
{
    // The process list covers the whole system, so each hit is kept only if its parent is this
    // process.
    for (long pid : platform::find_processes_by_name("tokenmill")) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can end between the listing and this open; its stat file is then gone and it
        // counts as not running.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (comm) state ppid ...": the name may hold blanks, so read after its ')'.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // For "812 (tokenmill) S 700 ..." the text left after ") " is "S 700 ...", so index 0 is
        // the state and index 1 the parent pid. Only direct children match.
        if (fields.size() > 1 && fields.at(1).toLongLong() == QCoreApplication::applicationPid())
            return true;
    }
    return false;
}

bool runnerGone()
{
    return QTest::qWaitFor([] { return !ownRunnerRunning(); }, 60000);
}

// Does nothing unless the variable names a folder. The result of save() is not checked, so a
// picture that can't be written fails no test.
void saveShot(QWidget *w, const QString &name)
{
    const QByteArray dir = qgetenv("ZYNTRA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Answers the next modal dialog with its accept or reject button.
void answerNextDialog(bool accept)
{
    // Polls until the dialog is up, however long a loaded machine takes to show it.
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, accept] {
        auto *dialog = qobject_cast<ExitConfirmDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        QTest::mouseClick(accept ? dialog->acceptButton() : dialog->rejectButton(), Qt::LeftButton);
    });
    poll->start();
}

} // namespace

class ShellEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cpuRunFromHomeToResult();
    void restartOpensStoredResult();
    void keyboardOnlyRun();
    void consoleRunOpensInTheDesktop();
    void stopDuringRunGoesHome();
    void terminateDuringRunEndsRunner();
    void closeDuringRunAsks();
    void cleanupTestCase();

private:
    // The helpers return bool because QVERIFY expands to a plain "return;" and so only works in
    // void functions; callers wrap the result in their own QVERIFY.
    bool startCpuRun(MainWindow &window);
    bool startRunFromStoredResult(DesktopApp &desktop);
    std::unique_ptr<DesktopApp> startDesktop();

    // Owned here: created in initTestCase, deleted in cleanupTestCase, and shared by the tests in
    // between.
    ShellTestEnv *m_env = nullptr;
    // Score shown by the first run; 0 means that test did not get as far as its result.
    int m_score = 0;
};

void ShellEndToEndTest::initTestCase()
{
    const qint64 orion = fileSize(QStringLiteral("orion.gguf"));
    const qint64 qianwen = fileSize(QStringLiteral("qwen.gguf"));
    QVERIFY2(orion > 0 && qianwen > 0, "model fixtures missing");
    m_env = new ShellTestEnv({orion, qianwen, false, QString()});
    QVERIFY(m_env->installRunner(kStage));
    QVERIFY(QFile::link(kModels + QStringLiteral("/orion.gguf"),
                        m_env->modelsDir() + QStringLiteral("/Orion-14B-Chat-Int4_Q4_K_M.gguf")));
    QVERIFY(QFile::link(kModels + QStringLiteral("/qwen.gguf"),
                        m_env->modelsDir() + QStringLiteral("/Qwen1_5-7B-Chat-q4_0.gguf")));
    // After the models: the settings describe them. Reports go to a closed loopback port;
    // nothing leaves the machine.
    m_env->writeConfig({orion, qianwen, false, QString()}, QStringLiteral("[report]\nhost=https://127.0.0.1:9\n"));
}

std::unique_ptr<DesktopApp> ShellEndToEndTest::startDesktop()
{
    // Each test starts the program afresh on the same installation.
    auto desktop = std::make_unique<DesktopApp>(m_env->settings(), m_env->databasePath());
    // The machine's real processor runs the runner; only its memory is fixed here.
    desktop->catalog().overrideMemory(Q_INT64_C(32) << 30, Q_INT64_C(32) << 30);
    return desktop;
}

bool ShellEndToEndTest::startCpuRun(MainWindow &window)
{
    MainWindowUi *ui = window.ui();
    // Offered once the model file passed its check.
    if (!QTest::qWaitFor([ui] { return ui->homepage->home_page_start_btn->isVisibleTo(ui->homepage); }, 60000))
        return false;
    QTest::mouseClick(ui->homepage->home_page_start_btn, Qt::LeftButton);
    if (ui->tab->currentIndex() != MainWindowUi::PlatPageIndex || !ui->platpage->cpu_checkbox->isChecked())
        return false;
    QTest::mouseClick(ui->platpage->plat_page_start_btn, Qt::LeftButton);
    return QTest::qWaitFor([ui] { return ui->tab->currentIndex() == MainWindowUi::BenchPageIndex; }, 120000);
}

// A window that opens on the stored result; true once the new run's runner is running.
bool ShellEndToEndTest::startRunFromStoredResult(DesktopApp &desktop)
{
    MainWindow &window = desktop.createWindow();
    window.show();
    QTest::mouseClick(window.ui()->resultpage->result_page_back_btn, Qt::LeftButton);
    return startCpuRun(window) && QTest::qWaitFor([] { return ownRunnerRunning(); }, 120000);
}

void ShellEndToEndTest::cpuRunFromHomeToResult()
{
    const std::unique_ptr<DesktopApp> desktop = startDesktop();
    MainWindow &window = desktop->createWindow();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MainWindowUi *ui = window.ui();
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex));
    // Single-model mode on a machine without a GPU: the 7B model, file present.
    QCOMPARE(ui->homepage->select_model_btn->text(), QString::fromUtf8("通义千问大模型 7B"));
    QTRY_VERIFY_WITH_TIMEOUT(ui->homepage->home_page_start_btn->isVisible(), 60000);
    saveShot(&window, QStringLiteral("e2e-0-home"));

    QTest::mouseClick(ui->homepage->home_page_start_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::PlatPageIndex));
    QVERIFY(!ui->platpage->gpu_checkbox->isEnabled());
    QVERIFY(!ui->platpage->gpu_checkbox->isChecked());
    QCOMPARE(ui->platpage->gpu_tip_label->text(), QString::fromUtf8("(不支持)"));
    QVERIFY(ui->platpage->cpu_checkbox->isChecked());
    saveShot(&window, QStringLiteral("e2e-1-platform"));

    QSignalSpy handled(&desktop->handoff(), &ResultHandoff::sig_runHandled);
    QTest::mouseClick(ui->platpage->plat_page_start_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::CheckPageIndex));
    saveShot(&window, QStringLiteral("e2e-2-check"));
    QTRY_COMPARE_WITH_TIMEOUT(ui->tab->currentIndex(), int(MainWindowUi::BenchPageIndex), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(ui->benchpage->progressBar->value() > 0, 300000);
    QCOMPARE(ui->benchpage->progress_desc_label->text(), QString::fromUtf8("正在测试CPU"));
    QVERIFY(ui->benchpage->progress_label->text().endsWith(QLatin1Char('%')));
    // After the first question, the time left from the questions' own times.
    QTRY_VERIFY_WITH_TIMEOUT(ui->benchpage->remain_label->text().startsWith(QString::fromUtf8("剩余约")), 60000);
    saveShot(&window, QStringLiteral("e2e-3-bench"));

    QTRY_COMPARE_WITH_TIMEOUT(ui->tab->currentIndex(), int(MainWindowUi::ResultPageIndex), 900000);
    saveShot(&window, QStringLiteral("e2e-4-result"));
    QVERIFY(ui->resultpage->score_label->isVisible());
    m_score = ui->resultpage->score_label->text().toInt();
    QVERIFY2(m_score > 0, qPrintable(ui->resultpage->score_label->text()));
    QCOMPARE(ui->resultpage->result_page_device_type_label->text(), QStringLiteral("CPU"));
    ScoreWidget *cpu = ui->resultpage->cpu_score_widget;
    QVERIFY(cpu->label("score_label")->isVisible());
    QVERIFY(cpu->label("plat_label")->text() == QStringLiteral("(AVX2)") ||
            cpu->label("plat_label")->text() == QStringLiteral("(AVX512)"));
    const QRegularExpression speed(QString::fromUtf8("^综合速度 ([0-9]+) t/s$"));
    const auto m = speed.match(cpu->label("speed_label")->text());
    QVERIFY2(m.hasMatch() && m.captured(1).toInt() > 0, qPrintable(cpu->label("speed_label")->text()));
    QVERIFY(ui->resultpage->gpu_score_widget->label("notrun_label")->isVisible());
    QVERIFY(runnerGone());

    // Written off the window's thread once the result shows.
    QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 60000);
    QCOMPARE(handled.at(0).at(0).toBool(), true);
    BenchSummary stored;
    QVERIFY(desktop->database().selectLatestHistory(stored));
    QCOMPARE(stored.score, m_score);
    window.close();
}

void ShellEndToEndTest::restartOpensStoredResult()
{
    QVERIFY(m_score > 0);
    const std::unique_ptr<DesktopApp> desktop = startDesktop();
    MainWindow &window = desktop->createWindow();
    window.show();
    QCOMPARE(window.ui()->tab->currentIndex(), int(MainWindowUi::ResultPageIndex));
    QCOMPARE(window.ui()->resultpage->score_label->text().toInt(), m_score);
    QCOMPARE(window.styleIndex(), 1);
    // "重新测试" lands on the platform page, ready to start again.
    QTest::mouseClick(window.ui()->resultpage->restart_btn, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.ui()->tab->currentIndex(), int(MainWindowUi::PlatPageIndex), 60000);
}

namespace {

QWidget *focused()
{
    return QApplication::focusWidget();
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(focused(), key, modifiers);
}

// Tab (or Shift+Tab) until `target` has the focus; false when a round never reaches it.
bool tabTo(QWidget *target, bool backwards = false)
{
    for (int i = 0; i < 40 && focused() != target; ++i)
        press(backwards ? Qt::Key_Backtab : Qt::Key_Tab);
    return focused() == target;
}

} // namespace

// The whole way with the keyboard only: no mouse event and no call of a slot. Each page
// starts on its main button, Tab and Shift+Tab reach the others, Space and Return press
// them, Escape goes back.
void ShellEndToEndTest::keyboardOnlyRun()
{
    QVERIFY(m_score > 0);
    const std::unique_ptr<DesktopApp> desktop = startDesktop();
    MainWindow &window = desktop->createWindow();
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    MainWindowUi *ui = window.ui();
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::ResultPageIndex));
    QTRY_COMPARE(focused(), static_cast<QWidget *>(ui->resultpage->restart_btn));

    // Escape on the stored result: home, on its start button.
    press(Qt::Key_Escape);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex));
    QTRY_COMPARE_WITH_TIMEOUT(focused(), static_cast<QWidget *>(ui->homepage->home_page_start_btn), 60000);
    // Reading order: the model line above the start button (the single model's caption is
    // no button, "使用其他模型…" is), the title band above the page, and Tab goes round to
    // the start button again.
    press(Qt::Key_Backtab);
    QCOMPARE(focused(), static_cast<QWidget *>(ui->homepage->use_other_model_btn));
    press(Qt::Key_Backtab);
    QCOMPARE(focused(), static_cast<QWidget *>(ui->sys_close_btn));
    QVERIFY(tabTo(ui->homepage->home_page_start_btn));
    press(Qt::Key_Return);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::PlatPageIndex));
    QCOMPARE(focused(), static_cast<QWidget *>(ui->platpage->plat_page_start_btn));
    saveShot(&window, QStringLiteral("e2e-keyboard-platform"));
    // Escape goes back, Return comes again.
    press(Qt::Key_Escape);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex));
    press(Qt::Key_Return);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::PlatPageIndex));
    // Space on the device box unticks and ticks it; the start button follows.
    QVERIFY(tabTo(ui->platpage->cpu_checkbox, true));
    press(Qt::Key_Space);
    QVERIFY(!ui->platpage->cpu_checkbox->isChecked());
    QVERIFY(!ui->platpage->plat_page_start_btn->isEnabled());
    press(Qt::Key_Space);
    QVERIFY(ui->platpage->cpu_checkbox->isChecked());
    QVERIFY(tabTo(ui->platpage->plat_page_start_btn));
    press(Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(ui->tab->currentIndex(), int(MainWindowUi::BenchPageIndex), 20000);
    QCOMPARE(focused(), static_cast<QWidget *>(ui->benchpage->stop_bench_btn));
    QTRY_COMPARE_WITH_TIMEOUT(ui->tab->currentIndex(), int(MainWindowUi::ResultPageIndex), 180000);
    // This run is now the stored one, which the later tests keep.
    m_score = ui->resultpage->score_label->text().toInt();
    QVERIFY(m_score > 0);
    QCOMPARE(focused(), static_cast<QWidget *>(ui->resultpage->restart_btn));
    QVERIFY(runnerGone());

    // Back home with the page's own button.
    QVERIFY(tabTo(ui->resultpage->result_page_back_btn));
    saveShot(&window, QStringLiteral("e2e-keyboard-result-focus"));
    press(Qt::Key_Return);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex));
    window.close();
}

// zyntrabench in the same installation, run by the same user: the program, opened as
// zyntradesk opens it (the per-user database), shows that run's result.
void ShellEndToEndTest::consoleRunOpensInTheDesktop()
{
    if (!QFileInfo(kZyntrabench).isExecutable())
        QSKIP("zyntrabench is not built");
    const QString program = m_env->programDir() + QStringLiteral("/zyntrabench");
    QFile::remove(program);
    QVERIFY(QFile::copy(kZyntrabench, program));
    QProcess console;
    console.setWorkingDirectory(m_env->root());
    console.start(program, {QStringLiteral("--device"), QStringLiteral("cpu")});
    QVERIFY(console.waitForFinished(900000));
    QVERIFY2(console.exitCode() == 0, console.readAllStandardError().constData());
    const QJsonObject doc = QJsonDocument::fromJson(console.readAllStandardOutput()).object();
    const int score = doc[QStringLiteral("score")].toInt();
    const int cpuScore = doc[QStringLiteral("scores")].toArray().at(0)[QStringLiteral("score")].toInt();
    QVERIFY(score > 0 && cpuScore > 0);

    DesktopApp desktop(m_env->settings()); // zyntradesk's own database: "<dataDir>memcache.dat"
    desktop.catalog().overrideMemory(Q_INT64_C(32) << 30, Q_INT64_C(32) << 30);
    QCOMPARE(desktop.database().filePath(), desktop.settings().dataDir + QStringLiteral("memcache.dat"));
    MainWindow &window = desktop.createWindow();
    window.show();
    QCOMPARE(window.ui()->tab->currentIndex(), int(MainWindowUi::ResultPageIndex));
    QCOMPARE(window.ui()->resultpage->score_label->text().toInt(), score);
    QCOMPARE(window.ui()->resultpage->cpu_score_widget->label("score_label")->text().toInt(), cpuScore);
    saveShot(&window, QStringLiteral("e2e-5-console-run"));
    window.close();
}

void ShellEndToEndTest::stopDuringRunGoesHome()
{
    const std::unique_ptr<DesktopApp> desktop = startDesktop();
    QVERIFY(startRunFromStoredResult(*desktop));
    MainWindow &window = *desktop->window();
    QSignalSpy cancelled(&window.benchHandler(), &BenchHandler::sig_benchmarkCancelled);
    // Stop asks first: "否" keeps the run going, "是" stops it.
    answerNextDialog(false);
    QTest::mouseClick(window.ui()->benchpage->stop_bench_btn, Qt::LeftButton);
    QVERIFY(window.ui()->benchpage->stop_bench_btn->isEnabled());
    QVERIFY(window.benchHandler().isBusy());
    answerNextDialog(true);
    QTest::mouseClick(window.ui()->benchpage->stop_bench_btn, Qt::LeftButton);
    QVERIFY(!window.ui()->benchpage->stop_bench_btn->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(window.ui()->tab->currentIndex(), int(MainWindowUi::HomePageIndex), 120000);
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(window.ui()->homepage->home_notice_label->isVisible());
    QCOMPARE(window.ui()->homepage->home_notice_label->text(), QString::fromUtf8("测试已停止"));
    saveShot(&window, QStringLiteral("e2e-6-stopped"));
    QVERIFY(!window.benchHandler().isBusy());
    QVERIFY(runnerGone());
    // A stopped run stores nothing: the earlier result stays.
    BenchSummary stored;
    QVERIFY(desktop->database().selectLatestHistory(stored));
    QCOMPARE(stored.score, m_score);
}

// SIGTERM during a run, handled as zyntradesk's start-up installs it (the exit it asks
// for is recorded here): the runner is ended and nothing of the run is kept.
void ShellEndToEndTest::terminateDuringRunEndsRunner()
{
    int status = 0;
    const std::unique_ptr<DesktopApp> desktop = startDesktop();
    StopSignals stopSignals(desktop->session(), [&status](int s) { status = s; });
    QVERIFY(startRunFromStoredResult(*desktop));
    MainWindow &window = *desktop->window();
    ::kill(::getpid(), SIGTERM);
    QVERIFY(QTest::qWaitFor([&status] { return status != 0 && !ownRunnerRunning(); }, 60000));
    QCOMPARE(status, 128 + SIGTERM);
    QVERIFY(!window.benchHandler().isBusy());
    BenchSummary stored;
    QVERIFY(desktop->database().selectLatestHistory(stored));
    QCOMPARE(stored.score, m_score);
}

void ShellEndToEndTest::cleanupTestCase()
{
    delete m_env;  // its temporary installation goes with it
}

void ShellEndToEndTest::closeDuringRunAsks()
{
    const std::unique_ptr<DesktopApp> desktop = startDesktop();
    QVERIFY(startRunFromStoredResult(*desktop));
    MainWindow &window = *desktop->window();

    // First the refusal: the window must stay open and the run must go on, which the second half
    // then relies on.
    answerNextDialog(false);
    QTest::mouseClick(window.ui()->sys_close_btn, Qt::LeftButton);
    QVERIFY(window.isVisible());
    QVERIFY(window.benchHandler().isBusy());

    answerNextDialog(true);
    QTest::mouseClick(window.ui()->sys_close_btn, Qt::LeftButton);
    // Neither check waits, so the handler has to be idle by the time the accepted click returns;
    // only the process itself gets extra time below.
    QVERIFY(!window.isVisible());
    QVERIFY(!window.benchHandler().isBusy());
    QVERIFY(runnerGone());
}

int main(int argc, char **argv)
{
    // Read when the application object is constructed, so it must be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A writable array, because mkdtemp replaces the X characters in place. It creates the folder
    // for the owner alone, as Qt expects of XDG_RUNTIME_DIR.
    char runDir[] = "/tmp/zyntra-shell-e2e-XXXXXX";
    if (!mkdtemp(runDir))
        return 1;
    qputenv("XDG_RUNTIME_DIR", runDir);
    // Stays 1 until qExec returns its count of failures. The inner block destroys the test and the
    // application before their runtime folder is removed.
    int rc = 1;
    {
        QSingleApplication app(argc, argv);
        ShellEndToEndTest test;
        rc = QTest::qExec(&test, argc, argv);
    }
    QDir(QString::fromLocal8Bit(runDir)).removeRecursively();
    return rc;
}

#include "tst_e2e.moc"
