// The update dialog against the local update server: every page it can reach, what
// is left on disk, and the start of the verified installer.
#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include "guitestmain.h"
#include "orchestration/settings.h"
#include "services/installerstore.h"
#include "shell/updatedialog.h"
#include "updateserverfixture.h"

// Stands in for the desktop's file browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Filled in call order by open(). debugKeys() compares the whole list, so opening the same URL
    // twice would show up as well.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name "open" through the meta-object system, so it has to
    // stay a slot that takes one QUrl.
    void open(const QUrl &url) { urls.append(url); }
};

namespace {

// The tests use the stack's index as the dialog's state: 0 checking, 1 up to date, 2 newer version
// offered, 3 downloading, 4 downloaded, 5 download failed, 6 check failed. The stack must exist
// under the object name "tab", because the lookup result is used without a test.
int pageOf(const UpdateDialog &dialog)
{
    return dialog.findChild<QStackedWidget *>(QStringLiteral("tab"))->currentIndex();
}

QString textOf(const UpdateDialog &dialog, const char *name)
{
    return dialog.findChild<QLabel *>(QLatin1String(name))->text();
}

void click(const UpdateDialog &dialog, const char *name)
{
    QTest::mouseClick(dialog.findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
}

// Frame shown by the checking animation, read back from its style.
int animationFrame(const UpdateDialog &dialog)
{
    // Captures the two varying offsets of the picture slice. A style ending in ") 0 842 0 1684;"
    // gives 842 and 1684.
    static const QRegularExpression slice(QStringLiteral("\\) 0 (\\d+) 0 (\\d+);"));
    const auto m = slice.match(dialog.findChild<QLabel *>(QStringLiteral("ani_label"))->styleSheet());
    // The two offsets cut away 2526 = 6 x 421 pixels together, which leaves one frame of 421. A
    // style that does not match, or offsets with another sum, gives -1, so callers wait for a
    // value of at least 0 before they use the frame.
    if (!m.hasMatch() || m.captured(1).toInt() + m.captured(2).toInt() != 2526)
        return -1;
    // For the offsets 842 and 1684 this is 842 / 421 = frame 2. The range is 0 to 6, hence the
    // modulo 7 in the animation test.
    return m.captured(1).toInt() / 421;
}

} // namespace

class TestUpdateDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void check_data();
    void check();
    void longChangelogIsElided();
    void download_data();
    void download();
    void redownloadAfterFailure();
    void animationCarriesOverToTheNextDialog();
    void silentServerTimesOut();
    void closedPortShowsFailureAndTriesAgain();
    void debugKeys();
    void installStartsTheVerifiedFileAndEnds(); // last: it ends the event loop

private:
    // Writes one key into config.ini. A dialog sees the change only when it is built afterwards
    // from settings().
    void setConfig(const QString &key, const QString &value);
    QString privateDir() const;
    QStringList leftInPrivateDir() const;

    // Shared by all tests of the class. A test may stop it, since init() starts it again before
    // the next one.
    UpdateServerFixture m_server;
    // The settings a start would read now: config.ini as setConfig left it.
    Settings settings() const
    {
        // The reload works on a copy, so m_settings keeps the paths and version from
        // initTestCase() and no configured value sticks to it from one test to the next.
        Settings s = m_settings;
        s.reloadConfig();
        return s;
    }

    // Holds the program folder, the application data and the temp folder of the run. QTemporaryDir
    // removes the tree when the test object goes.
    QTemporaryDir m_root;
    Settings m_settings;
    // The exact bytes of the helper program: served as the download, described by the manifests
    // and compared with what the dialog stored.
    QByteArray m_installer;
};

void TestUpdateDialog::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(m_server.start());
    qputenv("APPDATA", QFile::encodeName(m_root.filePath(QStringLiteral("appdata"))));
    m_settings = Settings::load(m_root.filePath(QStringLiteral("app")));
    // The temp folder lies one level below "tmp" on purpose: download() lists "tmp" afterwards and
    // expects "user" alone, so a file that climbed out of the temp folder would be seen.
    m_settings.tempDir = m_root.filePath(QStringLiteral("tmp/user"));
    QVERIFY(QDir().mkpath(m_settings.tempDir));
    QVERIFY(QDir().mkpath(m_settings.assetsDir));
    // The version the manifests are measured against: 1.0.2 and 1.2.0 count as newer, 1.0.1 and
    // 1.0 do not.
    m_settings.version = QStringLiteral("1.0.1");

    // A real program and not a block of arbitrary bytes, because the last test starts the
    // downloaded file and reads what it wrote.
    QFile helper(QStringLiteral(ZYNTRA_MARKER_INSTALLER));
    QVERIFY(helper.open(QIODevice::ReadOnly));
    m_installer = helper.readAll();
    QVERIFY(m_server.putInstaller(QStringLiteral("ZyntraSetup.bin"), m_installer));
}

