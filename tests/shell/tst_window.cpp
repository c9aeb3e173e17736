// The main window and its pages in-process on the offscreen platform: navigation,
// style sheets, dragging, model choice, platform page, check page, result page,
// dialogs, options and the single-instance raise.
#include <QCheckBox>
#include <QLabel>
#include <QLocalSocket>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTranslator>
#include <thread>

#include <stdlib.h>
#include <sys/stat.h>

#include "desktopapp.h"
#include "orchestration/settings.h"
#include "orchestration/benchsession.h"
#include "orchestration/benchsummary.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/plat.h"
#include "platform/copydata.h"
#include "record/progressrecord.h"
#include "shell/benchhandler.h"
#include "shell/aboutdialog.h"
#include "shell/contactdialog.h"
#include "shell/dialogframe.h"
#include "shell/manualdownloaddialog.h"
#include "shell/updatedialog.h"
#include <QAbstractItemView>
#include <QAccessible>
#include "shell/exitconfirmdialog.h"
#include "shell/historypage.h"
#include "services/databasehandler.h"
#include "services/historylistmodel.h"
#include "services/historystore.h"
#include <QMenu>
#include <QTimer>
#include "shell/homehandler.h"
#include "shell/lostfocushidepushbutton.h"
#include "shell/mainwindow.h"
#include "shell/mainwindowui.h"
#include "services/resulthandoff.h"
#include "smallfolder.h"
#include "shell/homepage.h"
#include "shell/platpage.h"
#include "shell/checkpage.h"
#include "shell/benchpage.h"
#include "shell/resultpage.h"
#include "shell/infopage.h"
#include "shell/downloadpage.h"
#include "shell/hwerrpage.h"
#include "shell/framestrip.h"
#include "shell/qsingleapplication.h"
#include "shell/resulthandler.h"
#include "shell/scoredialog.h"
#include "shell/scorewidget.h"
#include "orchestration/benchscore.h"
#include "orchestration/devicephases.h"
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPainter>
#include <QTemporaryDir>
#include "shell/resultformat.h"
#include <QJsonObject>
#include "shell/startupoptions.h"
#include "shelltestenv.h"

namespace {

// A 64-bit constant, so that products such as 32 * kGiB = 34359738368 are computed in 64 bits and
// do not overflow an int.
constexpr qint64 kGiB = Q_INT64_C(1) << 30;
const QString kOrionFile = QStringLiteral("Orion-14B-Chat-Int4_Q4_K_M.gguf");
const QString kQianwenFile = QStringLiteral("Qwen1_5-7B-Chat-q4_0.gguf");
// The default catalogue uses tiny model sizes: the home page shows them as "1000Bytes" and "2.0KB"
// in dualModelChoice(). A complete model file therefore costs next to nothing to create.
const ShellTestEnv::Catalog kCatalog;

// Counts the style changes of the widgets it is installed on. The answer is false for every event,
// so the widgets still receive them and behave as they do without the filter.
class StyleChangeCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
};

// Delivers one mouse event directly to the widget and returns when it has been handled. The
// buttons argument names what is held after the event, so a release passes none.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &local, Qt::MouseButtons buttons,
               QPointF global = QPointF(-1, -1))
{
    // The point (-1, -1) stands for "not given", and the screen position is then worked out from
    // the local one. Drag tests pass it themselves, because the window moves between their events.
    if (global == QPointF(-1, -1))
        global = target->mapToGlobal(QPointF(local));
    // A move is not caused by a button, so Qt expects NoButton as its cause while the held buttons
    // stay in their own argument.
    QMouseEvent e(type, QPointF(local), QPointF(local), global,
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// With ZYNTRA_SCREENSHOT_DIR set, views that the page tour cannot reach are saved too.
void saveShot(QWidget *w, const QString &name)
{
    const QString dir = QString::fromLocal8Bit(qgetenv("ZYNTRA_SCREENSHOT_DIR"));
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Counts pixels in a band around the accent blue. The colour #3c6eff, which is red 60, green 110,
// blue 255, falls inside it, while white and grey fail on red. Blended edge pixels may fall
// outside, so callers compare with a minimum and not an exact number.
int accentPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 200 && c.red() < 120 && c.green() > 80 && c.green() < 150)
                ++n;
        }
    return n;
}

} // namespace

class ShellWindowTest : public QObject {
    Q_OBJECT

public:
    // The application object is borrowed from main(), which keeps it alive for longer than the
    // test object.
    explicit ShellWindowTest(QSingleApplication *app) : m_app(app) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void startsOnHomeWithoutHistory();
    void styleSheetChangesOnlyAtHomeBoundary();
    void dragOnlyFromTitleBand_data();
    void dragOnlyFromTitleBand();
    void clickElsewhereHidesModelPopup();
    void dualModelChoice_data();
    void dualModelChoice();
    void singleModelWithoutGpuOffersQianWen();
    void finishedDownloadShowsStartButton();
    void platformPage_data();
    void platformPage();
    void uncheckingBothDisablesStart();
    void descriptionPageReturnsWhereItCameFrom();
    void checkAnimationFrames();
    void stopDuringCheckGoesHome();
    void notEnoughMemoryView();
    void benchPageShowsModelAndProgress();
    void runnerThatCannotStartStopsAtOnce_data();
    void runnerThatCannotStartStopsAtOnce();
    void resultPageStates_data();
    void resultPageStates();
    void startFailuresOnTheCard_data();
    void startFailuresOnTheCard();
    void zeroScoreAfterScoreHidesOverall();
    void historyFromResultPageAndMenu();
    void runNotStoredShowsANotice_data();
    void runNotStoredShowsANotice();
    // Leaves its run in the shared database, so it has to stay behind
    // historyFromResultPageAndMenu(), which expects exactly its own two rows.
    void startupResultMatchesTheFinishedRun();
    void exitDialogKinds();
    void buttonStripShowsOneState();
    void dialogFrameCentresOnMovedParent();
    void debugKeys();
    void options_data();
    void options();
    void englishTranslation();
    void runnerRecordsReachTheReceiver();
    void secondStartRaisesWindow();
    void hardwareErrorPage_data();
    void hardwareErrorPage();
    void buttonsHaveNamesAndTakeTab();

private:
    void setProbeDelay(int seconds);
    // Runs the event loop until no benchmark is under way. A false result means the time ran out.
    bool waitForIdle(int ms = 15000);
    // The home page offers 开始测试 only after the file's check, off the window's thread.
    bool waitForModelCheck(MainWindow *window = nullptr)
    {
        // Tests that build a window of their own pass it in. Without an argument the shared window
        // is meant.
        MainWindow *const w = window ? window : m_window;
        // Waiting here runs the event loop, which the answer from the other thread needs in order
        // to arrive. Reading the buttons straight after goHome() would see the state before the
        // check.
        return QTest::qWaitFor([w] { return !w->homeHandler().isChecking(); }, 30000);
    }

    QSingleApplication *m_app;
    // Owned by this class, like m_desktop. cleanupTestCase() deletes the desktop first, because it
    // works in the folders and the database of the environment.
    ShellTestEnv *m_env = nullptr;
    DesktopApp *m_desktop = nullptr;
    // Belongs to m_desktop, which created it, and must not be deleted here.
    MainWindow *m_window = nullptr;
    // The widgets of m_window, valid as long as that window.
    MainWindowUi *ui = nullptr;
};

void ShellWindowTest::initTestCase()
{
    m_env = new ShellTestEnv(kCatalog);
    QVERIFY(m_env->isValid());
    // A GPU probe that takes its time, so a check can be stopped while it runs.
    const QString probeDir = m_env->programDir() + QStringLiteral("/bin/opencl");
    QDir().mkpath(probeDir);
    // The probe is a shell script steered by environment variables. It creates the file named in
    // ZYNTRA_TEST_PROBE_STARTED, sleeps for ZYNTRA_TEST_PROBE_DELAY seconds, then prints the one
    // card and exits with 1, or exits with 0 and prints nothing.
    QFile probe(probeDir + QStringLiteral("/ocelot"));
    QVERIFY(probe.open(QIODevice::WriteOnly));
    // ZYNTRA_TEST_PROBE_GPU, when set, is the one card it lists ("name|total|free").
    probe.write("#!/bin/sh\n[ -n \"$ZYNTRA_TEST_PROBE_STARTED\" ] && : > \"$ZYNTRA_TEST_PROBE_STARTED\"\n"
                "sleep \"${ZYNTRA_TEST_PROBE_DELAY:-0}\"\n"
                "[ -n \"$ZYNTRA_TEST_PROBE_GPU\" ] && { echo \"$ZYNTRA_TEST_PROBE_GPU\"; exit 1; }\nexit 0\n");
    // Closed before anything can run it, so the whole script is on disk and no longer open for
    // writing.
    probe.close();
    probe.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The check asks a platform's probe only when its runner is there.
    QFile runner(probeDir + QStringLiteral("/tokenmill"));
    QVERIFY(runner.open(QIODevice::WriteOnly));
    // Its presence is what counts here. It does no work and reports success.
    runner.write("#!/bin/sh\nexit 0\n");
    runner.close();
    runner.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Set before the window is built, so that a probe run at start-up is not held up.
    setProbeDelay(0);

    m_desktop = new DesktopApp(m_env->settings(), m_env->databasePath());
    // Memory and processor features are fixed before the window exists, because its start-up check
    // decides from them between the home page and the hardware error page. With the real figures
    // of a small test machine the tests would begin on the wrong page.
    m_desktop->catalog().overrideMemory(32 * kGiB, 32 * kGiB);
    plat::overrideIsa(true, false);
    m_window = &m_desktop->createWindow();
    // Tells the single-instance application which window a second start has to raise.
    // secondStartRaisesWindow() relies on it.
    m_app->setMainWindow(m_window);
    ui = m_window->ui();
    m_window->show();
    // The later tests ask for visibility and grab pictures, which need a window that is really
    // shown.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void ShellWindowTest::cleanupTestCase()
{
    // Gives a run that is still going the chance to end before the objects it uses are deleted.
    waitForIdle();
    // The application outlives the window, so it must forget the pointer before m_desktop takes
    // the window with it.
    m_app->setMainWindow(nullptr);
    delete m_desktop;
    delete m_env;
}

void ShellWindowTest::init()
{
    // Tests share one window. A run left over from the previous test would otherwise change pages
    // in the middle of this one.
    QVERIFY(waitForIdle());
    // From here on the state that tests change is put back: 32 GiB of memory, AVX2 present, no
    // graphics card, the default configuration and no probe delay.
    m_desktop->catalog().overrideMemory(32 * kGiB, 32 * kGiB);
    plat::overrideIsa(true, false);
    m_desktop->catalog().setGpus({});
    m_env->writeConfig(kCatalog);
    // A size of -1 means that there is no such file. Each test therefore starts without a model
    // and creates those it needs at the size the catalogue expects.
    m_env->setModelFile(kOrionFile, -1);
    m_env->setModelFile(kQianwenFile, -1);
    setProbeDelay(0);
}

void ShellWindowTest::setProbeDelay(int seconds)
{
    qputenv("ZYNTRA_TEST_PROBE_DELAY", QByteArray::number(seconds));
}

bool ShellWindowTest::waitForIdle(int ms)
{
    return QTest::qWaitFor([this] { return !m_window->benchHandler().isBusy(); }, ms);
}

void ShellWindowTest::startsOnHomeWithoutHistory()
{
    // Initialised on an empty database: the home page, home style, version in the footer.
    QCOMPARE(ui->tab->count(), 9);
    // The order has to match the page indices in MainWindowUi. A new page needs its name here, at
    // its place, and a higher count above and in the loop.
    const char *pages[] = {"homepage",   "platpage", "checkpage",    "benchpage",
                           "resultpage", "infopage", "downloadpage", "hwerrpage", "historypage"};
    for (int i = 0; i < 9; ++i)
        QCOMPARE(ui->tab->widget(i)->objectName(), QLatin1String(pages[i]));
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex));
    // Index 0 is the style of the home page and 1 that of the other pages.
    QCOMPARE(m_window->styleIndex(), 0);
    QCOMPARE(m_window->size(), QSize(928, 614));
    QVERIFY(m_window->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(m_window->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(ui->version_label->text(), m_desktop->settings().versionText());
    QVERIFY(m_window->isReceiving());
    QCOMPARE(m_window->windowTitle(), QString::fromUtf8("沃力克AI大模型评测"));
    // The download page's widgets exist for its controller.
    for (const char *name : {"qianwen_checkbox", "download_btn", "pause_btn", "download_progressbar", "redown_btn",
                             "download_page_start_btn", "download_finish_page_back_btn"})
        QVERIFY2(m_window->findChild<QWidget *>(QLatin1String(name)), name);
    // The home page really paints its picture: its dark-blue background is not blank.
    const QImage home = ui->homepage->grab().toImage();
    // A point near the left edge of the page. An unpainted background would be grey or white,
    // where blue does not exceed red by 40.
    const QColor corner = home.pixelColor(40, 300);
    QVERIFY2(corner.blue() > corner.red() + 40, qPrintable(corner.name()));
    // The 4-pixel margin shows the container's shadow, fading outwards.
    const QImage frame = m_window->grab().toImage();
    // Column 3 is the innermost of the four margin columns and column 0 the outermost. The shadow
    // must be stronger inside, still be partly transparent there, and show at the top edge too,
    // where x = 464 is the middle of the 928 pixels.
    const int inner = qAlpha(frame.pixel(3, 300));
    const int outer = qAlpha(frame.pixel(0, 300));
    QVERIFY2(inner > outer && inner < 255 && qAlpha(frame.pixel(464, 1)) > 0,
             qPrintable(QStringLiteral("%1 %2").arg(inner).arg(outer)));
}

void ShellWindowTest::styleSheetChangesOnlyAtHomeBoundary()
{
    // The pages keep their sheets; only the title band and footer, where the two
    // sheets differ, are restyled, and only at the home page's boundary.
    StyleChangeCounter counter;
    StyleChangeCounter pages;
    // The two counters separate what is restyled from what must not be: one watches the title
    // band, the other the page stack.
    ui->header->installEventFilter(&counter);
    ui->tab->installEventFilter(&pages);
    const QString windowSheet = m_window->styleSheet();
    ui->tab->setCurrentIndex(MainWindowUi::CheckPageIndex);
    QCOMPARE(m_window->styleIndex(), 1);
    // Exactly one change. A band restyled twice for one page switch would give 2 here.
    QCOMPARE(counter.count, 1);
    QVERIFY(ui->header->styleSheet().contains(QLatin1String("sys_close_btn_2")));
    QVERIFY(ui->footer->styleSheet().contains(QLatin1String("#dfe2fd")));
    ui->tab->setCurrentIndex(MainWindowUi::BenchPageIndex);
    ui->tab->setCurrentIndex(MainWindowUi::ResultPageIndex);
    // Moving between pages that share the second style must not touch the band, so the count is
    // still the one from leaving the home page.
    QCOMPARE(counter.count, 1);
    ui->tab->setCurrentIndex(MainWindowUi::HomePageIndex);
    QCOMPARE(counter.count, 2);
    QCOMPARE(m_window->styleIndex(), 0);
    QVERIFY(ui->header->styleSheet().contains(QLatin1String("sys_close_btn_1")));
    // Four page switches have happened and the stack was never restyled, neither directly nor
    // through a new sheet on the window, which the next line confirms.
    QCOMPARE(pages.count, 0);
    QCOMPARE(m_window->styleSheet(), windowSheet);
    ui->header->removeEventFilter(&counter);
    ui->tab->removeEventFilter(&pages);
    // The header's close strip is sliced: only its first 26-pixel state shows.
    const QImage button = ui->sys_close_btn->grab().toImage();
    QCOMPARE(button.width(), 26);
}

void ShellWindowTest::dragOnlyFromTitleBand_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("moves");
    // The first three rows press on the header or on widgets in it, which must act as one handle.
    // The footer and the page must leave the window where it is.
    QTest::newRow("title label") << "sys_title_label" << QPoint(5, 5) << true;
    QTest::newRow("logo") << "sys_logo" << QPoint(5, 5) << true;
    QTest::newRow("empty header") << "header" << QPoint(600, 12) << true;
    QTest::newRow("footer") << "footer" << QPoint(700, 10) << false;
    QTest::newRow("page") << "homepage" << QPoint(600, 300) << false;
}

