// The system menu and the About and Contact dialogs in a real (offscreen) window.
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "guitestmain.h"
#include "orchestration/settings.h"
#include "services/reportconsent.h"
#include "shell/aboutdialog.h"
#include "shell/contactdialog.h"
#include "shell/sysmenu.h"
#include "shell/updatedialog.h"

// Stands in for the desktop's browser: records what would have been opened.
class UrlSink : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened. A test that checks them clears the list before its
    // own click.
    QList<QUrl> urls;
public slots:
    // Has to be a slot, because QDesktopServices calls the handler by its name.
    void open(const QUrl &url) { urls.append(url); }
};

namespace {

// Runs `step` once a popup or modal widget shows up, while the caller blocks in exec().
void whenShown(std::function<QWidget *()> find, std::function<void(QWidget *)> step)
{
    // On the heap because this function returns before the widget appears. The lambda keeps its
    // own copies of `find` and `step`, but steps that capture the caller's locals by reference
    // need that caller to be still running, which its blocking call ensures.
    auto *timer = new QTimer;
    timer->setInterval(10);
    // Shared, so that the count lasts from tick to tick; a lambda that captures by value could not
    // change a plain int.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget *w = find();
        // Goes on at the first visible widget or gives up on the 501st failed try, about five
        // seconds at 10 ms each. After giving up, the step still runs if a widget was found but is
        // hidden; with none, nothing runs.
        if ((w && w->isVisible()) || ++*tries > 500) {
            // Stopped before the step runs: a step that lets events through would otherwise be
            // entered again by the next tick.
            timer->stop();
            // Deferred, because the timer is still emitting the signal that led here.
            timer->deleteLater();
            if (w)
                step(w);
        }
    });
    timer->start();
}

// Finds the open menu: a QMenu that is being executed is the application's active popup.
QWidget *popup()
{
    return QApplication::activePopupWidget();
}

QWidget *modal()
{
    return QApplication::activeModalWidget();
}

// Clicks the centre of the first entry whose text matches exactly, using the mouse rather than
// trigger(), so a disabled entry reacts as it would to a user. QFAIL records a missing entry as a
// failure but returns only from this helper, not from the test. The widget passed in must be a
// QMenu.
void clickEntry(QWidget *menuWidget, const QString &text)
{
    auto *menu = qobject_cast<QMenu *>(menuWidget);
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no entry ") + text));
}

} // namespace

// Tests the menu alone, the menu with the dialogs it opens, and the dialogs alone. Calls that
// block in a menu or dialog are preceded by whenShown(), whose step acts from inside their event
// loop. The window, URL sink and settings are shared by the tests and prepared once in
// initTestCase().
class TestSysMenu : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void choose_data();
    void choose();
    void entriesOfTheSetting_data();
    void entriesOfTheSetting();
    void entryOpensItsDialog_data();
    void entryOpensItsDialog();
    void aboutLinks_data();
    void aboutLinks();
    void centredOnMovedWindow_data();
    void centredOnMovedWindow();
    void picturesShow_data();
    void picturesShow();
    void contactCodeScans_data();
    void contactCodeScans();
    void checkingAnimationDraws();

private:
    QTemporaryDir m_root;
    QWidget m_window;
    UrlSink m_sink;
    Settings m_settings; // the installation's, with the version the dialogs show
};

void TestSysMenu::initTestCase()
{
    // Registers compiled-in resources explicitly, which Qt needs when they come from a static
    // library. It has to happen before a dialog loads its pictures from them.
    Q_INIT_RESOURCE(zyntra_artwork);
    QVERIFY(m_root.isValid());
    // Set before the settings are loaded, so that whatever reads APPDATA from here on is led into
    // the temporary folder.
    qputenv("APPDATA", QFile::encodeName(m_root.filePath(QStringLiteral("appdata"))));
    m_settings = Settings::load(m_root.filePath(QStringLiteral("app")));
    m_settings.version = QStringLiteral("1.0.3");
    QDir().mkpath(m_settings.assetsDir);
    QSettings config(m_settings.configFilePath(), QSettings::IniFormat);
    // The update dialog opened from the menu must not reach out: port 9 on loopback refuses.
    config.setValue(QStringLiteral("update/host"), QStringLiteral("127.0.0.1:9"));
    config.setValue(QStringLiteral("links/site_host"), QStringLiteral("site.test"));
    // Writes the values to disk, where reloadConfig() can then pick them up.
    config.sync();
    m_settings.reloadConfig();
    // From here on, links of both web schemes go to the sink and no browser is started.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_sink, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_sink, "open");

    m_window.resize(920, 600);
    m_window.move(50, 40);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
}