void TestUpdateDialog::init()
{
    // closedPortShowsFailureAndTriesAgain() stops the server, and a failure in the middle of it
    // would leave it stopped for the tests that follow.
    if (!m_server.isRunning())
        QVERIFY(m_server.restart());
    // Both keys are rewritten before each test and each data row, because some tests point the
    // host at a mute peer and one download row sets a wrong signing text.
    setConfig(QStringLiteral("update/host"), m_server.host());
    setConfig(QStringLiteral("update/sign_text"), QString::fromLatin1(UpdateServerFixture::kSignText));
    // Without this, an installer stored by an earlier row would be counted by leftInPrivateDir()
    // in the next one.
    QDir(privateDir()).removeRecursively();
}

void TestUpdateDialog::setConfig(const QString &key, const QString &value)
{
    QSettings config(m_settings.configFilePath(), QSettings::IniFormat);
    config.setValue(key, value);
    // Puts the value on disk before returning, since settings() reads the file again through a
    // separate object.
    config.sync();
}

QString TestUpdateDialog::privateDir() const
{
    // Repeats the path under which the dialog stores installers, with the effective user id as its
    // last part: for user 1000 the folder is "zyntradesk-update-1000" inside the temp folder. If
    // the naming changes in the program, it has to change here too.
    return m_settings.tempDir + QStringLiteral("/zyntradesk-update-") + QString::number(::geteuid());
}

QStringList TestUpdateDialog::leftInPrivateDir() const
{
    // Hidden and system entries are listed too, so a partial download under a dotted name would
    // not go unnoticed. A folder that does not exist gives the same empty list as an empty one.
    return QDir(privateDir()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// clang-format off
void TestUpdateDialog::check_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<int>("page");
    QTest::newRow("same version")    << QByteArray(R"({"version":"1.0.1"})") << 1;
    // 1.0 has fewer parts than the running 1.0.1. With the missing part taken as 0 it is the older
    // one, so the dialog must answer "up to date" and offer nothing.
    QTest::newRow("shorter, padded") << QByteArray(R"({"version":"1.0"})")   << 1;
    // The title carries markup so that check() can prove the label prints the tags as text and
    // does not render them.
    QTest::newRow("newer") << QByteArray(R"({"version":"1.0.2","changelog":{"title":"<b>T</b>","line1":"L1","line2":"L2"}})")
                           << 2;
    // Nothing read and compared: the check failed, never "up to date".
    QTest::newRow("not json")             << QByteArray("<html>busy</html>") << 6;
    QTest::newRow("version not a string") << QByteArray(R"({"version":2})")  << 6;
    // An empty array is the sign for check() to remove the manifest from the server, not a
    // manifest without content.
    QTest::newRow("no manifest (404)")    << QByteArray()                    << 6;
}
// clang-format on

void TestUpdateDialog::check()
{
    QFETCH(QByteArray, manifest);
    QFETCH(int, page);
    // The manifest has to be deleted here, because the rows share the server's folder and the file
    // of the previous row would still be served.
    if (manifest.isEmpty())
        QFile::remove(m_server.wwwDir() + QStringLiteral("/zyntra_pc_v1.dat"));
    else
        QVERIFY(m_server.putManifest(manifest));

    UpdateDialog dialog(settings());
    dialog.show();
    // No event loop has run since show(), so the answer cannot have been handled yet and the
    // dialog must still be on its checking page.
    QCOMPARE(pageOf(dialog), 0);
    QTRY_COMPARE_WITH_TIMEOUT(pageOf(dialog), page, 10000);
    QCOMPARE(textOf(dialog, "cur_ver_label"), QStringLiteral("当前版本号：1.0.1"));
    if (page == 6)
        QVERIFY(!textOf(dialog, "check_reason_label").isEmpty());
    if (page == 2) {
        QCOMPARE(textOf(dialog, "title_label"), QStringLiteral("<b>T</b>"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("title_label"))->textFormat(), Qt::PlainText);
        QCOMPARE(textOf(dialog, "line2_label"), QStringLiteral("L2"));
    }
    // The animation stops with the answer.
    const QString style = dialog.findChild<QLabel *>(QStringLiteral("ani_label"))->styleSheet();
    // The comparison tells something only while this wait is longer than one step of the
    // animation. A slower animation would need a longer wait here.
    QTest::qWait(250);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("ani_label"))->styleSheet(), style);
}