void ShellWindowTest::dragOnlyFromTitleBand()
{
    QFETCH(QString, widget);
    QFETCH(QPoint, press);
    QFETCH(bool, moves);
    QWidget *w = m_window->findChild<QWidget *>(widget);
    QVERIFY(w);
    // A fixed starting point keeps the expected position the same whatever earlier tests did with
    // the window.
    m_window->move(100, 100);
    const QPoint before = m_window->pos();
    // The pointer moves on the screen; local positions follow a moving window.
    const QPointF g = w->mapToGlobal(QPointF(press));
    sendMouse(w, QEvent::MouseButtonPress, press, Qt::LeftButton, g);
    sendMouse(w, QEvent::MouseMove, w->mapFromGlobal(g + QPointF(30, 20)).toPoint(), Qt::LeftButton,
              g + QPointF(30, 20));
    sendMouse(w, QEvent::MouseMove, w->mapFromGlobal(g + QPointF(60, 40)).toPoint(), Qt::LeftButton,
              g + QPointF(60, 40));
    sendMouse(w, QEvent::MouseButtonRelease, w->mapFromGlobal(g + QPointF(60, 40)).toPoint(), Qt::NoButton,
              g + QPointF(60, 40));
    // The offscreen platform refuses a system move, so the window follows the pointer itself.
    QCOMPARE(m_window->pos() != before, moves);
    // The second move ends 60 and 40 pixels from the press, and the window must have moved by just
    // that. Adding up the two moves, 30 + 60 and 20 + 40, would wrongly give 90 and 60.
    if (moves)
        QCOMPARE(m_window->pos(), before + QPoint(60, 40));
}

void ShellWindowTest::clickElsewhereHidesModelPopup()
{
    m_window->homeHandler().goHome();
    // The check sets the texts and buttons when it ends, so the pop-up is opened only afterwards.
    QVERIFY(waitForModelCheck());
    QTest::mouseClick(ui->homepage->select_model_btn, Qt::LeftButton);
    QVERIFY(ui->homepage->select_new_model_btn->isVisible());
    // Sent to the page itself at a spot away from the selector, so no button takes the click.
    sendMouse(ui->homepage, QEvent::MouseButtonPress, QPoint(700, 500), Qt::LeftButton);
    sendMouse(ui->homepage, QEvent::MouseButtonRelease, QPoint(700, 500), Qt::NoButton);
    QVERIFY(!ui->homepage->select_new_model_btn->isVisible());
    // And losing the focus hides it as well.
    QTest::mouseClick(ui->homepage->select_model_btn, Qt::LeftButton);
    QVERIFY(ui->homepage->select_new_model_btn->isVisible());
    ui->infopage->textBrowser->setFocus();
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    // The event is delivered by hand, so the result does not depend on whether the window really
    // was active.
    QApplication::sendEvent(ui->homepage->select_new_model_btn, &out);
    QVERIFY(!ui->homepage->select_new_model_btn->isVisible());
    // A second click on the selector closes the open pop-up.
    QTest::mouseClick(ui->homepage->select_model_btn, Qt::LeftButton);
    QTest::mouseClick(ui->homepage->select_model_btn, Qt::LeftButton);
    QVERIFY(!ui->homepage->select_new_model_btn->isVisible());
}

void ShellWindowTest::dualModelChoice_data()
{
    QTest::addColumn<bool>("orionFile");
    QTest::addColumn<bool>("qianwenFile");
    QTest::addColumn<qint64>("memory");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("startShown");
    QTest::addColumn<QString>("popup");
    QTest::addColumn<bool>("popupEnabled");
    const QString orion = QString::fromUtf8("猎户星空大模型 14B");
    const QString qianwen = QString::fromUtf8("通义千问大模型 7B");
    // A complete model goes before one that has yet to be downloaded. If both or neither are
    // complete, Orion is offered, unless the memory is too small for it.
    QTest::newRow("both complete") << true << true << 32 * kGiB << orion << true << qianwen << true;
    QTest::newRow("only qianwen complete") << false << true << 32 * kGiB << qianwen << true << orion << true;
    // This row and the next differ only in memory: 32 GiB against 12 GiB. With 12 the 14B model is
    // not supported, moves into the pop-up with a note and cannot be chosen there.
    QTest::newRow("none, orion supported") << false << false << 32 * kGiB << orion << false << qianwen << true;
    QTest::newRow("none, orion unsupported")
        << false << false << 12 * kGiB << qianwen << false << orion + QString::fromUtf8(" (不支持)") << false;
}

void ShellWindowTest::dualModelChoice()
{
    QFETCH(bool, orionFile);
    QFETCH(bool, qianwenFile);
    QFETCH(qint64, memory);
    QFETCH(QString, offered);
    QFETCH(bool, startShown);
    QFETCH(QString, popup);
    QFETCH(bool, popupEnabled);
    // The exact catalogue size makes the file complete, and -1 leaves it absent.
    m_env->setModelFile(kOrionFile, orionFile ? kCatalog.orionSize : -1);
    m_env->setModelFile(kQianwenFile, qianwenFile ? kCatalog.qianwenSize : -1);
    // Both figures are set alike, so the row depends on one amount of memory.
    m_desktop->catalog().overrideMemory(memory, memory);
    m_window->homeHandler().goHome();
    QVERIFY(waitForModelCheck());
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex));
    QCOMPARE(ui->homepage->select_model_btn->text(), offered);
    QCOMPARE(ui->homepage->select_new_model_btn->text(), popup);
    QCOMPARE(ui->homepage->select_new_model_btn->isEnabled(), popupEnabled);
    QVERIFY(ui->homepage->select_model_btn->isEnabled());
    QVERIFY(!ui->homepage->select_model_btn->icon().isNull());
    // Start and download exclude each other: the start button appears for a complete file, the
    // download button and the size note for a missing one.
    QCOMPARE(ui->homepage->home_page_start_btn->isVisible(), startShown);
    QCOMPARE(ui->homepage->home_download_btn->isVisible(), !startShown);
    QCOMPARE(ui->homepage->home_time_label->isVisible(), !startShown);
    if (!startShown) {
        // The expected size follows the model offered: 1000 bytes for Orion and 2.0 KB for
        // QianWen, the tiny sizes of the test catalogue.
        const QString size =
            offered.startsWith(QString::fromUtf8("猎户")) ? QStringLiteral("1000Bytes") : QStringLiteral("2.0KB");
        QCOMPARE(ui->homepage->home_time_label->text(), QString::fromUtf8("预计占用%1空间").arg(size));
    }
    // A pop-up entry that is disabled cannot be chosen, so the swap is tried only in the other
    // rows.
    if (popupEnabled) {
        // Choosing the other model from the pop-up swaps the two.
        QTest::mouseClick(ui->homepage->select_model_btn, Qt::LeftButton);
        saveShot(m_window, QStringLiteral("offscreen-home-model-popup-%1").arg(QTest::currentDataTag()));
        QTest::mouseClick(ui->homepage->select_new_model_btn, Qt::LeftButton);
        // The selector now shows the name that stood in the pop-up before the click.
        QCOMPARE(ui->homepage->select_model_btn->text(), popup);
        QVERIFY(!ui->homepage->select_new_model_btn->isVisible());
    }
}