// The handlers refer to m_sink, so they are removed while it still exists.
void TestSysMenu::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// clang-format off
void TestSysMenu::choose_data()
{
    // Either one of the words "escape" and "outside", or the exact text of the entry to click.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("choice");
    QTest::newRow("escape")            << "escape"  << int(SysMenu::None);
    QTest::newRow("click outside")     << "outside" << int(SysMenu::None);
    QTest::newRow("check for updates") << "检查更新"    << int(SysMenu::CheckUpdate);
    QTest::newRow("feedback")          << "问题反馈"    << int(SysMenu::Feedback);
    QTest::newRow("about")             << "关于我们"    << int(SysMenu::About);
    QTest::newRow("history")           << "历史记录"    << int(SysMenu::History);
}
// clang-format on

void TestSysMenu::choose()
{
    QFETCH(QString, action);
    QFETCH(int, choice);
    SysMenu menu(&m_window);
    QStringList entries;
    // Set up before choose(), which does not return until the menu is closed.
    whenShown(popup, [&](QWidget *w) {
        // The entries are collected before the menu is closed, so the same list is expected in
        // every row, whatever the action. Separators are noted as "-".
        for (QAction *a : w->actions())
            entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // The other way out, a click at (-20, -20) in the menu's own coordinates, lies beyond its
        // top left corner and so counts as outside.
        if (action == QLatin1String("escape"))
            QTest::keyClick(w, Qt::Key_Escape);
        else if (action == QLatin1String("outside"))
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(-20, -20));
        else
            clickEntry(w, action);
    });
    QCOMPARE(menu.choose(), choice);
    QCOMPARE(entries, QStringList({"历史记录", "-", "检查更新", "-", "问题反馈", "-", "关于我们"}));
    QCOMPARE(menu.cursor().shape(), Qt::PointingHandCursor);
}

// clang-format off
void TestSysMenu::entriesOfTheSetting_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<int>("sending"); // -1 no consent entry, 0 off, 1 on
    QTest::addColumn<QString>("click");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QStringList>("entries");
    // With -1 the answer is not checked, as the menu was given no consent object that it could
    // change.
    QTest::addColumn<int>("sendingAfter");
    // The two lists differ in one place: the installed tree has a notice where the stage tree
    // offers the check for updates.
    const QStringList stage{"历史记录", "-", "检查更新", "-", "发送测试结果", "-", "问题反馈", "-", "关于我们"};
    const QStringList installed{"历史记录", "-", "更新由您的软件包管理器提供", "-", "发送测试结果", "-", "问题反馈", "-",
                                "关于我们"};
    // The click turns 0 into 1 here and 1 into 0 in the next row; both report the same choice.
    QTest::newRow("stage: turn sending on")      << false << 0 << "发送测试结果" << int(SysMenu::Reporting) << stage << 1;
    QTest::newRow("installed: turn sending off") << true  << 1 << "发送测试结果" << int(SysMenu::Reporting) << installed << 0;
    QTest::newRow("installed: the update notice is no choice")
                                                 << true  << 1 << "更新由您的软件包管理器提供" << int(SysMenu::None) << installed << 1;
    QTest::newRow("installed without consent")   << true  << -1 << "escape" << int(SysMenu::None)
        << QStringList{"历史记录", "-", "更新由您的软件包管理器提供", "-", "问题反馈", "-", "关于我们"} << -1;
}
// clang-format on