void TestUpdateDialog::longChangelogIsElided()
{
    // The changelog comes from the server in any length: cut to its line, whole in the tip.
    const QString title = QString::fromUtf8("新版本 1.0.2：") + QString(60, QChar(0x5FEB));
    const QString line1 = QStringLiteral("faster ").repeated(30);
    QVERIFY(m_server.putManifest(QJsonDocument(QJsonObject{{"version", "1.0.2"},
                                                           {"changelog", QJsonObject{{"title", title},
                                                                                     {"line1", line1},
                                                                                     {"line2", "L2"}}}})
                                     .toJson(QJsonDocument::Compact)));
    UpdateDialog dialog(settings());
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(pageOf(dialog), 2, 10000);
    for (auto [name, full] : {std::pair{"title_label", title}, std::pair{"line1_label", line1}}) {
        auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
        // U+2026 is the single ellipsis character, not three dots.
        QVERIFY2(label->text().endsWith(QChar(0x2026)), name);
        QCOMPARE(label->toolTip(), full);
        // Measures the shortened text against the label, so a cut after a fixed number of
        // characters would fail as soon as the glyphs are wider than expected.
        QVERIFY2(label->sizeHint().width() <= label->width(), name);
    }
    QCOMPARE(textOf(dialog, "line2_label"), QStringLiteral("L2"));
    // A line that fits gets no tip. Otherwise the tip would merely repeat what can be read
    // already.
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("line2_label"))->toolTip().isEmpty());
    const QString shots = qEnvironmentVariable("ZYNTRA_SCREENSHOT_DIR");
    if (!shots.isEmpty() && QDir().mkpath(shots))
        dialog.grab().save(shots + QStringLiteral("/cn-update-long-changelog.png"));
}

// clang-format off
void TestUpdateDialog::download_data()
{
    // Qt runs initTestCase() before it asks for the rows, so m_installer is filled by now and the
    // digest is that of the file on the server.
    const QString sha1 = QString::fromLatin1(QCryptographicHash::hash(m_installer, QCryptographicHash::Sha1).toHex());
    QTest::addColumn<QString>("urlPath");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QJsonObject>("edit");
    QTest::addColumn<QString>("signText");
    QTest::addColumn<int>("page");
    const QString path = QStringLiteral("/ai/pc/ZyntraSetup.bin");
    const QString name = QStringLiteral("ZyntraSetup.bin");
    const QString text = QString::fromLatin1(UpdateServerFixture::kSignText);
    QTest::newRow("verified") << path << name << QJsonObject() << text << 4;
    // Hex digits may come in either case, and the digest must match all the same.
    QTest::newRow("upper-case digest") << path << name << QJsonObject{{"hash", sha1.toUpper()}} << text << 4;
    // The download succeeds although the name climbs: the file is stored under
    // InstallerStore::safeFileName(), and download() then checks that nothing landed outside the
    // private folder.
    QTest::newRow("climbing file name") << path << "../../x" << QJsonObject() << text << 4;
    // One byte more than the server delivers, the smallest difference that must be refused.
    QTest::newRow("size too big") << path << name << QJsonObject{{"filesize", m_installer.size() + 1}} << text << 5;
    QTest::newRow("no filesize") << path << name << QJsonObject{{"filesize", QJsonValue()}} << text << 5;
    QTest::newRow("wrong digest") << path << name << QJsonObject{{"hash", QString(40, QLatin1Char('0'))}} << text << 5;
    QTest::newRow("no digest") << path << name << QJsonObject{{"hash", QJsonValue()}} << text << 5;
    QTest::newRow("transfer cut") << "/ai/pc/cut/ZyntraSetup.bin" << name << QJsonObject() << text << 5;
    QTest::newRow("signature refused") << path << name << QJsonObject() << "wrongWrong12" << 5;
    // Unlike the climbing name above, this one ends on the failure page and leaves no file.
    QTest::newRow("file name dot dot") << path << "sub/.." << QJsonObject() << text << 5;
}
// clang-format on