void ShellWindowTest::singleModelWithoutGpuOffersQianWen()
{
    m_env->writeConfig({kCatalog.orionSize, kCatalog.qianwenSize, false, QString()});
    // The Orion file is complete and still must not be offered below: in single-model mode the
    // choice goes by the graphics card and not by which file is there.
    m_env->setModelFile(kOrionFile, kCatalog.orionSize);
    // The settings are read at start: a window started with dualmodel off.
    IPCManager receiver;
    ShellSettings settings;
    // Read from the environment after writeConfig(), which is how the switched-off dual mode gets
    // into this window. The shared window keeps the settings it was started with.
    settings.program = m_env->settings();
    MainWindow window(m_desktop->catalog(), receiver, m_desktop->session(), m_desktop->database(), nullptr,
                      ModelSources(), settings);
    window.initialize();
    window.show();
    MainWindowUi *const single = window.ui();
    window.homeHandler().goHome();
    QVERIFY(waitForModelCheck(&window));
    QCOMPARE(single->homepage->select_model_btn->text(), QString::fromUtf8("通义千问大模型 7B"));
    QVERIFY(single->homepage->select_model_btn->icon().isNull());
    // With a single model there is nothing to choose, so the selector is a plain name without its
    // icon and does not react.
    QVERIFY(!single->homepage->select_model_btn->isEnabled());
    QVERIFY(!single->homepage->select_new_model_btn->isVisible());
    QCOMPARE(window.homeHandler().currentModel(), LlmModel::QianWen);
    // No QianWen file was created, so the page offers the download.
    QVERIFY(single->homepage->home_download_btn->isVisible());

    // With a GPU that can run the 14B model, single-model mode offers it.
    m_desktop->catalog().setGpus({{ComputePlat::OpenCL, QStringLiteral("Test GPU"), 16 * kGiB, quint64(16 * kGiB)}});
    window.homeHandler().goHome();
    QVERIFY(waitForModelCheck(&window));
    QCOMPARE(single->homepage->select_model_btn->text(), QString::fromUtf8("猎户星空大模型 14B"));
    // The Orion file made at the beginning now counts, and the test can be started without a
    // download.
    QVERIFY(single->homepage->home_page_start_btn->isVisible());
}

void ShellWindowTest::finishedDownloadShowsStartButton()
{
    m_window->homeHandler().goHome();
    QVERIFY(waitForModelCheck());
    QCOMPARE(m_window->homeHandler().currentModel(), LlmModel::OrionStar);
    QVERIFY(ui->homepage->home_download_btn->isVisible());
    // The message alone must not be believed: the handler looks at the file, which does not exist
    // yet.
    m_window->homeHandler().onModelDownloadedStatusChanged(LlmModel::OrionStar);
    QVERIFY(ui->homepage->home_download_btn->isVisible()); // not complete yet: nothing changes
    m_env->setModelFile(kOrionFile, kCatalog.orionSize);
    // The same message with a complete file. It starts a new file check, so the result has to be
    // waited for.
    m_window->homeHandler().onModelDownloadedStatusChanged(LlmModel::OrionStar);
    QVERIFY(waitForModelCheck());
    QVERIFY(ui->homepage->home_page_start_btn->isVisible());
    QVERIFY(!ui->homepage->home_download_btn->isVisible());
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex));
}

void ShellWindowTest::platformPage_data()
{
    QTest::addColumn<bool>("gpu");
    QTest::addColumn<bool>("avx2");
    QTest::addColumn<bool>("gpuEnabled");
    QTest::addColumn<bool>("gpuChecked");
    QTest::addColumn<QString>("gpuTip");
    QTest::addColumn<QString>("gpuTipStyle");
    QTest::addColumn<bool>("gpuErr");
    QTest::addColumn<bool>("cpuEnabled");
    QTest::addColumn<bool>("cpuChecked");
    QTest::addColumn<QString>("cpuTip");
    QTest::addColumn<bool>("cpuErr");
    const QString no = QString::fromUtf8("(不支持)");
    // With both devices usable the GPU is recommended and ticked, and the CPU can be added but is
    // not ticked.
    QTest::newRow("gpu and cpu") << true << true << true << true << QString::fromUtf8("(推荐)") << "color: #3c6eff;"
                                 << false << true << false << QString() << false;
    // Without a choice nothing is recommended, so the tip stays empty and the ticked GPU is the
    // whole offer. The CPU shows its note and the button that explains it.
    QTest::newRow("gpu only") << true << false << true << true << QString() << "color: #505050;" << false << false
                              << false << no << true;
    // The mirror case: the CPU is ticked, since it is the one device that can run.
    QTest::newRow("cpu only") << false << true << false << false << no << "color: #999;" << true << true << true
                              << QString() << false;
}

void ShellWindowTest::platformPage()
{
    QFETCH(bool, gpu);
    QFETCH(bool, avx2);
    // The first flag is AVX2, on which the CPU test depends. The graphics card needs setting only
    // when wanted, as init() has cleared the list.
    plat::overrideIsa(avx2, false);
    if (gpu)
        m_desktop->catalog().setGpus({{ComputePlat::OpenCL, QStringLiteral("Test GPU"), 16 * kGiB, quint64(16 * kGiB)}});
    // The start button on the home page appears only for a complete model, and the test goes
    // through that button.
    m_env->setModelFile(kOrionFile, kCatalog.orionSize);
    m_window->homeHandler().goHome();
    QVERIFY(waitForModelCheck());
    QTest::mouseClick(ui->homepage->home_page_start_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::PlatPageIndex));
    // QTEST compares with the column of the given name in the current data row.
    QTEST(ui->platpage->gpu_checkbox->isEnabled(), "gpuEnabled");
    QTEST(ui->platpage->gpu_checkbox->isChecked(), "gpuChecked");
    QTEST(ui->platpage->gpu_tip_label->text(), "gpuTip");
    QTEST(ui->platpage->gpu_tip_label->styleSheet(), "gpuTipStyle");
    QTEST(ui->platpage->gpu_err_btn->isVisible(), "gpuErr");
    QTEST(ui->platpage->cpu_checkbox->isEnabled(), "cpuEnabled");
    QTEST(ui->platpage->cpu_checkbox->isChecked(), "cpuChecked");
    QTEST(ui->platpage->cpu_tip_label->text(), "cpuTip");
    QTEST(ui->platpage->cpu_err_btn->isVisible(), "cpuErr");
    QVERIFY(ui->platpage->plat_page_start_btn->isEnabled());
    QFETCH(bool, cpuEnabled);
    // The device name is greyed together with its check box.
    QCOMPARE(ui->platpage->plat_page_cpu_name->styleSheet(), QLatin1String(cpuEnabled ? "color: #505050;" : "color: #999;"));
    // Each device's check box, tip and button stay together, centred under its picture.
    const struct {
        QWidget *box;
        QLabel *tip;
        QWidget *err, *picture;
    } devices[] = {{ui->platpage->gpu_checkbox, ui->platpage->gpu_tip_label, ui->platpage->gpu_err_btn, ui->platpage->label_27},
                   {ui->platpage->cpu_checkbox, ui->platpage->cpu_tip_label, ui->platpage->cpu_err_btn, ui->platpage->label_30}};
    for (const auto &d : devices) {
        // The rectangle begins with the check box and grows by the tip and the error button where
        // they are visible. Hidden widgets keep an old geometry that would spoil the result.
        QRect group = d.box->geometry();
        for (QWidget *w : {static_cast<QWidget *>(d.tip), d.err})
            if (w->isVisible())
                group |= w->geometry();
        // The three widgets share a parent inside the page, so the rectangle is moved into the
        // page's coordinates before it is compared with the picture.
        group.translate(d.box->parentWidget()->mapTo(ui->platpage, QPoint(0, 0)));
        // A few pixels of difference are allowed, as the text widths depend on the font.
        QVERIFY2(qAbs(group.center().x() - d.picture->geometry().center().x()) <= 4, qPrintable(d.box->objectName()));
        // Measured from the width of the text and not of the label, because a label can be wider
        // than what it shows. The button must not cover the last characters.
        if (d.err->isVisible())
            QVERIFY(d.err->x() >= d.tip->x() + d.tip->fontMetrics().horizontalAdvance(d.tip->text()));
    }
}

void ShellWindowTest::uncheckingBothDisablesStart()
{
    // With a card and AVX2 both boxes are enabled, so both can be unticked by the test.
    m_desktop->catalog().setGpus({{ComputePlat::OpenCL, QStringLiteral("Test GPU"), 16 * kGiB, quint64(16 * kGiB)}});
    m_window->homeHandler().goHome();
    QVERIFY(waitForModelCheck());
    // Called directly, because without a model file the home page has no start button to click.
    m_window->homeHandler().showPlatformPage();
    QVERIFY(ui->platpage->plat_page_start_btn->isEnabled());
    ui->platpage->gpu_checkbox->setChecked(false);
    ui->platpage->cpu_checkbox->setChecked(false);
    QVERIFY(!ui->platpage->plat_page_start_btn->isEnabled());
    // A click on the disabled button must change nothing, so the platform page stays.
    QTest::mouseClick(ui->platpage->plat_page_start_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::PlatPageIndex));
    // One ticked device is enough to start.
    ui->platpage->cpu_checkbox->setChecked(true);
    QVERIFY(ui->platpage->plat_page_start_btn->isEnabled());
    QTest::mouseClick(ui->platpage->plat_page_back_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex));
}

void ShellWindowTest::descriptionPageReturnsWhereItCameFrom()
{
    m_window->homeHandler().showPlatformPage(); // CPU only here: the GPU error button shows
    QVERIFY(ui->platpage->gpu_err_btn->isVisible());
    QTest::mouseClick(ui->platpage->gpu_err_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::InfoPageIndex));
    const QString text = ui->infopage->textBrowser->toPlainText();
    for (const char *heading :
         {"关于GPU-AI测试", "Vulkan", "OpenCL", "CUDA", "关于CPU-AI测试", "AVX2", "AVX512", "关于结果页的速度"})
        QVERIFY2(text.contains(QString::fromUtf8(heading)), heading);
    QTest::mouseClick(ui->infopage->info_page_back_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::PlatPageIndex));
    // The second way in. The back button must return to the page the reader came from, so a fixed
    // target would fail in one of the two halves.
    ui->tab->setCurrentIndex(MainWindowUi::ResultPageIndex);
    QTest::mouseClick(ui->resultpage->desc_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::InfoPageIndex));
    QTest::mouseClick(ui->infopage->info_page_back_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::ResultPageIndex));
}

void ShellWindowTest::checkAnimationFrames()
{
    ui->tab->setCurrentIndex(MainWindowUi::CheckPageIndex);
    ui->checkpage->checktab->setCurrentIndex(0);
    FrameStrip &animation = ui->checkpage->animation();
    // Earlier tests may have left the animation at any of its three frames, so the test counts on
    // from wherever it stands.
    const int first = animation.nextFrame();
    QList<QImage> frames;
    for (int tick = 0; tick < 4; ++tick) {
        // Starting at frame 2, the four ticks give 2, 0, 1 and 2.
        const int f = (first + tick) % 3;
        animation.advance();
        // The two cuts add up to 852 = 2 x 426, which leaves one frame of 426 pixels. Frame 0 is
        // "0 0 0 852", frame 1 "0 426 0 426" and frame 2 "0 852 0 0".
        QCOMPARE(ui->checkpage->checking_animation_label->styleSheet(),
                 QStringLiteral("border-image: url(:/images/content/checkpage/checking-animation.png) 0 %1 0 %2;")
                     .arg(f * 426)
                     .arg(852 - f * 426));
        frames << ui->checkpage->checking_animation_label->grab().toImage();
    }
    // Three different pictures, the fourth tick repeats the first.
    QVERIFY(frames[0] != frames[1]);
    QVERIFY(frames[1] != frames[2]);
    // Four ticks over three frames end where they began, since (first + 3) % 3 equals first.
    QCOMPARE(frames[3], frames[0]);
}

void ShellWindowTest::stopDuringCheckGoesHome()
{
    // Two seconds leave time to press stop while the probe is still running.
    setProbeDelay(2);
    const QString started = m_env->root() + QStringLiteral("/probe-started");
    // A file left over from an earlier probe would make the wait below end before this probe has
    // begun.
    QFile::remove(started);
    qputenv("ZYNTRA_TEST_PROBE_STARTED", QFile::encodeName(started));
    m_env->setModelFile(kOrionFile, kCatalog.orionSize);
    m_desktop->catalog().setGpus({{ComputePlat::OpenCL, QStringLiteral("Test GPU"), 16 * kGiB, quint64(16 * kGiB)}});
    m_window->homeHandler().goHome();
    QVERIFY(waitForModelCheck());
    m_window->homeHandler().showPlatformPage();
    // The GPU is ticked already as the recommended device, so both are tested.
    ui->platpage->cpu_checkbox->setChecked(true);
    QTest::mouseClick(ui->platpage->plat_page_start_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::CheckPageIndex));
    QCOMPARE(ui->checkpage->checktab->currentIndex(), 0);
    // The GPU comes first in the list, although the CPU was ticked last.
    QCOMPARE(m_window->benchHandler().session().deviceTypes(), (QList<DeviceType>{DeviceType::GPU, DeviceType::CPU}));
    QVERIFY(ui->checkpage->animation().isActive());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 60000); // the probe is running now
    QTest::mouseClick(ui->checkpage->stop_checking_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::CheckPageIndex)); // until the probe ends
    // The stop is carried out once the sleeping probe has ended, so the way home takes up to about
    // the two seconds of delay.
    QTRY_COMPARE_WITH_TIMEOUT(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex), 30000);
    QVERIFY(!ui->checkpage->animation().isActive());
    QVERIFY(waitForIdle());
    // Later probes inherit the environment and would go on writing this file.
    qunsetenv("ZYNTRA_TEST_PROBE_STARTED");
}