// What the menu offers in a stage tree and in the installed tree, and the sending entry
// turning the stored answer over.
void TestSysMenu::entriesOfTheSetting()
{
    QFETCH(bool, installed);
    QFETCH(int, sending);
    QFETCH(QString, click);
    QFETCH(int, choice);
    QFETCH(QStringList, entries);
    QFETCH(int, sendingAfter);
    // One file per row, named after the row, so an answer stored by one row does not reach
    // another.
    const QString file = m_root.filePath(QStringLiteral("consent-%1/config.ini").arg(QTest::currentDataTag()));
    ReportConsent consent(file);
    // With -1 nothing is stored, and the object is not handed to the menu either.
    if (sending >= 0)
        consent.setAllowed(sending == 1);
    ShellSettings settings;
    settings.program = m_settings;
    settings.packageUpdates = installed;
    // A null pointer is what keeps the sending entry out of the menu.
    settings.reportConsent = sending >= 0 ? &consent : nullptr;

    QStringList shown;
    // These starting values are also the expected results when an entry is absent. In the stage
    // tree, for example, the notice never appears, so updateEnabled stays true and matches
    // !installed.
    bool checked = false;
    bool updateEnabled = true;
    whenShown(popup, [&](QWidget *w) {
        for (QAction *a : w->actions()) {
            shown << (a->isSeparator() ? QStringLiteral("-") : a->text());
            if (a->text() == QStringLiteral("发送测试结果"))
                checked = a->isCheckable() && a->isChecked();
            if (a->text() == QStringLiteral("更新由您的软件包管理器提供"))
                updateEnabled = a->isEnabled();
        }
        if (click == QLatin1String("escape"))
            QTest::keyClick(w, Qt::Key_Escape);
        else {
            clickEntry(w, click);
            // A click on a disabled entry leaves the menu open.
            if (choice == SysMenu::None)
                QTest::keyClick(w, Qt::Key_Escape);
        }
    });
    // Blocks until the menu is closed and also carries out the choice, so the stored answer has
    // already been turned over when it returns.
    QCOMPARE(SysMenu::openChoice(&m_window, settings), choice);
    QCOMPARE(shown, entries);
    // The tick was read before the click and therefore shows the old answer, not the one after it.
    QCOMPARE(checked, sending == 1);
    QCOMPARE(updateEnabled, !installed);
    if (sendingAfter >= 0) {
        QCOMPARE(consent.allowed(), sendingAfter == 1);
        // A second object on the same file shows that the new answer was stored and not just held
        // in memory.
        QCOMPARE(ReportConsent(file).allowed(), sendingAfter == 1);
    }
    QVERIFY(!modal());
}

// clang-format off
void TestSysMenu::entryOpensItsDialog_data()
{
    QTest::addColumn<QString>("entry");
    // The class name as the meta-object reports it; empty when no dialog may open.
    QTest::addColumn<QString>("dialogClass");
    QTest::newRow("update")  << "检查更新"   << "UpdateDialog";
    QTest::newRow("about")   << "关于我们"   << "AboutDialog";
    QTest::newRow("contact") << "问题反馈"   << "ContactDialog";
    QTest::newRow("nothing") << "escape" << "";
}
// clang-format on

void TestSysMenu::entryOpensItsDialog()
{
    QFETCH(QString, entry);
    QFETCH(QString, dialogClass);
    QString opened;
    QString title;
    whenShown(popup, [&](QWidget *w) {
        if (entry == QLatin1String("escape")) {
            QTest::keyClick(w, Qt::Key_Escape);
            return;
        }
        // The wait for the dialog is set up inside the step for the menu, ahead of the click. The
        // click ends the menu and openChoice() goes straight on to the modal dialog, leaving no
        // later point to do it.
        whenShown(modal, [&](QWidget *dialog) {
            opened = QString::fromLatin1(dialog->metaObject()->className());
            title = dialog->windowTitle();
            // Ends the dialog's modal loop, without which openChoice() would not return. The three
            // dialogs all name their close button this way.
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("sys_close_btn")), Qt::LeftButton);
        });
        clickEntry(w, entry);
    });
    ShellSettings settings;
    settings.program = m_settings;
    // A choice other than None is expected exactly in the rows that name a dialog.
    QCOMPARE(SysMenu::openChoice(&m_window, settings) != SysMenu::None, !dialogClass.isEmpty());
    QCOMPARE(opened, dialogClass);
    QVERIFY(!modal());
    if (dialogClass == QLatin1String("ContactDialog")) {
        QCOMPARE(title, QStringLiteral("联系我们"));
    } else if (dialogClass == QLatin1String("AboutDialog")) {
        QCOMPARE(title, QStringLiteral("关于我们"));
    }
}