void TestUpdateDialog::download()
{
    QFETCH(QString, urlPath);
    QFETCH(QString, fileName);
    QFETCH(QJsonObject, edit);
    QFETCH(QString, signText);
    QFETCH(int, page);
    // 1.2.0 is newer than the running 1.0.1, so each row passes the check and differs only from
    // the click on.
    QVERIFY(m_server.putManifestFor(QStringLiteral("1.2.0"), urlPath, fileName, m_installer, edit));
    setConfig(QStringLiteral("update/sign_text"), signText);

    UpdateDialog dialog(settings());
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(pageOf(dialog), 2, 10000);
    click(dialog, "update_btn");
    // The page is read straight after the click. The failure page is accepted here too, because a
    // download may be refused before a transfer begins.
    QVERIFY(pageOf(dialog) == 3 || pageOf(dialog) == 5);
    // Waits for either ending, so a wrong one fails at once in the next line with its page number
    // and not after ten seconds without a hint.
    QTRY_VERIFY_WITH_TIMEOUT(pageOf(dialog) == 4 || pageOf(dialog) == 5, 10000);
    QCOMPARE(pageOf(dialog), page);

    if (page == 5) {
        QCOMPARE(leftInPrivateDir(), QStringList());
        return;
    }
    const QString stored = privateDir() + QLatin1Char('/') + InstallerStore::safeFileName(fileName);
    // The list must hold the installer alone, which also rules out a temporary file left beside
    // it.
    QCOMPARE(leftInPrivateDir(), QStringList{QFileInfo(stored).fileName()});
    QFile file(stored);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), m_installer);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(stored).constData(), &st), 0);
    // Read and execute for the owner and nothing for others: the file can be started but not
    // opened for writing in the ordinary way after its check.
    QCOMPARE(st.st_mode & 0777, mode_t(0500));
    QCOMPARE(textOf(dialog, "update_info_label"), QStringLiteral("下载完成"));
    QCOMPARE(dialog.findChild<QProgressBar *>(QStringLiteral("progressbar"))->value(), 100);
    // Nothing escaped the private directory.
    QCOMPARE(QDir(m_root.filePath(QStringLiteral("tmp"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("user")});
}

void TestUpdateDialog::redownloadAfterFailure()
{
    // The installer is not on the server yet: the first transfer fails.
    QVERIFY(m_server.putManifestFor(QStringLiteral("1.2.0"), QStringLiteral("/ai/pc/ZyntraLater.bin"),
                                    QStringLiteral("ZyntraLater.bin"), m_installer));
    UpdateDialog dialog(settings());
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(pageOf(dialog), 2, 10000);
    click(dialog, "update_btn");
    QTRY_COMPARE_WITH_TIMEOUT(pageOf(dialog), 5, 10000);

    // The failed page's button starts a fresh, newly signed transfer.
    QVERIFY(m_server.putInstaller(QStringLiteral("ZyntraLater.bin"), m_installer));
    click(dialog, "reupdate_btn");
    // Read without running the event loop, so the click itself must have reset the text from the
    // failed attempt.
    QCOMPARE(textOf(dialog, "update_info_label"), QStringLiteral("正在下载新版本..."));
    QTRY_COMPARE_WITH_TIMEOUT(pageOf(dialog), 4, 10000);
    QFile file(privateDir() + QStringLiteral("/ZyntraLater.bin"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), m_installer);
}

void TestUpdateDialog::animationCarriesOverToTheNextDialog()
{
    // A peer that takes the connection and never answers keeps the dialog checking.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // The system picked a free port in listen(), so it can be written to the configuration only
    // after that call.
    setConfig(QStringLiteral("update/host"), QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));

    int last = -1;
    {
        UpdateDialog first(settings());
        first.show();
        QTRY_VERIFY(animationFrame(first) >= 0);
        const int start = animationFrame(first);
        // Three steps on, with wrap-around: a start at frame 5 waits for (5 + 3) % 7 = 1. If a
        // poll misses the frame, it comes round again within the time allowed.
        QTRY_VERIFY_WITH_TIMEOUT(animationFrame(first) == (start + 3) % 7, 30000);
        last = animationFrame(first);
        first.close();
    }
    UpdateDialog second(settings());
    second.show();
    QTRY_VERIFY(animationFrame(second) >= 0);
    // The first dialog is destroyed by now, so the position must live outside the dialog. After
    // frame 6 the next one is (6 + 1) % 7 = 0, and a second dialog starting over at 0 would fail
    // for other values of last.
    QCOMPARE(animationFrame(second), (last + 1) % 7);
    QCOMPARE(pageOf(second), 0);
}

void TestUpdateDialog::silentServerTimesOut()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    setConfig(QStringLiteral("update/host"), QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
    // Long enough that the page is still the checking one once the check has reached the server.
    setConfig(QStringLiteral("update/check_timeout_ms"), QStringLiteral("2000"));
    UpdateDialog dialog(settings());
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 30000);
    QCOMPARE(pageOf(dialog), 0);
    QTRY_COMPARE_WITH_TIMEOUT(pageOf(dialog), 6, 30000);
    QCOMPARE(textOf(dialog, "check_reason_label"), QStringLiteral("更新服务器没有应答"));
    // The file outlives this test and init() does not rewrite this key, so the two seconds must
    // not remain for the tests after it.
    setConfig(QStringLiteral("update/check_timeout_ms"), QString());
}