void ShellWindowTest::notEnoughMemoryView()
{
    // Only the second figure drops to 1 GiB, while the first stays at 32 as in init(). The
    // platform page can still be started, and the shortage comes out in the check.
    m_desktop->catalog().overrideMemory(32 * kGiB, 1 * kGiB);
    m_env->setModelFile(kOrionFile, kCatalog.orionSize);
    m_window->homeHandler().goHome();
    QVERIFY(waitForModelCheck());
    m_window->homeHandler().showPlatformPage();
    // Set up before the click, so that a start which must not happen would be counted.
    QSignalSpy started(&m_window->benchHandler(), &BenchHandler::sig_benchmarkStarted);
    QTest::mouseClick(ui->platpage->plat_page_start_btn, Qt::LeftButton);
    // Index 1 of the inner stack is the view that tells of the shortage, and index 0 the running
    // check.
    QTRY_COMPARE_WITH_TIMEOUT(ui->checkpage->checktab->currentIndex(), 1, 10000);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::CheckPageIndex));
    QVERIFY(ui->checkpage->label_26->isVisible());
    QCOMPARE(ui->checkpage->label_26->text(), QString::fromUtf8("内存不足，无法进行测试"));
    QVERIFY(!ui->checkpage->animation().isActive());
    QCOMPARE(started.count(), 0);
    saveShot(m_window, QStringLiteral("offscreen-check-not-enough-memory"));
    QTest::mouseClick(ui->checkpage->checking_page_back_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex));
}

void ShellWindowTest::benchPageShowsModelAndProgress()
{
    // The installation's runner cannot start: the run starts, the platform fails, and the
    // page flow still ends on the result page with "暂无结果".
    m_env->setModelFile(kQianwenFile, kCatalog.qianwenSize);
    // The runner for the AVX2 platform, which is the one chosen for the CPU here: init() reports
    // AVX2 as present.
    const QString runner = m_env->programDir() + QStringLiteral("/bin/avx2/tokenmill");
    QDir().mkpath(QFileInfo(runner).absolutePath());
    {
        // The inner block closes the file before the run starts it.
        QFile f(runner);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is executable but names an interpreter that does not exist, so the system
        // refuses to start it.
        f.write("#!/nonexistent/sh\n");
    }
    QVERIFY(::chmod(QFile::encodeName(runner).constData(), 0755) == 0);
    BenchHandler &bench = m_window->benchHandler();
    QSignalSpy finished(&bench, &BenchHandler::sig_benchmarkFinished);
    // Called past the platform and check pages. The name and the animation are set before it
    // returns, so they can be compared at once.
    bench.start(LlmModel::QianWen, {DeviceType::CPU});
    QCOMPARE(ui->benchpage->bench_page_modename_label->text(), QString::fromUtf8("通义千问大模型"));
    QCOMPARE(bench.movie().fileName(), QStringLiteral(":/images/content/benchpage/nqw.gif"));
    QCOMPARE(bench.movie().scaledSize(), ui->benchpage->bench_page_ani_label->size());
    QVERIFY(bench.movie().isValid());
    QVERIFY(bench.movie().frameCount() > 1);
    // Exactly one end of the run is expected, also when its platform has failed.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::ResultPageIndex));
    QVERIFY(ui->resultpage->result_page_no_score_label->isVisible());
    // Only the beginning is compared, because the system's reason follows it.
    // runnerThatCannotStartStopsAtOnce() checks the whole line.
    QVERIFY(ui->resultpage->cpu_score_widget->label("err_label")->text().startsWith(QString::fromUtf8("测试异常中断")));

    // The slot is called by name through the meta-object system, which makes it possible to test
    // the display without a real run.
    QMetaObject::invokeMethod(&bench, "onProgressChanged", Q_ARG(int, 36));
    QCOMPARE(ui->benchpage->progress_label->text(), QStringLiteral("36%"));
    QCOMPARE(ui->benchpage->progressBar->value(), 36);

    // A second run on the same handler with the other model: name and animation must both change
    // and not stay from the first run.
    bench.start(LlmModel::OrionStar, {DeviceType::CPU});
    QCOMPARE(ui->benchpage->bench_page_modename_label->text(), QString::fromUtf8("猎户星空大模型"));
    QCOMPARE(bench.movie().fileName(), QStringLiteral(":/images/content/benchpage/nos.gif"));
    QVERIFY(bench.movie().frameCount() > 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
    // Later tests must not find this broken runner in the program folder.
    QFile::remove(runner);
}

// clang-format off
void ShellWindowTest::runnerThatCannotStartStopsAtOnce_data()
{
    QTest::addColumn<QByteArray>("body"); // of the installed, executable runner file
    QTest::addColumn<QString>("text");    // the card's error line, whole
    // The script's interpreter is missing, which the system reports with the same words as a
    // missing file.
    QTest::newRow("interpreter missing") << QByteArray("#!/nonexistent/sh\n")
                                         << QString::fromUtf8("测试异常中断：execvp: No such file or directory");
    // An empty file that may be executed: it exists, but it is in no format the system can run.
    QTest::newRow("not a program")       << QByteArray()
                                         << QString::fromUtf8("测试异常中断：execvp: Exec format error");
    // This one does start, prints what the dynamic loader prints and exits with 127. The card must
    // pick the library's name out of the long message.
    QTest::newRow("loader names a library")
        << QByteArray("#!/bin/sh\necho \"$0: error while loading shared libraries: libcublas.so.13: cannot open shared "
                      "object file: No such file or directory\" >&2\nexit 127\n")
        << QString::fromUtf8("运行库缺失：libcublas.so.13");
}
// clang-format on

// One failed start is enough: the card names the system's reason, and the other
// questions are not tried with the same program.
void ShellWindowTest::runnerThatCannotStartStopsAtOnce()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    m_env->setModelFile(kQianwenFile, kCatalog.qianwenSize);
    // The real question set, so that there are questions to start the runner for.
    const QString questionFile = m_env->programDir() + QStringLiteral("/assets/questions.dat");
    // Copied once and then kept for the following rows, since QFile::copy does not overwrite an
    // existing file.
    if (!QFile::exists(questionFile))
        QVERIFY(QFile::copy(QStringLiteral(ZYNTRA_STAGE_DIR "/assets/questions.dat"), questionFile));
    const QString dir = m_env->programDir() + QStringLiteral("/bin/avx2");
    QDir().mkpath(dir);
    const QString runner = dir + QStringLiteral("/tokenmill");
    // Begins with a new file, so neither contents nor permissions of an earlier runner remain.
    QFile::remove(runner);
    {
        QFile f(runner);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(body);
        f.close();
        // The permission is set after the file has been closed, and the runner is ready only then.
        QVERIFY(::chmod(QFile::encodeName(runner).constData(), 0755) == 0);
    }
    BenchHandler &bench = m_window->benchHandler();
    QSignalSpy finished(&bench, &BenchHandler::sig_benchmarkFinished);
    // Counts the questions for which the session tried the runner.
    QSignalSpy questions(&m_desktop->session(), &BenchSession::sig_questionStarted);
    bench.start(LlmModel::QianWen, {DeviceType::CPU});
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    // The question set holds more than one, so a count of 1 shows that the run ended after the
    // first failed start.
    QCOMPARE(questions.count(), 1);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::ResultPageIndex));
    QLabel *err = ui->resultpage->cpu_score_widget->label("err_label");
    QVERIFY(err->isVisible());
    // A line too long for the card is shortened there and kept whole in the tip. Without a tip,
    // the label itself holds the whole text.
    const QString whole = err->toolTip().isEmpty() ? err->text() : err->toolTip();
    QCOMPARE(whole, text);
    saveShot(m_window, QStringLiteral("runner-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    QFile::remove(runner);
}

void ShellWindowTest::resultPageStates_data()
{
    QTest::addColumn<BenchSummary>("summary");
    QTest::addColumn<QStringList>("gpuVisible");
    QTest::addColumn<QStringList>("cpuVisible");
    QTest::addColumn<QString>("gpuName");
    QTest::addColumn<QString>("gpuMessage"); // text of the visible message label
    QTest::addColumn<QString>("cpuMessage");

    // What the rows share: model, device names and 12 GiB of graphics memory, but neither a score
    // nor a chosen device. Each row copies a summary and changes what it is about.
    BenchSummary base;
    base.model = LlmModel::QianWen;
    base.cpuName = QStringLiteral("Test CPU (32GB)");
    base.gpuName = QStringLiteral("Test GPU");
    base.gpuMemory = 12 * kGiB;
    DeviceResult gpuScored;
    gpuScored.platform = int(ComputePlat::OpenCL);
    gpuScored.devicename = QStringLiteral("Test GPU");
    gpuScored.totalmem = 12 * kGiB;
    gpuScored.started = true;
    gpuScored.score = 2222;
    gpuScored.speed = 40;
    // The labels that are visible for a device with a score. The list below is for a device that
    // was not chosen.
    const QStringList scored{"score_label", "plat_label", "speed_label"};
    const QStringList notRun{"no_result_label", "notrun_label"};

    // The CPU is not among the chosen devices, so its card says "not selected or not supported"
    // and not that something failed.
    BenchSummary gpuOnly = base;
    gpuOnly.score = 2222;
    gpuOnly.bestDeviceType = DeviceType::GPU;
    gpuOnly.deviceTypes = {DeviceType::GPU};
    gpuOnly.deviceResults.insert(DeviceType::GPU, gpuScored);
    QTest::newRow("gpu only") << gpuOnly << scored << notRun << "Test GPU (12GB)"
                              << QString::fromUtf8("综合速度 40 t/s") << QString::fromUtf8("未选择或不支持此测试");

    // Both devices were chosen but have no result. The page reads this as a start refused for lack
    // of memory, with its own wording for graphics memory and main memory.
    BenchSummary never = base;
    never.deviceTypes = {DeviceType::GPU, DeviceType::CPU};
    QTest::newRow("never started") << never << QStringList{"no_result_label", "warning_label"}
                                   << QStringList{"no_result_label", "warning_label"} << "Test GPU (12GB)"
                                   << QString::fromUtf8("显存不足") << QString::fromUtf8("内存不足");

    // A result that is marked as started but has no score and no reason means an aborted test. The
    // GPU still has no result and keeps its memory warning.
    BenchSummary aborted = never;
    DeviceResult started;
    started.started = true;
    aborted.deviceResults.insert(DeviceType::CPU, started);
    QTest::newRow("cpu aborted") << aborted << QStringList{"no_result_label", "warning_label"}
                                 << QStringList{"no_result_label", "err_label"} << "Test GPU (12GB)"
                                 << QString::fromUtf8("显存不足") << QString::fromUtf8("测试异常中断");

    // A GPU run whose memory the runner did not report: the name alone.
    BenchSummary gpuNoMemory = gpuOnly;
    // Compare the row "gpu without memory": there no GPU test ran, and the missing memory reads as
    // not supported. Here a result exists, so the name stands alone.
    gpuNoMemory.deviceResults[DeviceType::GPU].totalmem = 0;
    QTest::newRow("gpu memory not reported") << gpuNoMemory << scored << notRun << "Test GPU"
                                             << QString::fromUtf8("综合速度 40 t/s") << QString::fromUtf8("未选择或不支持此测试");

    BenchSummary cpuAvx2 = base;
    cpuAvx2.score = 1234;
    cpuAvx2.deviceTypes = {DeviceType::CPU};
    DeviceResult cpu;
    cpu.platform = int(ComputePlat::AVX2);
    cpu.started = true;
    cpu.score = 1234;
    cpu.speed = 7;
    cpu.phases.n_questions = 10;
    // The figures have more digits than the page shows: 41.24 becomes 41.2, 205.3 becomes 205 and
    // 180.4 becomes 180 in the phase line checked by resultPageStates().
    cpu.phases.gen_tps = 41.24;
    cpu.phases.prompt_tps = 205.3;
    cpu.phases.ttft_ms = 180.4;
    cpuAvx2.deviceResults.insert(DeviceType::CPU, cpu);
    QTest::newRow("cpu avx2") << cpuAvx2 << notRun << scored << "Test GPU (12GB)"
                              << QString::fromUtf8("未选择或不支持此测试") << QString::fromUtf8("综合速度 7 t/s");

    // A GPU platform whose layers stayed on the CPU: the card gives the reason, not a score.
    BenchSummary gpuNotUsed = cpuAvx2;
    gpuNotUsed.deviceTypes = {DeviceType::GPU, DeviceType::CPU};
    // Copied from the scored result so that the platform and memory stay filled in. Score and
    // speed are set back, and the reason decides what the card says.
    DeviceResult notUsed = gpuScored;
    notUsed.score = 0;
    notUsed.speed = 0;
    notUsed.failReason = QString::fromLatin1(kFailGpuNotUsed);
    gpuNotUsed.deviceResults.insert(DeviceType::GPU, notUsed);
    QTest::newRow("gpu not used") << gpuNotUsed << QStringList{"no_result_label", "err_label"} << scored
                                  << "Test GPU (12GB)" << QString::fromUtf8("显卡未参与计算")
                                  << QString::fromUtf8("综合速度 7 t/s");

    // No name at all reads as an unrecognised card, while the next row has a name but no memory
    // and reads as not supported.
    BenchSummary unrecognised = cpuAvx2;
    unrecognised.gpuName.clear();
    unrecognised.gpuMemory = 0;
    QTest::newRow("unrecognised gpu") << unrecognised << notRun << scored << QString::fromUtf8("未识别")
                                      << QString::fromUtf8("未选择或不支持此测试")
                                      << QString::fromUtf8("综合速度 7 t/s");

    BenchSummary noMemory = cpuAvx2;
    noMemory.gpuMemory = 0;
    QTest::newRow("gpu without memory") << noMemory << notRun << scored << QString::fromUtf8("Test GPU (不支持)")
                                        << QString::fromUtf8("未选择或不支持此测试")
                                        << QString::fromUtf8("综合速度 7 t/s");
}

void ShellWindowTest::resultPageStates()
{
    QFETCH(BenchSummary, summary);
    QFETCH(QStringList, gpuVisible);
    QFETCH(QStringList, cpuVisible);
    QFETCH(QString, gpuName);
    QFETCH(QString, gpuMessage);
    QFETCH(QString, cpuMessage);
    m_window->resultHandler().showResult(summary);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::ResultPageIndex));
    // The full list of labels is checked in both directions, so a label left visible by the
    // previous row fails as well as a missing one.
    const QStringList all{"no_result_label", "notrun_label", "score_label",  "plat_label",
                          "speed_label",     "err_label",    "warning_label"};
    struct Side {
        ScoreWidget *w;
        QStringList visible;
        QString message;
    };
    for (const Side &side :
         {Side{ui->resultpage->gpu_score_widget, gpuVisible, gpuMessage}, Side{ui->resultpage->cpu_score_widget, cpuVisible, cpuMessage}}) {
        for (const QString &name : all)
            QVERIFY2(side.w->label(name.toLatin1().constData())->isVisible() == side.visible.contains(name),
                     qPrintable(side.w->objectName() + QLatin1Char(' ') + name));
        QString message;
        // In each row exactly one of these four is visible on a card, so the loop finds the one
        // message to compare.
        for (const char *name : {"notrun_label", "speed_label", "warning_label", "err_label"})
            if (side.w->label(name)->isVisible())
                message = side.w->label(name)->text();
        QCOMPARE(message, side.message);
    }
    // Only the end is compared, as the label may have other text before the name. The CPU label
    // must match as a whole.
    QVERIFY(ui->resultpage->gpu_score_widget->label("device_label")->text().endsWith(gpuName));
    QCOMPARE(ui->resultpage->cpu_score_widget->label("device_label")->text(), summary.cpuName);
    QCOMPARE(ui->resultpage->gpu_score_widget->label("gpu_label")->isVisible(), true);
    QCOMPARE(ui->resultpage->gpu_score_widget->label("cpu_label")->isVisible(), false);
    QCOMPARE(ui->resultpage->cpu_score_widget->label("cpu_label")->isVisible(), true);
    QCOMPARE(ui->resultpage->result_page_model_text->text(), QString::fromUtf8("本次测试采用通义千问大模型 7B"));

    // A score of 0 means that there is no overall result, and the page shows its "no score" label
    // in place of the number.
    const bool overall = summary.score != 0;
    QCOMPARE(ui->resultpage->score_label->isVisible(), overall);
    QCOMPARE(ui->resultpage->result_page_no_score_label->isVisible(), !overall);
    if (overall) {
        QCOMPARE(ui->resultpage->score_label->text(), QString::number(summary.score));
        QCOMPARE(ui->resultpage->result_page_device_type_label->text(),
                 summary.bestDeviceType == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU"));
    }
    // A summary without phase figures (read back from the database) shows no phase line.
    if (QByteArray(QTest::currentDataTag()) == "gpu only")
        QCOMPARE(ui->resultpage->gpu_phase_label->text(), QString());
    // This row alone carries phase figures, so the phase line and the painting of the card are
    // checked here.
    if (QByteArray(QTest::currentDataTag()) == "cpu avx2") {
        QCOMPARE(ui->resultpage->cpu_score_widget->label("plat_label")->text(), QStringLiteral("(AVX2)"));
        QCOMPARE(ui->resultpage->cpu_score_widget->label("score_label")->text(), QStringLiteral("1234"));
        QCOMPARE(ui->resultpage->cpu_phase_label->text(), QString::fromUtf8("生成 41.2 t/s · 提示 205 t/s · 首字 180 ms"));
        QVERIFY(ui->resultpage->cpu_phase_label->isVisible());
        QCOMPARE(ui->resultpage->gpu_phase_label->text(), QString());
        // The score is really painted in the accent blue.
        QVERIFY(accentPixels(ui->resultpage->cpu_score_widget->grab().toImage()) > 50);
        // The card's rounded corners show the page, not a white square behind the card.
        const QImage page = ui->resultpage->grab().toImage();
        // One pixel inside the card's corner, compared with the point 3 pixels further up and
        // left, which lies on the page. With rounded corners both show the page's background.
        const QPoint corner = ui->resultpage->cpu_score_widget->mapTo(ui->resultpage, QPoint(1, 1));
        const QColor inside = page.pixelColor(corner);
        const QColor outside = page.pixelColor(corner - QPoint(3, 3));
        QVERIFY2(qAbs(inside.red() - outside.red()) <= 2 && qAbs(inside.green() - outside.green()) <= 2,
                 qPrintable(inside.name() + QLatin1Char(' ') + outside.name()));
    }
}