// clang-format off
void TestSysMenu::aboutLinks_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("url");
    // The host in these addresses is the links/site_host value that initTestCase() wrote to the
    // configuration.
    QTest::newRow("site")           << "site_btn"    << "https://site.test/";
    QTest::newRow("user agreement") << "license_btn" << "https://site.test/userAgreement.htm";
    QTest::newRow("privacy")        << "privacy_btn" << "https://site.test/privacyAI.htm";
}
// clang-format on

void TestSysMenu::aboutLinks()
{
    QFETCH(QString, button);
    QFETCH(QString, url);
    AboutDialog dialog(m_settings, &m_window);
    dialog.show();
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("version_label"))->text(), QStringLiteral("1.0.3"));
    // Drops addresses left by earlier rows, so the comparison below demands exactly one address,
    // from this click.
    m_sink.urls.clear();
    QTest::mouseClick(dialog.findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(m_sink.urls, QList<QUrl>{QUrl(url)});
}

// clang-format off
void TestSysMenu::centredOnMovedWindow_data()
{
    QTest::addColumn<QString>("dialogClass");
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QPoint>("expected");
    // (700, 300) + half of (921 - 608, 601 - 404), each half rounded.
    QTest::newRow("about")   << "AboutDialog"   << QSize(921, 601) << QPoint(857, 399);
    // Even differences need no rounding: (920 - 608) / 2 = 156 and (600 - 404) / 2 = 98, which
    // added to (700, 300) gives (856, 398).
    QTest::newRow("contact") << "ContactDialog" << QSize(920, 600) << QPoint(856, 398);
    QTest::newRow("update")  << "UpdateDialog"  << QSize(920, 600) << QPoint(856, 398);
}
// clang-format on

void TestSysMenu::centredOnMovedWindow()
{
    QFETCH(QString, dialogClass);
    QFETCH(QSize, windowSize);
    QFETCH(QPoint, expected);
    QWidget window;
    window.resize(windowSize);
    window.move(20, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Moved only after it was shown, so a dialog centred on the first position, (20, 20), would
    // miss the expected point.
    window.move(700, 300);
    // The platform may report the move late; the dialog is not created until the new position is
    // in effect.
    QTRY_COMPARE(window.pos(), QPoint(700, 300));

    std::unique_ptr<QDialog> dialog;
    if (dialogClass == QLatin1String("AboutDialog"))
        dialog = std::make_unique<AboutDialog>(m_settings, &window);
    else if (dialogClass == QLatin1String("ContactDialog"))
        dialog = std::make_unique<ContactDialog>(&window);
    else
        dialog = std::make_unique<UpdateDialog>(m_settings, &window);
    // The expected points are worked out from this size, so a different one is caught here first.
    QCOMPARE(dialog->size(), QSize(608, 404));
    dialog->show();
    QCOMPARE(dialog->pos(), expected);
}

// clang-format off
void TestSysMenu::picturesShow_data()
{
    QTest::addColumn<QString>("dialogClass");
    QTest::addColumn<QString>("label");
    // The labels are found by object name. Each UpdateDialog row checks the picture for a
    // different state of the update.
    QTest::newRow("about logo")      << "AboutDialog"   << "label_2";
    QTest::newRow("contact qr code") << "ContactDialog" << "label_3";
    QTest::newRow("up to date")      << "UpdateDialog"  << "label_4";
    QTest::newRow("new version")     << "UpdateDialog"  << "label_13";
    QTest::newRow("downloading")     << "UpdateDialog"  << "label_9";
    QTest::newRow("ready")           << "UpdateDialog"  << "label_11";
    QTest::newRow("failed")          << "UpdateDialog"  << "label_8";
}
// clang-format on

void TestSysMenu::picturesShow()
{
    QFETCH(QString, dialogClass);
    QFETCH(QString, label);
    // The contact dialog is given a link in this test, because its label_3 holds the code for that
    // link and stays hidden without one.
    std::unique_ptr<QDialog> dialog;
    if (dialogClass == QLatin1String("AboutDialog"))
        dialog = std::make_unique<AboutDialog>(m_settings, &m_window);
    else if (dialogClass == QLatin1String("ContactDialog"))
        dialog = std::make_unique<ContactDialog>(QStringLiteral("https://site.test/group"), &m_window);
    else
        dialog = std::make_unique<UpdateDialog>(m_settings, &m_window);
    // Searched without showing the dialog, so pictures of states that are not current are reached
    // as well.
    const QLabel *picture = dialog->findChild<QLabel *>(label);
    QVERIFY(picture);
    QVERIFY2(!picture->pixmap().isNull(), "picture missing from the resources");
}

// clang-format off
void TestSysMenu::contactCodeScans_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("group page") << "https://site.test/community/join?group=726503418";
    // 328 characters in all, which takes a far denser code than the row above and must still be
    // readable.
    QTest::newRow("long link")  << "https://site.test/community/" + QString(300, QLatin1Char('a'));
    QTest::newRow("no link")    << "";
}
// clang-format on