// A port nobody listens on: the failure page with the cause in one line, then "重试"
// (the default button, pressed with Return) against the server that answers.
void TestUpdateDialog::closedPortShowsFailureAndTriesAgain()
{
    // The configured server is down: its port is closed.
    QVERIFY(m_server.putManifest(QByteArray(R"({"version":"1.0.1"})")));
    m_server.stop();
    UpdateDialog dialog(settings());
    dialog.show();
    // The focus on the retry button and the Return key below depend on an active window.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_COMPARE_WITH_TIMEOUT(pageOf(dialog), 6, 10000);
    const QLabel *reason = dialog.findChild<QLabel *>(QStringLiteral("check_reason_label"));
    QVERIFY(reason->isVisible());
    QVERIFY2(!reason->text().isEmpty() && !reason->text().contains(QLatin1Char('\n')), qPrintable(reason->text()));
    QCOMPARE(textOf(dialog, "check_failed_label"), QStringLiteral("无法检查更新"));
    auto *retry = dialog.findChild<QPushButton *>(QStringLiteral("recheck_btn"));
    QVERIFY(retry->isDefault());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(retry));
    const QByteArray dir = qgetenv("ZYNTRA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        dialog.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/update-check-failed.png"));

    // Back up on the same port: trying again reaches it.
    QVERIFY(m_server.restart());
    // The key goes to whatever has the focus, as a user's key press would, and not to the button
    // by name.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(pageOf(dialog), 1, 10000);
}

void TestUpdateDialog::debugKeys()
{
    UrlRecorder files;
    // The recorder is a local object, so the handler has to be removed again before this function
    // ends.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "open");
    QVERIFY(m_server.putManifest(QByteArray(R"({"version":"1.0.1"})")));
    {
        UpdateDialog plain(settings());
        plain.show();
        QTRY_COMPARE_WITH_TIMEOUT(pageOf(plain), 1, 10000);
        QTest::keyClick(&plain, Qt::Key_F4);
        QTest::keyClick(&plain, Qt::Key_F3);
        QCOMPARE(pageOf(plain), 1);
        QVERIFY(files.urls.isEmpty());
    }

    // Started with the debug option.
    Settings debug = settings();
    // Set on the copy before the dialog is built from it.
    debug.debugMode = true;
    UpdateDialog dialog(debug);
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(pageOf(dialog), 1, 10000);
    // Starts from page 1 and presses F4 seven times, once round the seven pages: past 6 it wraps
    // to 0 and ends on 1 again.
    for (int expected : {2, 3, 4, 5, 6, 0, 1}) {
        QTest::keyClick(&dialog, Qt::Key_F4);
        QCOMPARE(pageOf(dialog), expected);
    }
    QTest::keyClick(&dialog, Qt::Key_F3);
    QCOMPARE(files.urls, QList<QUrl>{QUrl::fromLocalFile(debug.tempDir)});
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QVERIFY(dialog.isVisible());
}

void TestUpdateDialog::installStartsTheVerifiedFileAndEnds()
{
    const QString marker = m_root.filePath(QStringLiteral("marker"));
    // The started installer inherits the environment and learns from it where to write its marker.
    qputenv("ZYNTRA_TEST_MARKER", QFile::encodeName(marker));
    QVERIFY(m_server.putManifestFor(QStringLiteral("1.2.0"), QStringLiteral("/ai/pc/ZyntraSetup.bin"),
                                    QStringLiteral("ZyntraSetup.bin"), m_installer));

    UpdateDialog dialog(settings());
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(pageOf(dialog), 2, 10000);
    click(dialog, "update_btn");
    QTRY_COMPARE_WITH_TIMEOUT(pageOf(dialog), 4, 10000);

    // The click ends the application's event loop with 0; a stuck dialog ends it with 99.
    QTimer::singleShot(0, &dialog, [&] { click(dialog, "install_btn"); });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });
    QCOMPARE(QCoreApplication::exec(), 0);

    // The installer is a separate process and may write its marker after this application's loop
    // has ended, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 60000);
    QFile f(marker);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Compares the whole marker, so the argument --update must have reached the installer.
    QCOMPARE(f.readAll(), QByteArray("marker-installer\n1\n--update\n"));
}

ZYNTRA_GUI_TEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