// clang-format off
void ShellWindowTest::startFailuresOnTheCard_data()
{
    QTest::addColumn<QList<int>>("failed");      // platforms passed over, in order, all for want of libcuda.so.1
    QTest::addColumn<int>("platform");           // the one the card shows
    QTest::addColumn<bool>("scored");            // it ran and scored; else it too could not start
    QTest::addColumn<QString>("computedBy");     // a GPU platform's run on the CPU
    QTest::addColumn<QString>("note");           // above the device name; empty: hidden
    QTest::addColumn<QString>("error");          // the error line; empty: hidden
    QTest::addColumn<QString>("noteEn");
    QTest::addColumn<QString>("errorEn");
    const int cuda13 = int(ComputePlat::CUDA13), vulkan = int(ComputePlat::Vulkan);
    // The card shows the platform that worked and adds a note about the one passed over before it.
    QTest::newRow("CUDA could not start, Vulkan scored")
        << QList<int>{cuda13} << vulkan << true << QString()
        << QString::fromUtf8("CUDA13 未能启动：缺少 libcuda.so.1") << QString()
        << "CUDA13 could not start: libcuda.so.1 missing" << QString();
    // CUDA13 is both passed over and the platform shown. Its failure then stands in the error
    // line, and the note stays hidden so that the reason is not told twice.
    QTest::newRow("no GPU platform could start")
        << QList<int>{cuda13} << cuda13 << false << QString()
        << QString() << QString::fromUtf8("CUDA 运行库缺失：libcuda.so.1")
        << QString() << "CUDA driver library not found: libcuda.so.1";
    // Nothing failed to start here. The note names the processor that did the work, and the error
    // line says why there is no GPU score.
    QTest::newRow("GPU platform computed on the CPU")
        << QList<int>{} << vulkan << false << "CPU (AMD EPYC 7B13)"
        << QString::fromUtf8("由 CPU (AMD EPYC 7B13) 计算") << QString::fromUtf8("显卡未参与计算")
        << "Computed by CPU (AMD EPYC 7B13)" << "The GPU did not take part in the computation";
}
// clang-format on

// The card names the platforms passed over and why, and the device that computed.
void ShellWindowTest::startFailuresOnTheCard()
{
    QFETCH(QList<int>, failed);
    QFETCH(int, platform);
    QFETCH(bool, scored);
    QFETCH(QString, computedBy);
    QFETCH(QString, note);
    QFETCH(QString, error);
    QFETCH(QString, noteEn);
    QFETCH(QString, errorEn);
    // One line as the dynamic loader writes it. The card must shorten it to the library's name and
    // keep the full line within reach in the tip.
    const QString loader = QStringLiteral("bin/cuda13/tokenmill: error while loading shared libraries: libcuda.so.1: "
                                          "cannot open shared object file: No such file or directory");
    BenchSummary s;
    s.model = LlmModel::QianWen;
    s.cpuName = QStringLiteral("AMD EPYC 7B13 (32GB)");
    s.gpuName = QStringLiteral("NVIDIA GeForce RTX 4090");
    s.gpuMemory = 24 * kGiB;
    s.deviceTypes = {DeviceType::GPU};
    s.bestDeviceType = DeviceType::GPU;
    DeviceResult gpu;
    gpu.platform = platform;
    gpu.devicename = s.gpuName;
    gpu.totalmem = s.gpuMemory;
    gpu.started = true;
    for (int p : failed)
        gpu.startFailures.append(PlatformStartFailure{p, loader});
    // The three branches match the three rows: a score, a run computed on another device, or a
    // platform that did not start.
    if (scored) {
        gpu.score = s.score = 2222;
        gpu.speed = 40;
    } else if (!computedBy.isEmpty()) {
        gpu.failReason = QString::fromLatin1(kFailGpuNotUsed);
        gpu.computedBy = computedBy;
    } else {
        gpu.failReason = QString::fromLatin1(kFailRunnerStart);
        gpu.failDetail = loader;
    }
    s.deviceResults.insert(DeviceType::GPU, gpu);

    ScoreWidget *card = ui->resultpage->gpu_score_widget;
    // Shows the summary again on each call, because the texts are put together in the language
    // that is active at that moment. The same check therefore serves for Chinese and, with the
    // translator installed, for English.
    const auto check = [&](const QString &noteText, const QString &errorText) {
        m_window->resultHandler().showResult(s);
        QLabel *noteLabel = card->label("note_label");
        QLabel *errLabel = card->label("err_label");
        QCOMPARE(noteLabel->isVisible(), !noteText.isEmpty());
        if (!noteText.isEmpty()) {
            QCOMPARE(noteLabel->text(), noteText); // whole on the card
            QVERIFY2(noteLabel->toolTip().startsWith(noteText), qPrintable(noteLabel->toolTip()));
            if (!failed.isEmpty())
                QVERIFY(noteLabel->toolTip().contains(loader)); // the system's own words behind it
        }
        QCOMPARE(errLabel->isVisible(), !errorText.isEmpty());
        // The error line may be shortened on the card, in which case the whole text is in the tip.
        if (!errorText.isEmpty())
            QCOMPARE(errLabel->toolTip().isEmpty() ? errLabel->text() : errLabel->toolTip(), errorText);
        QCOMPARE(card->label("score_label")->isVisible(), scored);
        // The scored platform stands on the card in brackets, and it is the one that ran and not
        // the one passed over.
        if (scored)
            QCOMPARE(card->label("plat_label")->text(), "(" + platformName(platform) + ")");
    };
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    check(note, error);
    saveShot(ui->resultpage, QStringLiteral("card-") + tag + QStringLiteral("-cn"));

    QVERIFY(QFile::copy(QStringLiteral(ZYNTRA_STAGE_DIR "/assets/benchmark_en_US.qm"),
                        m_desktop->settings().assetsDir + QStringLiteral("benchmark_en_US.qm")));
    QTranslator translator;
    QVERIFY(StartupOptions::parse({"zyntradesk", "--lang-en"}).apply(translator, m_desktop->settings().assetsDir));
    // Removed as soon as it has been loaded, because the next row copies it again and QFile::copy
    // fails when the target exists.
    QFile::remove(m_desktop->settings().assetsDir + QStringLiteral("benchmark_en_US.qm"));
    check(noteEn, errorEn);
    saveShot(ui->resultpage, QStringLiteral("card-") + tag + QStringLiteral("-en"));
    // The translator is installed for the whole application and would otherwise still be in use
    // for the rest of this function's cleanup.
    QCoreApplication::removeTranslator(&translator);
}