// The dialog's own picture, as a user's phone sees it on screen, read by a real decoder.
void TestSysMenu::contactCodeScans()
{
    QFETCH(QString, link);
    ContactDialog dialog(link, &m_window);
    // Shown before the label is checked: a child of a dialog that is not shown is never visible,
    // so the row without a link would otherwise prove nothing.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLabel *code = dialog.findChild<QLabel *>(QStringLiteral("label_3"));
    if (link.isEmpty()) {
        QVERIFY(!code->isVisible());
        return;
    }
    QVERIFY(code->isVisible());
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("contact.png"));
    // Takes the whole dialog rather than the label's pixmap, so scaling and the surroundings of
    // the code are part of the test.
    QVERIFY(dialog.grab().save(shot));
    // An extra copy to look at, made only when the variable is set; the row "group page" becomes
    // contact-group-page.png.
    if (!qgetenv("ZYNTRA_SCREENSHOT_DIR").isEmpty())
        dialog.grab().save(QString::fromLocal8Bit(qgetenv("ZYNTRA_SCREENSHOT_DIR")) + QStringLiteral("/contact-") +
                           QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')) +
                           QStringLiteral(".png"));
    // The decoder is an external program that must be on the path. --raw makes it print the bare
    // content without the code type in front.
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), shot});
    // False both when the program cannot be started and when it runs for more than a minute.
    QVERIFY2(zbar.waitForFinished(60000), "zbarimg (zbar-tools) did not run");
    QCOMPARE(zbar.exitCode(), 0);
    // Trimming removes the line break that the decoder prints after the content.
    QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), link);
}

void TestSysMenu::checkingAnimationDraws()
{
    // A loopback peer that never answers keeps the dialog on its checking page.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // The copy leaves the host in m_settings alone, but the configuration file behind both is the
    // same one, so the change below reaches it.
    Settings settings = m_settings;
    QSettings config(settings.configFilePath(), QSettings::IniFormat);
    config.setValue(QStringLiteral("update/host"), QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
    config.sync();
    settings.reloadConfig();

    UpdateDialog dialog(settings, &m_window);
    dialog.show();
    QLabel *animation = dialog.findChild<QLabel *>(QStringLiteral("ani_label"));
    // The label is grabbed only once it has a style sheet; before that there would be nothing to
    // judge.
    QTRY_VERIFY(!animation->styleSheet().isEmpty());
    const QImage shot = animation->grab().toImage();
    QSet<QRgb> colours;
    // Every fifth pixel in both directions, about one in 25, is enough to tell a picture from a
    // plain area.
    for (int y = 0; y < shot.height(); y += 5)
        for (int x = 0; x < shot.width(); x += 5)
            colours.insert(shot.pixel(x, y));
    // An empty label would give a single colour or very few; more than eight are taken as proof of
    // a drawn picture.
    QVERIFY2(colours.size() > 8, "the animation strip was not drawn");

    // Puts back the refusing address from initTestCase(), so that settings loaded from this file
    // later do not point at the port used here.
    config.setValue(QStringLiteral("update/host"), QStringLiteral("127.0.0.1:9"));
    config.sync();
}

ZYNTRA_GUI_TEST_MAIN(TestSysMenu)
#include "tst_sysmenu.moc"