void ShellWindowTest::zeroScoreAfterScoreHidesOverall()
{
    BenchSummary s;
    s.model = LlmModel::OrionStar;
    s.score = 900;
    m_window->resultHandler().showResult(s);
    QVERIFY(ui->resultpage->score_label->isVisible());
    QVERIFY(ui->resultpage->result_page_device_type_label->isVisible());
    QCOMPARE(ui->resultpage->result_page_model_text->text(), QString::fromUtf8("本次测试采用猎户星空大模型 14B"));
    // The same page after a run without a score: the number and the device of the previous run
    // must both go and not merely show 0.
    s.score = 0;
    m_window->resultHandler().showResult(s);
    QVERIFY(!ui->resultpage->score_label->isVisible());
    QVERIFY(!ui->resultpage->result_page_device_type_label->isVisible());
    QVERIFY(ui->resultpage->result_page_no_score_label->isVisible());
    // A different score from the first one, so an old text that was just made visible again would
    // be noticed.
    s.score = 901;
    m_window->resultHandler().showResult(s);
    QVERIFY(ui->resultpage->score_label->isVisible());
    QCOMPARE(ui->resultpage->score_label->text(), QStringLiteral("901"));
}

// One run, stored the way a finished run is stored: the page right after the run and the
// page a new start opens on it show the same figures; only the heading says "stored".
void ShellWindowTest::startupResultMatchesTheFinishedRun()
{
    BenchSummary s = scoredCpuRun();
    const DeviceResult r = s.deviceResults.value(DeviceType::CPU);
    // The document stored beside the run carries the phase figures. The new window has to rebuild
    // its phase line from it.
    const QJsonObject document{
        {QStringLiteral("scores"),
         QJsonArray{QJsonObject{{QStringLiteral("devicetype"), int(DeviceType::CPU)},
                                {QStringLiteral("phases"), phasesToJson(r.phases)}}}}};
    storeFinishedRun(m_desktop->database(), s, document);

    // The five texts that must survive storing, in a fixed order. Index 3 is the phase line, which
    // is looked at separately below.
    const auto figures = [](MainWindowUi *form) {
        ResultPage *page = form->resultpage;
        return QStringList{page->score_label->text(), page->cpu_score_widget->label("score_label")->text(),
                           page->cpu_score_widget->label("speed_label")->text(), page->cpu_phase_label->text(),
                           page->result_page_advice_label->text()};
    };
    m_window->resultHandler().showResult(s, ResultHandler::FinishedRun);
    const QStringList afterRun = figures(ui);
    QVERIFY2(afterRun.at(3).contains(QString::fromUtf8("选择题正确 6/8")), qPrintable(afterRun.at(3)));
    QVERIFY2(afterRun.at(3).contains(QString::fromUtf8("生成 17.3 t/s")), qPrintable(afterRun.at(3)));
    QVERIFY(!ui->resultpage->result_page_time_label->text().contains(QString::fromUtf8("已保存")));
    saveShot(m_window, QStringLiteral("result-after-run"));

    IPCManager receiver;
    // A second window on the same database plays the next start. It has its own receiver, so the
    // endpoint of the shared window is not disturbed.
    MainWindow next(m_desktop->catalog(), receiver, m_desktop->session(), m_desktop->database());
    next.initialize();
    next.show();
    // A stored run makes the window open on the result page. Without one it opens on the home
    // page, as startsOnHomeWithoutHistory() shows.
    QCOMPARE(next.ui()->tab->currentIndex(), int(MainWindowUi::ResultPageIndex));
    QCOMPARE(figures(next.ui()), afterRun);
    QVERIFY(next.ui()->resultpage->result_page_time_label->text().startsWith(QString::fromUtf8("已保存的结果 · 测试于 ")));
    QVERIFY(next.ui()->resultpage->score_detail_btn->isVisible());
    saveShot(&next, QStringLiteral("result-startup"));

    // Sharing: the same figures as text and as a Markdown table, and the cards as a
    // picture at twice their size.
    // The window the program builds knows its version.
    ResultHandler &result = m_window->resultHandler();
    m_window->resultHandler().showResult(s, ResultHandler::StoredRun);
    const QString text = result.shareText(false);
    // Each part must appear in the plain text with the same rounding as on the page, together with
    // the time of the run and the program's version.
    for (const QString &part : {QStringLiteral("7345"), QStringLiteral("Test CPU"), QStringLiteral("AVX2"),
                                QStringLiteral("17.3 t/s"), QStringLiteral("291 t/s"), QStringLiteral("143 ms"),
                                QStringLiteral("6/8"), QString::fromUtf8("通义千问大模型"),
                                resultformat::dateTime(s.endtime), m_desktop->settings().versionText()})
        QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" not in ") + text));
    const QString markdown = result.shareText(true);
    QVERIFY2(markdown.contains(QStringLiteral("|---|")) && markdown.contains(QStringLiteral("| 7345 |")), qPrintable(markdown));
    // The menu entry must put the very text on the clipboard that shareText() returns.
    ui->resultpage->copy_markdown_action->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), markdown);
    QTemporaryDir shareDir;
    const QString card = shareDir.filePath(QStringLiteral("card.png"));
    QVERIFY(result.saveCardImage(card));
    QCOMPARE(QImage(card).size(), ResultPage::cardRect().size() * 2);
    // The folder "missing" does not exist: saving reports failure, and the listing after it shows
    // that nothing was left behind.
    QVERIFY(!result.saveCardImage(shareDir.filePath(QStringLiteral("missing/card.png"))));
    QCOMPARE(QDir(shareDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("card.png")});
    ui->resultpage->share_btn->click();
    QTRY_VERIFY(ui->resultpage->share_menu->isVisible());
        {
        // The open menu is a window of its own: draw it onto the page's picture.
        QImage shot = m_window->grab().toImage();
        QPainter p(&shot);
        QMenu *menu = ui->resultpage->share_menu;
        // The menu's position is given in screen coordinates and is converted to the window's
        // before drawing.
        p.drawImage(m_window->mapFromGlobal(menu->pos()), menu->grab().toImage());
        // Painting has to be finished before the picture is saved.
        p.end();
        if (!qgetenv("ZYNTRA_SCREENSHOT_DIR").isEmpty())
            shot.save(QString::fromLocal8Bit(qgetenv("ZYNTRA_SCREENSHOT_DIR")) + QStringLiteral("/result-share-menu.png"));
    }
    ui->resultpage->share_menu->hide();

    // What makes the score: each term with its share; the shares add up to the whole.
    ScoreDialog dialog(next.resultHandler().shown(), &next);
    const QString terms = dialog.body()->text();
    for (const char *part : {"选择题：速度 × 正确率", "问答题：速度 × 质量", "加载", "选择题正确 6/8", "1.2 t/s × 6/8"})
        QVERIFY2(terms.contains(QString::fromUtf8(part)), part);
    // Computed from the original run, while the dialog above got the run that was read back by the
    // second window.
    const ScoreTerms t = scoreTerms(r);
    // The expected total is worked out by hand: 0.9 x 0.8 = 0.72 and 0.5 x 0.2 = 0.10, together
    // 0.82, times 8000 is 6560, plus 98461 gives 105021. The small tolerance allows for
    // floating-point rounding.
    QVERIFY(std::abs(t.total() - (0.9 * 0.8 + 0.5 * 0.2) * 8000 - 98461) < 1e-6);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    saveShot(&dialog, QStringLiteral("score-dialog"));
}

void ShellWindowTest::historyFromResultPageAndMenu()
{
    // Two scored CPU runs: 12 t/s, then 24 t/s of generation on 32 GiB.
    for (int run = 0; run < 2; ++run) {
        BenchSummary s;
        s.model = LlmModel::QianWen;
        s.score = 5000 + run * 1000;
        // The runs end exactly one day apart, so their order by time is clear.
        s.endtime = 1766000000 + run * 86400;
        s.cpuName = QStringLiteral("Test CPU");
        s.totalMemory = 32 * kGiB;
        s.deviceTypes = {DeviceType::CPU};
        DeviceResult r;
        r.started = true;
        r.platform = int(ComputePlat::AVX2);
        r.score = s.score;
        // Tokens over milliseconds: 1200 in 100000 ms are 12 t/s in the first run, 2400 in the
        // same time are 24 t/s in the second.
        r.sum_n_eval = 1200 * (run + 1);
        r.sum_t_eval_ms = 100000;
        // 4000 prompt tokens in 20000 ms are 200 t/s in both runs.
        r.sum_n_p_eval = 4000;
        r.sum_t_p_eval_ms = 20000;
        r.totalmem = 32 * kGiB;
        s.deviceResults.insert(DeviceType::CPU, r);
        storeFinishedRun(m_desktop->database(), s, QJsonObject());
        m_window->resultHandler().showResult(s);
    }
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::ResultPageIndex));
    // The advice belongs to the run shown last, the one with 24 t/s.
    QVERIFY(ui->resultpage->result_page_advice_label->text().startsWith(QString::fromUtf8("CPU 可运行：7B Q4_K_M 约 22 t/s（估计） 流畅对话")));
    QVERIFY(!ui->resultpage->result_page_advice_label->toolTip().isEmpty());
    saveShot(m_window, QStringLiteral("offscreen-result-advice"));

    QTest::mouseClick(ui->resultpage->history_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HistoryPageIndex));
    HistoryPage *page = m_window->historyPage();
    // Counts on a database without other runs, which is why the order of the test slots matters.
    QCOMPARE(page->model()->rowCount(), 2);
    QCOMPARE(page->detail()->currentIndex(), int(HistoryPage::TrendDetail));
    saveShot(m_window, QStringLiteral("offscreen-history"));
    // Two selected rows switch the detail area from the trend to the comparison.
    page->selectRows({0, 1});
    QCOMPARE(page->detail()->currentIndex(), int(HistoryPage::ComparisonDetail));
    saveShot(m_window, QStringLiteral("offscreen-history-comparison"));
    // The chosen run opens on the result page.
    page->selectRows({1});
    QTest::mouseClick(page->openButton(), Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::ResultPageIndex));
    QCOMPARE(ui->resultpage->score_label->text(), QStringLiteral("5000"));

    // From the home page through the system menu, and back to where it came from.
    m_window->homeHandler().goHome();
    QVERIFY(waitForModelCheck());
    // The menu call further down does not return while the menu is open, so the click has to be
    // scheduled beforehand. The timer fires while the menu is waiting, picks its first entry and
    // closes it.
    QTimer::singleShot(200, [] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
            menu->actions().first()->trigger(), menu->close();
    });
    m_window->onMenuBtnClicked();
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HistoryPageIndex));
    // The history was opened from the home page this time, so back must lead there and not to the
    // result page as before.
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("history_back_btn")), Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HomePageIndex));
    // Leaves the shared database empty for the tests that follow.
    for (const HistoryEntry &e : HistoryStore(m_desktop->database()).page(0, 10))
        HistoryStore(m_desktop->database()).remove(e.id);
}

// A data folder on a real small file system, full or read-only: the finished run is not
// stored, the window says so over the result page and where the run waits, and the next
// start stores it.
void ShellWindowTest::runNotStoredShowsANotice_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("english");
    QTest::newRow("full") << false << false;
    QTest::newRow("read-only, English") << true << true;
}

void ShellWindowTest::runNotStoredShowsANotice()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, english);
    QTemporaryDir scratch;
    const QString dataDir = scratch.filePath(QStringLiteral("data"));
    // The spare folder lies outside the small file system, so the run can be kept there when the
    // data folder refuses it.
    const QString spareDir = scratch.filePath(QStringLiteral("cache"));
    const QString file = dataDir + QStringLiteral("/memcache.dat");
    SmallFolder folder(dataDir);
    // Not every machine allows a test to mount a file system. The reason is given with the skip.
    if (!folder.mounted())
        QSKIP(qPrintable(folder.whyNot()));
    DatabaseHandler &db = m_desktop->database();
    db.open(file, spareDir);
    QVERIFY(db.isOpen());
    if (readOnly) {
        db.open(QString());  // a file open for writing holds the mount read-write
        QVERIFY(folder.setReadOnly(true));
        db.open(file, spareDir);
    } else {
        // Takes up the free space after the database has been opened, so that opening works and
        // the later write is what fails.
        QVERIFY(folder.fill(4096));
    }
    QTranslator translator;
    const QString qm = m_desktop->settings().assetsDir + QStringLiteral("benchmark_en_US.qm");
    // Remembers whether the file was put there by this test, so that a translation that was there
    // before is not deleted at the end.
    const bool ownQm = english && !QFileInfo::exists(qm);
    if (ownQm)
        QVERIFY(QFile::copy(QStringLiteral(ZYNTRA_STAGE_DIR "/assets/benchmark_en_US.qm"), qm));
    if (english)
        QVERIFY(StartupOptions::parse({"zyntradesk", "--lang-en"}).apply(translator, m_desktop->settings().assetsDir));

    BenchSummary s;
    s.model = LlmModel::QianWen;
    s.score = 4321;
    s.endtime = 1766000000;
    s.deviceTypes = {DeviceType::CPU};
    DeviceResult r;
    r.started = true;
    r.platform = int(ComputePlat::AVX2);
    r.score = s.score;
    s.deviceResults.insert(DeviceType::CPU, r);
    m_window->resultHandler().showResult(s);
    // As the session hands a finished run on; the notice comes once the writing thread
    // has given up on the run.
    QSignalSpy handled(&m_desktop->handoff(), &ResultHandoff::sig_runHandled);
    m_desktop->handoff().storeHistory(s, QJsonObject());
    m_desktop->handoff().reportResults(QJsonObject{{"score", s.score}});
    QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 20000);
    // The first argument of the signal says whether the run was stored.
    QCOMPARE(handled.at(0).at(0).toBool(), false);
    // Taken off only now, because the notice is worded while the run is being handled and has to
    // be made in the row's language.
    if (english)
        QCoreApplication::removeTranslator(&translator);
    if (ownQm)
        QFile::remove(qm);

    QLabel *notice = m_window->runNotStoredNotice();
    QVERIFY(notice);
    QTRY_VERIFY(notice->isVisible());
    const QString text = notice->text();
    QVERIFY2(text.startsWith(english ? QStringLiteral("This result could not be saved in the local database")
                                     : QString::fromUtf8("本次结果未能保存到本地数据库")),
             qPrintable(text));
    // The notice has to name the file in which the run waits, so that the user can find it.
    QVERIFY2(text.contains(QStringLiteral("/pending-")), qPrintable(text));
    saveShot(m_window, QStringLiteral("offscreen-run-not-stored-%1").arg(english ? "en" : "cn"));
    // The run must not appear in the history while it is reported as not stored.
    QCOMPARE(HistoryStore(db).count(), 0);

    // The next start, with room again, stores the kept run; the next run hides the notice.
    db.open(QString());
    QVERIFY(readOnly ? folder.setReadOnly(false) : folder.drain());
    db.open(file, spareDir);
    // One run was kept, so exactly one is stored, and the history then has a single entry.
    QCOMPARE(storePendingRuns(db), 1);
    QCOMPARE(HistoryStore(db).count(), 1);
    // Sent by hand in place of a real run: the notice listens for the start of the next benchmark.
    emit m_desktop->session().sig_benchmarkStarted();
    QVERIFY(!notice->isVisible());
    db.open(QString());
    // The database on it had to be closed first, as an open file keeps a file system in use.
    folder.unmount();
    // The other tests work with the shared database, so it is opened again at the end.
    db.open(m_env->databasePath());
}

void ShellWindowTest::exitDialogKinds()
{
    // 0 asks about a running benchmark, 1 about a download and 2 about deleting. Exactly one of
    // the three texts is visible for each.
    for (int kind : {0, 1, 2}) {
        ExitConfirmDialog dialog(kind, m_window);
        dialog.show();
        QCOMPARE(dialog.size(), QSize(608, 404));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.benchmarkLabel()->isVisible(), kind == 0);
        QCOMPARE(dialog.downloadLabel()->isVisible(), kind == 1);
        QCOMPARE(dialog.deleteLabel()->isVisible(), kind == 2);
        QCOMPARE(dialog.acceptButton()->text(), QString::fromUtf8("是"));
        // The buttons are nested in the dialog's frame, so their positions are converted to the
        // dialog's coordinates before comparing.
        QCOMPARE(dialog.acceptButton()->mapTo(&dialog, QPoint(0, 0)), QPoint(100, 260));
        QCOMPARE(dialog.rejectButton()->mapTo(&dialog, QPoint(0, 0)), QPoint(370, 260));
        saveShot(&dialog, QStringLiteral("offscreen-exit-dialog-%1").arg(kind));
        // Closing by the frame's button must count as "no", so that nothing is stopped or deleted
        // by it.
        QTest::mouseClick(dialog.frame().closeButton(), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    ExitConfirmDialog dialog(0, m_window);
    dialog.show();
    QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void ShellWindowTest::buttonStripShowsOneState()
{
    // Across the middle of "是" one pill has two blue edges; a mis-sliced strip (as a
    // 2x picture with 1x cuts) shows two pills and four.
    ExitConfirmDialog dialog(0, m_window);
    dialog.show();
    const QImage image = dialog.acceptButton()->grab().toImage();
    // The middle row stays clear of the rounded ends and crosses the left and right edge of the
    // pill.
    const int y = image.height() / 2;
    int runs = 0;
    bool inBlue = false;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        const bool blue = c.blue() > c.red() + 60;
        // Adds 1 at each change from not blue to blue, so an edge several pixels thick is counted
        // once.
        runs += blue && !inBlue;
        inBlue = blue;
    }
    QCOMPARE(runs, 2);
}

void ShellWindowTest::dialogFrameCentresOnMovedParent()
{
    // Half the difference in size is added to the parent's corner: 100 + (928 - 608) / 2 = 260 and
    // 50 + (614 - 404) / 2 = 155.
    QCOMPARE(DialogFrame::centredPosition(QPoint(100, 50), QSize(928, 614), QSize(608, 404)), QPoint(260, 155));
    // The difference of 1 gives 0.5, which becomes 1. Plain integer division would give 0.
    QCOMPARE(DialogFrame::centredPosition(QPoint(0, 0), QSize(101, 101), QSize(100, 100)),
             QPoint(1, 1)); // halves round
    m_window->move(300, 200);
    ExitConfirmDialog dialog(0, m_window);
    dialog.show();
    QCOMPARE(dialog.pos(), m_window->pos() + QPoint(160, 105));
    dialog.hide();
    // The parent moves while the dialog is hidden, so the position must be worked out at each
    // showing and not once in the constructor.
    m_window->move(50, 60);
    dialog.show();
    QCOMPARE(dialog.pos(), m_window->pos() + QPoint(160, 105));
}

void ShellWindowTest::debugKeys()
{
    // Without the debug option the function keys do nothing.
    ui->tab->setCurrentIndex(MainWindowUi::ResultPageIndex);
    QTest::keyClick(m_window, Qt::Key_F4);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::ResultPageIndex));

    // A window started with it (the settings carry the command line's debug mode).
    IPCManager receiver;
    ShellSettings settings;
    settings.program = m_env->settings();
    // Set before the window is built, since the window takes its debug mode from these settings.
    settings.program.debugMode = true;
    MainWindow window(m_desktop->catalog(), receiver, m_desktop->session(), m_desktop->database(), nullptr,
                      ModelSources(), settings);
    window.initialize();
    window.show();
    MainWindowUi *const debug = window.ui();
    debug->tab->setCurrentIndex(MainWindowUi::ResultPageIndex);
    QTest::keyClick(&window, Qt::Key_F4);
    QCOMPARE(debug->tab->currentIndex(), int(MainWindowUi::InfoPageIndex));
    // From the last page F4 goes on to the first one and does not stop.
    debug->tab->setCurrentIndex(debug->tab->count() - 1);
    QTest::keyClick(&window, Qt::Key_F4);
    QCOMPARE(debug->tab->currentIndex(), int(MainWindowUi::HomePageIndex));
    // F5 steps through the views of the download page in the same way, here from index 3 round to
    // 0.
    debug->downloadpage->downloadtab->setCurrentIndex(3);
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(debug->downloadpage->downloadtab->currentIndex(), 0);
}

void ShellWindowTest::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<bool>("english");
    QTest::newRow("none") << QStringList{} << false << false;
    QTest::newRow("--ttkm") << QStringList{"--ttkm"} << true << false;
    // With a single dash the letters are read as separate short options, none of which is known,
    // so debug mode stays off.
    QTest::newRow("-ttkm is four letters") << QStringList{"-ttkm"} << false << false;
    QTest::newRow("--lang-en") << QStringList{"--lang-en"} << false << true;
    // Both languages together cancel each other in either order, and the texts stay Chinese.
    QTest::newRow("--lang-en --lang-cn") << QStringList{"--lang-en", "--lang-cn"} << false << false;
    QTest::newRow("--lang-cn --lang-en") << QStringList{"--lang-cn", "--lang-en"} << false << false;
    QTest::newRow("unknown ignored") << QStringList{"--bogus", "--lang-en", "x"} << false << true;
}

void ShellWindowTest::options()
{
    QFETCH(QStringList, args);
    // The program name comes first, as on a real command line, because parsing begins after it.
    const StartupOptions o = StartupOptions::parse(QStringList{QStringLiteral("zyntradesk")} + args);
    QTEST(o.debugMode, "debug");
    QTEST(o.english, "english");
}

void ShellWindowTest::englishTranslation()
{
    QVERIFY(QFile::copy(QStringLiteral(ZYNTRA_STAGE_DIR "/assets/benchmark_en_US.qm"),
                        m_desktop->settings().assetsDir + QStringLiteral("benchmark_en_US.qm")));
    {
        QTranslator translator;
        // Installed before the form is built, as the widgets take their texts from the translator
        // while they are set up.
        QVERIFY(StartupOptions::parse({"zyntradesk", "--lang-en"}).apply(translator, m_desktop->settings().assetsDir));
        QMainWindow scratch;
        MainWindowUi form;
        form.setupUi(&scratch);
        QCOMPARE(form.homepage->home_page_start_btn->text(), QStringLiteral("Start test"));
        QCOMPARE(form.benchpage->stop_bench_btn->text(), QStringLiteral("Stop test"));
        QCOMPARE(form.hwerrpage->label_23->text(), QStringLiteral("Sorry, your hardware cannot run this test!"));
        // The platform page as laid out, before any preparation: the longer English
        // tips leave their error buttons clear.
        QFile sheet(QStringLiteral(":/style/result.qss"));
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        scratch.setStyleSheet(QString::fromUtf8(sheet.readAll()));
        form.tab->setCurrentIndex(MainWindowUi::PlatPageIndex);
        scratch.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scratch));
        for (auto [tip, err] :
             {std::pair{form.platpage->gpu_tip_label, form.platpage->gpu_err_btn}, std::pair{form.platpage->cpu_tip_label, form.platpage->cpu_err_btn}}) {
            QCOMPARE(tip->text(), QStringLiteral("(not supported)"));
            // Where the text ends on the page: the label's left edge plus the measured width of
            // its text, not the width of the label.
            const int textEnd =
                tip->mapTo(form.platpage, QPoint(0, 0)).x() + tip->fontMetrics().horizontalAdvance(tip->text());
            QVERIFY2(err->mapTo(form.platpage, QPoint(0, 0)).x() >= textEnd, qPrintable(err->objectName()));
        }
        saveShot(&scratch, QStringLiteral("offscreen-en-platform-unprepared"));
        ScoreWidget score;
        score.setState(ScoreWidget::ScoreState::NotRun);
        QCOMPARE(score.label("notrun_label")->text(), QStringLiteral("Not selected or not supported"));
        score.setState(ScoreWidget::ScoreState::GpuNotUsed);
        QCOMPARE(score.label("err_label")->text(), QStringLiteral("The GPU did not take part in the computation"));
        // Texts put together in code are looked up by their context and exact source text. If a
        // source text is changed without the translation file, the Chinese text comes back and
        // this fails.
        QCOMPARE(QCoreApplication::translate("ResultHandler", "生成 %1 · 提示 %2 · 首字 %3 ms"),
                 QStringLiteral("Generation %1 · Prompt %2 · First token %3 ms"));
        QCOMPARE(QCoreApplication::translate("ResultHandler", "选择题正确 %1/%2").arg(6).arg(8),
                 QStringLiteral("6 of 8 answers right"));
        QCoreApplication::removeTranslator(&translator);
    }
    QTranslator translator;
    // The translation file is still there, so the Chinese text below comes from the options alone.
    // apply() counts this as success.
    QVERIFY(StartupOptions::parse({"zyntradesk", "--lang-en", "--lang-cn"}).apply(translator, m_desktop->settings().assetsDir));
    QMainWindow scratch;
    MainWindowUi form;
    form.setupUi(&scratch);
    QCOMPARE(form.homepage->home_page_start_btn->text(), QString::fromUtf8("开始测试"));
    // A missing translation leaves the Chinese texts.
    QFile::remove(m_desktop->settings().assetsDir + QStringLiteral("benchmark_en_US.qm"));
    QTranslator missing;
    // With the file gone apply() reports failure, which the caller can tell from the success
    // above.
    QVERIFY(!StartupOptions::parse({"zyntradesk", "--lang-en"}).apply(missing, m_desktop->settings().assetsDir));
}

void ShellWindowTest::runnerRecordsReachTheReceiver()
{
    // Through the real channel: the window's endpoint, its native-event hook, the receiver.
    QList<ProgressRecord> received;
    // The receiver outlives this function while the lambda writes to a local list, so the
    // connection is kept and cut at the end.
    const QMetaObject::Connection taken = connect(&m_desktop->receiver(), &IPCManager::recordReceived, this,
                                                  [&received](const ProgressRecord &r) { received << r; });
    const uint32_t handle = m_desktop->receiver().windowHandle();
    // Sends one block and waits for it to be answered. The sending runs on its own thread because
    // it blocks until the receiver has replied, and the receiver needs this thread's event loop,
    // which qWaitFor keeps running.
    auto send = [handle](const QByteArray &block) {
        bool ok = false;
        std::thread sender([&] { ok = copydata::send(handle, 0, 1, block.constData(), uint32_t(block.size())); });
        const bool answered = QTest::qWaitFor([&ok] { return ok; }, 30000);
        // The thread uses local variables by reference, so it has to end before they go.
        sender.join();
        return answered;
    };
    // Starts from zeroes, so fields not set here have a known value.
    ProgressRecord record{};
    record.plat = int32_t(ComputePlat::AVX2);
    record.qid = 7;
    record.type = 2;
    // The block of 3000 bytes makes the receiver write this line. It is expected here and must not
    // clutter the output.
    QTest::ignoreMessage(QtDebugMsg, "invalid copy data");
    QVERIFY(send(QByteArray(3000, '\0')));
    // A block of the right size but with a type that is not the question type. It is answered like
    // the others and yet not passed on.
    QVERIFY(send(QByteArray(reinterpret_cast<const char *>(&record), sizeof(record))));
    QVERIFY(received.isEmpty()); // too short, then a record of another kind
    record.type = kProgressRecordTypeQuestion;
    QVERIFY(send(QByteArray(reinterpret_cast<const char *>(&record), sizeof(record))));
    // Exactly one of the three blocks gets through, and the two fields below show that it arrived
    // undamaged.
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().qid, 7);
    QCOMPARE(received.first().plat, int32_t(ComputePlat::AVX2));
    disconnect(taken);
}

void ShellWindowTest::secondStartRaisesWindow()
{
    QVERIFY(m_app->isListening());
    m_window->showMinimized();
    QVERIFY(m_window->isMinimized());
    QLocalSocket second;
    // Connecting is all a second start has to do. No data is sent, and the connection is dropped
    // at once.
    second.connectToServer(m_app->serverPath());
    QVERIFY(second.waitForConnected(30000));
    second.abort();
    // The notice of the connection arrives through the event loop, so the window is not raised
    // before the loop has run.
    QTRY_VERIFY(!m_window->isMinimized());
    QVERIFY(m_window->isVisible());
}

// clang-format off
void ShellWindowTest::hardwareErrorPage_data()
{
    QTest::addColumn<qint64>("memory");
    QTest::addColumn<bool>("avx2");
    QTest::addColumn<qint64>("gpuMemory"); // 0: no graphics card found
    QTest::addColumn<QStringList>("failed");
    // What the system reports: found figures round down, needed ones up, so a shortfall
    // never reads as enough.
    QTest::newRow("memory short") << qint64(7.65 * kGiB) << true  << qint64(0)
        << QStringList{QString::fromUtf8("内存 7.6 GB，需要 7.9 GB"), QString::fromUtf8("未找到可用的显卡")};
    QTest::newRow("no avx2")      << 32 * kGiB          << false << qint64(0)
        << QStringList{QString::fromUtf8("处理器不支持 AVX2"), QString::fromUtf8("未找到可用的显卡")};
    // A card is found but is too small, so the text names it with both figures and does not say
    // that none was found.
    QTest::newRow("small card")   << 4 * kGiB           << true  << 2 * kGiB
        << QStringList{QString::fromUtf8("内存 4.0 GB，需要 7.9 GB"), QString::fromUtf8("显卡 Test GPU 显存 2.0 GB，需要 5.9 GB")};
}
// clang-format on

void ShellWindowTest::hardwareErrorPage()
{
    QFETCH(qint64, memory);
    QFETCH(bool, avx2);
    QFETCH(qint64, gpuMemory);
    QFETCH(QStringList, failed);
    m_desktop->catalog().overrideMemory(memory, memory);
    // The shared catalogue and the processor override are changed here, and init() puts both back
    // before the next test.
    plat::overrideIsa(avx2, false);
    // The card comes from the window's own start-up check, as on a real machine.
    if (gpuMemory > 0)
        qputenv("ZYNTRA_TEST_PROBE_GPU", QStringLiteral("Test GPU|%1|%1").arg(gpuMemory).toUtf8());
    // A window of its own receiver: the main window's endpoint stays as it is.
    IPCManager receiver;
    MainWindow window(m_desktop->catalog(), receiver, m_desktop->session(), m_desktop->database());
    // The start-up check runs in here and decides which page the window opens on.
    window.initialize();
    window.show();
    // This page takes precedence over a stored result, since the database still holds the run from
    // startupResultMatchesTheFinishedRun().
    QCOMPARE(window.ui()->tab->currentIndex(), int(MainWindowUi::HwErrPageIndex));
    QVERIFY(window.ui()->hwerrpage->label_23->isVisible());
    QCOMPARE(window.ui()->hwerrpage->label_23->text(), QString::fromUtf8("很抱歉，您的硬件配置无法进行测试！"));
    // Linux requirements, and every failed check with what was found.
    const QString needs = window.ui()->hwerrpage->result_page_pc_model_label_6->text();
    QVERIFY2(needs.contains(QLatin1String("Linux")) && !needs.contains(QLatin1String("Windows")), qPrintable(needs));
    // The list comes from the catalogue after the window's check, and the label below must show
    // the same reasons, joined in the same order.
    QCOMPARE(HwErrPage::failedChecks(m_desktop->catalog()), failed);
    QVERIFY(window.ui()->hwerrpage->hwerr_reason_label->isVisible());
    QCOMPARE(window.ui()->hwerrpage->hwerr_reason_label->text(), failed.join(QString::fromUtf8("；")));
    saveShot(&window, QStringLiteral("hwerr-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    qunsetenv("ZYNTRA_TEST_PROBE_GPU");
    // The window's check put the probed card into the catalogue that all windows share.
    m_desktop->catalog().setGpus({});
    // Escape quits, as the quit button does.
    window.activateWindow();
    // Without an active window there is no focus widget to which the key could be sent.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!window.isVisible());
}

// A screen reader reads every button that shows only a picture by its name; Tab reaches
// every button of the window and of each dialog.
void ShellWindowTest::buttonsHaveNamesAndTakeTab()
{
    // The update dialog checks at once: a closed loopback port, nothing leaves the machine.
    m_env->writeConfig(kCatalog, QStringLiteral("[update]\nhost=127.0.0.1:9\n"));
    // Read after the configuration has been written, so that the update dialog gets the closed
    // port as its host.
    const Settings settings = m_env->settings();
    // The vector owns the dialogs, although they have the window as parent. They are deleted at
    // the end of the function and take themselves off the parent's list.
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<AboutDialog>(settings, m_window));
    dialogs.push_back(std::make_unique<ContactDialog>(QStringLiteral("https://site.test/"), m_window));
    dialogs.push_back(std::make_unique<UpdateDialog>(settings, m_window));
    dialogs.push_back(std::make_unique<ExitConfirmDialog>(ExitConfirmDialog::Benchmark, m_window));
    dialogs.push_back(std::make_unique<ManualDownloadDialog>(settings, m_window));
    QList<QWidget *> roots{m_window};
    for (const auto &d : dialogs)
        roots << d.get();
    int iconOnly = 0;
    for (QWidget *root : roots) {
        for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
            // A table's corner button (select all) belongs to the table, which Tab reaches.
            if (qobject_cast<QAbstractItemView *>(b->parentWidget()))
                continue;
            // Names the button, its class and the window it is in, so that a failure points to one
            // button among many.
            const QString where = QStringLiteral("%1 (%2) in %3")
                                      .arg(b->objectName(), QLatin1String(b->metaObject()->className()),
                                           QLatin1String(root->metaObject()->className()));
            QVERIFY2(b->focusPolicy() & Qt::TabFocus, qPrintable(where + QStringLiteral(": Tab never reaches it")));
            // A button with a visible text is read out by that text and needs no further name.
            if (!b->text().trimmed().isEmpty())
                continue;
            ++iconOnly;
            // Asks for the name in the way assistive software does, so it does not matter how the
            // name was set.
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
            QVERIFY2(a && !a->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(where + QStringLiteral(": no name")));
        }
    }
    // The title band's three, each dialog's close button and the two device error buttons.
    QVERIFY2(iconOnly >= 3 + 5 + 2, qPrintable(QString::number(iconOnly)));
}

// Written out because the tests need a QSingleApplication as their application object and a
// pointer to it, which the usual test macros do not provide.
int main(int argc, char **argv)
{
    // Qt chooses its platform while the application object is constructed, so the variable must be
    // set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // mkdtemp replaces the six X in place, so this has to be a writable array and not a pointer to
    // a literal.
    char runDir[] = "/tmp/zyntra-shell-run-XXXXXX";
    if (!mkdtemp(runDir))
        return 1;
    // A runtime folder of its own keeps the test apart from the user's session. It has to be set
    // before the application object is created.
    qputenv("XDG_RUNTIME_DIR", runDir);
    int rc = 1;
    {
        QSingleApplication app(argc, argv);
        if (app.alreadyRunning())
            return 1;
        ShellWindowTest test(&app);
        // The number of failed tests becomes the exit code of the process.
        rc = QTest::qExec(&test, argc, argv);
    }
    QDir(QString::fromLocal8Bit(runDir)).removeRecursively();
    return rc;
}

#include "tst_window.moc"
