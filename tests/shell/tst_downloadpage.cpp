// The download page with its real widgets and the local HTTPS server: transfer, pause
// and resume, size and digest checks, fault modes, quitting during verification, the
// model check boxes, and the manual download dialog it opens.
#include <memory>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "downloadserverfixture.h"
#include "orchestration/settings.h"
#include "orchestration/formatbytesize.h"
#include "orchestration/plat.h"
#include "services/hashthread.h"
#include "services/modelfetch.h"
#include "services/qdownloader.h"
#include "shell/downloadhandler.h"
#include "shell/mainwindowui.h"
#include "shell/downloadpage.h"
#include "shell/manualdownloaddialog.h"

namespace {

const char kQianwenFile[] = "Qwen1_5-7B-Chat-q4_0.gguf";
const char kOrionFile[] = "Orion-14B-Chat-Int4_Q4_K_M.gguf";
// The directory part of the path under which the server offers both files; the download addresses
// in the catalogue contain it as well.
const char kServedDir[] = "20240802/";
// Indexes of the views inside the download page's own stack, not of the window's pages.
enum { Select = 0, Downloading = 1, Failed = 2, Finished = 3 };

QString sha1Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

} // namespace

// Takes the place of the desktop's browser and file manager, recording addresses in the order they
// are opened. QDesktopServices calls the slot by its name, so it must remain a slot called handle
// that takes one QUrl.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl &url) { urls << url; }
};

// One server, window and download handler serve the whole run, since building them is costly.
// QtTest calls initTestCase once, init before each test row and cleanupTestCase at the end, so
// whatever a test changes must be put back by init or by the test itself.
class TestDownloadPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void downloadVerifiesAndFinishes();
    void wrongDigestFails();
    void faultModes_data();
    void faultModes();
    void pauseQuitAndDownloadAgainResumes();
    void resumeButton_data();
    void resumeButton();
    void redownloadAfterFailure_data();
    void redownloadAfterFailure();
    void userFileSurvivesDownload_data();
    void userFileSurvivesDownload();
    void cancelAsksAndRemovesThePartialFile_data();
    void cancelAsksAndRemovesThePartialFile();
    void quitDuringVerificationChangesNothing();
    void interruptedVerificationIsRepeated_data();
    void interruptedVerificationIsRepeated();
    void progressLine_data();
    void progressLine();
    void sizeLabelsPerModel();
    void checkBoxes_data();
    void checkBoxes();
    void formatDuration_data();
    void formatDuration();
    void digestMatches_data();
    void digestMatches();
    void manualDialogLinks_data();
    void manualDialogLinks();
    void slowButtonOpensDialogForCurrentModel();

private:
    int innerPage() const { return m_ui.downloadpage->downloadtab->currentIndex(); }
    // Waits in a real event loop: QTest::qWaitFor sleeps between its rounds of events,
    // which would throttle the transfer to the reply's read buffer per sleep.
    bool waitPage(int page, int ms = 120000)
    {
        // The page alone is not enough: the handler must also be idle, so that a test does not go
        // on while a transfer or a digest is still running.
        const auto reached = [&] { return innerPage() == page && !m_download->isBusy(); };
        QEventLoop loop;
        QTimer poll;
        QElapsedTimer clock;
        clock.start();
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (reached() || clock.elapsed() > ms)
                loop.quit();
        });
        poll.start(20);
        // The loop is entered only when there is something to wait for. The condition is evaluated
        // again afterwards, so running out of time returns false.
        if (!reached())
            loop.exec();
        return reached();
    }
    // No separator is added, so modelsDir has to end with a slash; the search for set-aside files
    // below joins its paths the same way.
    QString modelPath(const char *file) const { return m_settings.modelsDir + QLatin1String(file); }

    // Declared first and therefore destroyed last: the directory outlives the server, the window
    // and the handler that use files in it.
    QTemporaryDir m_root;
    DownloadServerFixture m_server;
    QByteArray m_qianwen;
    QByteArray m_orion;
    QMainWindow m_window;
    MainWindowUi m_ui;
    Settings m_settings;
    // Pointers, because both can be built only once config.ini has been written and loaded. The
    // handler is declared after the catalogue it refers to and so is destroyed before it.
    std::unique_ptr<plat> m_catalog;
    std::unique_ptr<DownloadHandler> m_download;
    UrlCatcher m_catcher;
};

// The order matters: directories and environment first, then the server, whose host goes into
// config.ini, then the settings read from that file, and last the catalogue and the handler built
// on those settings.
void TestDownloadPage::initTestCase()
{
    QDir root(m_root.path());
    for (const char *d : {"app/assets", "app/models", "appdata", "run"})
        QVERIFY(root.mkpath(QLatin1String(d)));
    QFile::setPermissions(root.filePath("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", root.filePath("run").toLocal8Bit());
    qputenv("APPDATA", root.filePath("appdata").toLocal8Bit());

    QVERIFY(m_server.start());
    // 4 bytes of magic and 3145729 of pattern make 3145733 bytes, which the page shows as 3.00MB.
    // The odd length keeps the file from ending on a block boundary.
    m_qianwen = QByteArray("GGUF") + patternBytes(3 * 1024 * 1024 + 1, 11);
    // Served with the stated size but other bytes than the stated digest; large enough
    // that its digest takes a moment.
    m_orion = QByteArray("GGUF") + patternBytes(64 * 1024 * 1024 - 4, 12);
    // Both files are served under the names the catalogue expects, so the tests download through
    // the ordinary addresses.
    QVERIFY(m_server.put(QLatin1String(kServedDir) + kQianwenFile, m_qianwen));
    QVERIFY(m_server.put(QLatin1String(kServedDir) + kOrionFile, m_orion));

    QFile config(root.filePath("app/assets/config.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The access codes tell the links apart: the letter stands for the model, and the digit is 1
    // for the xunlei link and 2 for the baidu link. manualDialogLinks puts its expected codes
    // together from these two parts. OrionStar's digest belongs to another text, so its check
    // fails whenever it runs to the end.
    config.write(QStringLiteral("[catalog]\nhost=%1\nqianwen_size=%2\nqianwen_sha1=%3\n"
                                "orionstar_size=%4\norionstar_sha1=%5\n"
                                "[links]\nqianwen_xunlei=https://share.test/xl/qw?pwd=q1\n"
                                "qianwen_baidu=https://share.test/bd/qw?pwd=q2\n"
                                "orionstar_xunlei=https://share.test/xl/or?pwd=o1\n"
                                "orionstar_baidu=https://share.test/bd/or?pwd=o2\n")
                     .arg(m_server.host())
                     .arg(m_qianwen.size())
                     .arg(sha1Of(m_qianwen))
                     .arg(m_orion.size())
                     .arg(sha1Of("not the served file"))
                     .toUtf8());
    // Closing flushes the buffered text; without it the load on the next line could read an
    // incomplete file.
    config.close();
    m_settings = Settings::load(root.filePath("app"));
    m_catalog = std::make_unique<plat>(m_settings);
    m_download = std::make_unique<DownloadHandler>(*m_catalog, m_settings);

    m_ui.setupUi(&m_window);
    m_download->setup(&m_ui);
    // The window's part: it shows the page a controller asks for.
    connect(m_download.get(), &DownloadHandler::sig_pageRequested, m_ui.tab, &QStackedWidget::setCurrentIndex);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    // The handlers are registered for the whole process. The file scheme is needed as well,
    // because the manual dialog opens the models folder through it.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "handle");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "handle");
}

// The handlers refer to m_catcher, a member of this object, so they are taken back before it is
// destroyed.
void TestDownloadPage::cleanupTestCase()
{
    m_download->stopAll();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// Runs before each row, so a row that failed halfway cannot disturb the next. Downloads are
// stopped first; a running one could write again to the files removed below.
void TestDownloadPage::init()
{
    m_download->stopAll();
    // A test's own answers may point at its locals: none outlives it.
    m_download->setAskExisting([](const QString &, qint64) { return DownloadHandler::ExistingFile::Cancel; });
    // By default both questions are answered so that nothing is lost: an existing file stays and a
    // download is not cancelled. A test that needs another answer sets its own.
    m_download->setAskCancel([](const QString &, qint64) { return false; });
    QVERIFY(m_server.setFault("none"));
    // Rate 0 lifts the limit, and tests use it to let a slowed download run to its end.
    QVERIFY(m_server.setRate(0));
    // QFile::remove does not delete directories, so a test that puts one in the partial file's
    // place has to remove it itself.
    for (const char *f : {kQianwenFile, kOrionFile}) {
        QFile::remove(modelPath(f));
        QFile::remove(modelPath(f) + QStringLiteral(".tmpdl"));
    }
    m_ui.tab->setCurrentIndex(MainWindowUi::HomePageIndex);
    m_ui.downloadpage->downloadtab->setCurrentIndex(Select);
    m_catcher.urls.clear();
}

// Follows one download from the question about an old file to the return to the home page,
// checking at each stage which file is on disk.
void TestDownloadPage::downloadVerifiesAndFinishes()
{
    // Counts the reports to the home page: one after the verified download, a second after the way
    // back.
    QSignalSpy state(m_download.get(), &DownloadHandler::sig_modelDownloadStateChanged);
    // A file from before that this program did not verify: the user is asked, and a
    // replacement happens only once the download passed its check.
    QFile old(modelPath(kQianwenFile));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    QString askedFor;
    m_download->setAskExisting([&](const QString &path, qint64 size) {
        askedFor = QStringLiteral("%1 %2").arg(path).arg(size);
        return DownloadHandler::ExistingFile::Replace;
    });

    m_download->downloadFromHome(LlmModel::QianWen);
    // The question is asked before downloadFromHome returns, so the answer can be checked at once.
    // It names the full path and the 3 bytes of "old".
    QCOMPARE(askedFor, modelPath(kQianwenFile) + QStringLiteral(" 3"));
    QCOMPARE(m_ui.tab->currentIndex(), int(MainWindowUi::DownloadPageIndex));
    QCOMPARE(innerPage(), int(Downloading));
    // The old file is still whole while the new one is being transferred beside it.
    QCOMPARE(QFileInfo(modelPath(kQianwenFile)).size(), qint64(3));
    QCOMPARE(m_ui.downloadpage->varify_label->text(), QString::fromUtf8("正在下载大模型资源包..."));
    // The page names the model and its file.
    QVERIFY(m_ui.downloadpage->download_model_label->text().contains(QLatin1String(kQianwenFile)));
    QVERIFY(m_ui.downloadpage->cancel_btn->isVisibleTo(&m_window));
    QVERIFY(waitPage(Finished));

    QCOMPARE(state.size(), 1);
    QCOMPARE(state[0][0].value<LlmModel>(), LlmModel::QianWen);
    QFile done(modelPath(kQianwenFile));
    QVERIFY(done.open(QIODevice::ReadOnly));
    // Compared byte for byte with what was served, independently of the digest the program has
    // computed itself.
    QCOMPARE(done.readAll(), m_qianwen);
    QVERIFY(!QFileInfo::exists(modelPath(kQianwenFile) + QStringLiteral(".tmpdl")));
    QVERIFY(m_catalog->isModelFileComplete(LlmModel::QianWen));

    // Back to the home page tells the home page to look again.
    QTest::mouseClick(m_ui.downloadpage->download_finish_page_back_btn, Qt::LeftButton);
    QCOMPARE(m_ui.tab->currentIndex(), int(MainWindowUi::HomePageIndex));
    QCOMPARE(state.size(), 2);
}

// The size is right and only the digest is wrong, so the failure comes from the check after the
// transfer. Neither the file nor its partial may remain, as bytes with a wrong digest are no basis
// for a resumed download.
void TestDownloadPage::wrongDigestFails()
{
    QSignalSpy state(m_download.get(), &DownloadHandler::sig_modelDownloadStateChanged);
    m_download->downloadFromHome(LlmModel::OrionStar);
    QVERIFY(waitPage(Failed));
    // The home page is told nothing, since no model has become available.
    QCOMPARE(state.size(), 0);
    QVERIFY(!QFileInfo::exists(modelPath(kOrionFile)));
    QVERIFY(!QFileInfo::exists(modelPath(kOrionFile) + QStringLiteral(".tmpdl")));
    QCOMPARE(m_ui.downloadpage->varify_label_2->text(), QString::fromUtf8("文件校验失败"));
    QVERIFY(m_ui.downloadpage->cur_ver_label_2->text().contains(QStringLiteral("SHA-1")));
    QVERIFY(m_download->fetch()->outcome().message.contains(QStringLiteral("SHA-1 mismatch")));
}

void TestDownloadPage::faultModes_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("partial");  // bytes of the file already in the partial file
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("kept");  // the partial file stays for 继续下载
    // Of these faults, a cut connection is the one that leaves a usable beginning. After a wrong
    // size, an error status or a wrong range, the partial file is dropped.
    QTest::newRow("cut")            << QByteArray("cut")        << 0       << int(Failed)   << true;
    QTest::newRow("wrong size")     << QByteArray("wrongsize")  << 0       << int(Failed)   << false;
    QTest::newRow("404")            << QByteArray("404")        << 0       << int(Failed)   << false;
    QTest::newRow("500")            << QByteArray("500")        << 0       << int(Failed)   << false;
    // Both range rows start with 1000000 bytes on disk, because without them the download would
    // ask for no range. When the server ignores the range and sends the whole file, the download
    // must begin again from zero: appended to the old bytes, the result would be 1000000 bytes too
    // long.
    QTest::newRow("wrong range")    << QByteArray("wrongrange") << 1000000 << int(Failed)   << false;
    QTest::newRow("range ignored")  << QByteArray("norange")    << 1000000 << int(Finished) << false;
    // Without a stated length the transfer can still finish, as the catalogue knows the size and
    // the digest.
    QTest::newRow("no length")      << QByteArray("nolength")   << 0       << int(Finished) << false;
    // clang-format on
}

void TestDownloadPage::faultModes()
{
    QFETCH(QByteArray, fault);
    QFETCH(int, partial);
    QFETCH(int, page);
    QFETCH(bool, kept);
    QVERIFY(m_server.setFault(fault));
    // These bytes are a true beginning of the served file, so a correct continuation passes the
    // digest. The file object closes at the end of this block, before the download opens the same
    // path.
    if (partial > 0) {
        QFile part(modelPath(kQianwenFile) + QStringLiteral(".tmpdl"));
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write(m_qianwen.left(partial));
    }
    m_download->downloadFromHome(LlmModel::QianWen);
    QVERIFY(waitPage(page));
    // Whatever the server did: a verified file, or none at all.
    if (page == Finished) {
        QFile done(modelPath(kQianwenFile));
        QVERIFY(done.open(QIODevice::ReadOnly));
        QCOMPARE(done.readAll(), m_qianwen);
    } else {
        // The button's text follows the partial file: it offers to continue when bytes were kept
        // and to start again when they were not.
        QVERIFY(!QFileInfo::exists(modelPath(kQianwenFile)));
        QCOMPARE(m_ui.downloadpage->redown_btn->text(), kept ? QString::fromUtf8("继续下载") : QString::fromUtf8("重新下载"));
    }
    QCOMPARE(QFileInfo::exists(modelPath(kQianwenFile) + QStringLiteral(".tmpdl")), kept);
}

void TestDownloadPage::pauseQuitAndDownloadAgainResumes()
{
    // Half the file over one and a half seconds, then nothing: a report comes after the first
    // second, and however slow this machine is, the download is still running at the pause.
    QVERIFY(m_server.setFault("stall"));
    QVERIFY(m_server.setRate(1024 * 1024));
    m_download->downloadFromHome(LlmModel::QianWen);
    const QString partial = modelPath(kQianwenFile) + QStringLiteral(".tmpdl");
    // The size on disk is polled instead of the page, so the test goes on as soon as real data has
    // been written.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 200000, 60000);
    // The bytes show at once; the rate and the time left once a second has passed.
    QTRY_VERIFY_WITH_TIMEOUT(!m_ui.downloadpage->download_speed_label->text().isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(m_ui.downloadpage->download_speed_label->text().contains(QStringLiteral("MB / 3.00MB (")),
                             30000);
    // The prefix accepts any remaining time below ten minutes, which leaves room for slow
    // machines.
    QVERIFY(m_ui.downloadpage->remain_time_label->text().startsWith(QString::fromUtf8("剩余时间：00:0")));
    QVERIFY(m_ui.downloadpage->download_progressbar->value() > 0);

    QTest::mouseClick(m_ui.downloadpage->pause_btn, Qt::LeftButton);
    QVERIFY(!m_ui.downloadpage->pause_btn->isVisibleTo(&m_window));
    QVERIFY(m_ui.downloadpage->resume_btn->isVisibleTo(&m_window));
    QCOMPARE(m_ui.downloadpage->varify_label->text(), QString::fromUtf8("已暂停下载"));
    // Pausing takes effect within the click: the handler is idle at once, with no need to wait for
    // an event.
    QVERIFY(m_download->isBusy() == false);
    // Paused: what is on disk, no frozen speed or time left.
    QCOMPARE(m_ui.downloadpage->download_speed_label->text(),
             formatByteSize(QFileInfo(partial).size(), 2) + QStringLiteral(" / 3.00MB"));
    QVERIFY(m_ui.downloadpage->remain_time_label->text().isEmpty());

    // Quitting now keeps the partial file; the next download of the model continues it.
    m_download->stopAll();
    // Taken after stopAll, when nothing writes to the file any more; this exact size is the offset
    // the next request has to ask for.
    const qint64 kept = QFileInfo(partial).size();
    QVERIFY(kept > 0 && kept < m_qianwen.size());
    QVERIFY(m_server.setFault("none"));
    QVERIFY(m_server.setRate(0));
    m_ui.tab->setCurrentIndex(MainWindowUi::HomePageIndex);
    m_download->downloadFromHome(LlmModel::QianWen);
    QVERIFY(waitPage(Finished));
    // The last request shows that the download really continued. Comparing the file alone would
    // also pass if everything had been fetched again.
    QCOMPARE(m_server.requests().last().toObject().value("range").toString(), QStringLiteral("bytes=%1-").arg(kept));
    QFile done(modelPath(kQianwenFile));
    QVERIFY(done.open(QIODevice::ReadOnly));
    QCOMPARE(done.readAll(), m_qianwen);
}

void TestDownloadPage::resumeButton_data()
{
    // clang-format off
    QTest::addColumn<bool>("blocked");  // the partial file's place is taken by a directory
    QTest::addColumn<int>("page");
    QTest::newRow("continues")            << false << int(Finished);
    QTest::newRow("partial not writable") << true  << int(Failed);
    // clang-format on
}

void TestDownloadPage::resumeButton()
{
    QFETCH(bool, blocked);
    QFETCH(int, page);
    QVERIFY(m_server.setFault("stall"));  // half the file, then nothing: still running at the pause
    QVERIFY(m_server.setRate(1024 * 1024));
    m_download->downloadFromHome(LlmModel::QianWen);
    const QString partial = modelPath(kQianwenFile) + QStringLiteral(".tmpdl");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 200000, 60000);
    QTest::mouseClick(m_ui.downloadpage->pause_btn, Qt::LeftButton);
    // The download is paused here, so the size is final and serves below as both the displayed and
    // the requested offset.
    const qint64 kept = QFileInfo(partial).size();
    if (blocked) {
        QVERIFY(QFile::remove(partial));
        QVERIFY(QDir().mkdir(partial));
    }
    QVERIFY(m_server.setFault("none"));
    QVERIFY(m_server.setRate(0));

    QTest::mouseClick(m_ui.downloadpage->resume_btn, Qt::LeftButton);
    // Before the first report (a second away) the page shows the bytes already there.
    if (!blocked) {
        QCOMPARE(m_ui.downloadpage->download_speed_label->text(), formatByteSize(kept, 2) + QStringLiteral(" / 3.00MB"));
        // The bar counts in thousandths, rounded down: 1000000 bytes of 3145733 give 317.
        QCOMPARE(m_ui.downloadpage->download_progressbar->value(), int(kept * 1000 / m_qianwen.size()));
    }
    // The result is stored instead of checked on the spot, because a failing QVERIFY leaves the
    // function. The directory would then stay behind and block the downloads of the following
    // tests.
    const bool reached = waitPage(page);
    if (blocked)
        QDir().rmdir(partial);
    QVERIFY(reached);
    if (!blocked) {
        QCOMPARE(m_server.requests().last().toObject().value("range").toString(),
                 QStringLiteral("bytes=%1-").arg(kept));
        QFile done(modelPath(kQianwenFile));
        QVERIFY(done.open(QIODevice::ReadOnly));
        QCOMPARE(done.readAll(), m_qianwen);
    }
}

// The same button is pressed in both rows; what is left on disk decides whether it continues or
// starts afresh.
void TestDownloadPage::redownloadAfterFailure_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<bool>("continues");
    // A lost connection leaves good bytes: 继续下载 goes on from them.
    QTest::newRow("cut: continues") << QByteArray("cut") << true;
    // A wrong answer leaves nothing to trust: 重新下载 starts from zero.
    QTest::newRow("wrong range: afresh") << QByteArray("wrongrange") << false;
}

void TestDownloadPage::redownloadAfterFailure()
{
    QFETCH(QByteArray, fault);
    QFETCH(bool, continues);
    const QString partial = modelPath(kQianwenFile) + QStringLiteral(".tmpdl");
    QFile part(partial);
    QVERIFY(part.open(QIODevice::WriteOnly));
    // A short beginning, so that bytes added by the broken transfer can be told from those that
    // were there before.
    part.write(m_qianwen.left(1000));
    part.close();
    QVERIFY(m_server.setFault(fault));
    m_download->downloadFromHome(LlmModel::QianWen);
    QVERIFY(waitPage(Failed));
    const qint64 kept = QFileInfo(partial).size();
    // A cut transfer has added bytes to the first 1000. After a wrong range the file is gone, and
    // QFileInfo reports size 0 for a missing file.
    QCOMPARE(kept > 1000, continues);
    QVERIFY(m_server.setFault("none"));
    QTest::mouseClick(m_ui.downloadpage->redown_btn, Qt::LeftButton);
    QCOMPARE(innerPage(), int(Downloading));
    QVERIFY(waitPage(Finished));
    // A continued download asks for the bytes from the kept size on. For one that starts afresh
    // the server must have recorded a JSON null, as isNull() is false for a key that is absent.
    if (continues)
        QCOMPARE(m_server.requests().last().toObject().value("range").toString(), QStringLiteral("bytes=%1-").arg(kept));
    else
        QVERIFY(m_server.requests().last().toObject().value("range").isNull());
    QFile done(modelPath(kQianwenFile));
    QVERIFY(done.open(QIODevice::ReadOnly));
    QCOMPARE(done.readAll(), m_qianwen);
}

// Replace is left out here: it is the answer that gives up the user's file, and
// downloadVerifiesAndFinishes covers it.
void TestDownloadPage::userFileSurvivesDownload_data()
{
    QTest::addColumn<int>("choice"); // DownloadHandler::ExistingFile
    QTest::newRow("cancel") << int(DownloadHandler::ExistingFile::Cancel);
    QTest::newRow("keep aside") << int(DownloadHandler::ExistingFile::KeepAside);
}

void TestDownloadPage::userFileSurvivesDownload()
{
    // The user's own GGUF of another size under the model's name: 下载 never deletes it.
    QFETCH(int, choice);
    // 12349 bytes, another size than the catalogue's, so the file cannot pass for the finished
    // model.
    const QByteArray theirs = QByteArray("GGUF") + QByteArray(12345, 'u');
    {
        QFile f(modelPath(kQianwenFile));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(theirs);
    }
    QString asked;
    m_download->setAskExisting([&](const QString &path, qint64 size) {
        asked = QStringLiteral("%1 %2").arg(QFileInfo(path).fileName()).arg(size);
        return DownloadHandler::ExistingFile(choice);
    });
    // The count of requests shows whether the server was contacted; after Cancel it must be
    // unchanged.
    const int before = int(m_server.requests().size());
    m_download->downloadFromHome(LlmModel::QianWen);
    QCOMPARE(asked, QStringLiteral("%1 %2").arg(QLatin1String(kQianwenFile)).arg(theirs.size()));
    if (DownloadHandler::ExistingFile(choice) == DownloadHandler::ExistingFile::Cancel) {
        QCOMPARE(int(m_server.requests().size()), before);
        QFile f(modelPath(kQianwenFile));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), theirs);
        return;
    }
    QVERIFY(waitPage(Finished));
    QFile done(modelPath(kQianwenFile));
    QVERIFY(done.open(QIODevice::ReadOnly));
    QCOMPARE(done.readAll(), m_qianwen);
    // The file this program downloaded is its own: 下载 again asks nothing.
    asked.clear();
    // The answer would still be to keep the file aside. A wrongly repeated question would
    // therefore show in the recorded text and also as a second set-aside file below.
    m_download->downloadFromHome(LlmModel::QianWen);
    QVERIFY(asked.isEmpty());
    QVERIFY(waitPage(Finished));
    // A file kept aside has the model's name followed by ".user-" and a varying part, hence the
    // pattern.
    const QStringList aside =
        QDir(m_settings.modelsDir).entryList({QLatin1String(kQianwenFile) + QStringLiteral(".user-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(m_settings.modelsDir + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), theirs);
    // init clears only the model's name and its partial file, so this one has to be removed here.
    QVERIFY(kept.remove());
}

void TestDownloadPage::cancelAsksAndRemovesThePartialFile_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("confirmed") << true;
    QTest::newRow("declined") << false;
}

void TestDownloadPage::cancelAsksAndRemovesThePartialFile()
{
    QFETCH(bool, confirmed);
    // At 512 KiB per second the 3 MiB take about six seconds, which leaves time to press the
    // button in mid-transfer.
    QVERIFY(m_server.setRate(512 * 1024));
    m_download->downloadFromHome(LlmModel::QianWen);
    const QString partial = modelPath(kQianwenFile) + QStringLiteral(".tmpdl");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 100000, 20000);
    QString asked;
    // The answer refers to local variables; init replaces it before the next row runs.
    m_download->setAskCancel([&](const QString &path, qint64) {
        asked = QFileInfo(path).fileName();
        return confirmed;
    });
    QTest::mouseClick(m_ui.downloadpage->cancel_btn, Qt::LeftButton);
    QCOMPARE(asked, QLatin1String(kQianwenFile));
    // A confirmed cancel is complete when the click returns: the transfer has stopped, the partial
    // file is gone and the home page is shown.
    if (confirmed) {
        QVERIFY(!m_download->isBusy());
        QVERIFY(!QFileInfo::exists(partial));
        QCOMPARE(m_ui.tab->currentIndex(), int(MainWindowUi::HomePageIndex));
    } else {
        // After a refusal the same transfer goes on. The limit is lifted so that it reaches the
        // end quickly.
        QVERIFY(m_download->isBusy());
        QVERIFY(m_server.setRate(0));
        QVERIFY(waitPage(Finished));
    }
}

// Stops the handler at the moment the transfer ends and the digest begins, then makes sure that no
// late result reaches the page. OrionStar's 64 MiB keep the digest running long enough to be
// interrupted.
void TestDownloadPage::quitDuringVerificationChangesNothing()
{
    // Orion's digest cannot match: a finished digest would show the failed page.
    bool stoppedWhileBusy = false;
    QMetaObject::Connection c =
        connect(m_download->downloader(), &QDownloader::downloadFinished, this, [&] {
            // Read before stopAll, which makes the handler idle and would hide whether a digest
            // had been running.
            stoppedWhileBusy = m_download->isBusy();
            m_download->stopAll();
        });
    // Created after the connection above. Slots run in the order they were connected, so stopAll
    // has already been called when the spy records the signal and the wait ends.
    QSignalSpy finished(m_download->downloader(), &QDownloader::downloadFinished);
    m_download->downloadFromHome(LlmModel::OrionStar);
    QVERIFY(finished.wait(120000));
    // The handler is shared, and a connection left in place would stop the downloads of later
    // tests and write to a local variable that no longer exists.
    disconnect(c);
    QVERIFY2(stoppedWhileBusy, "the digest was running when the program quit");
    QVERIFY(!m_download->isBusy());
    QCOMPARE(m_ui.downloadpage->varify_label->text(), QString::fromUtf8("正在较验文件..."));
    // Half a second for a result that might still arrive; it would switch the view from
    // Downloading to Failed.
    QTest::qWait(500);
    QCOMPARE(innerPage(), int(Downloading));
}

void TestDownloadPage::interruptedVerificationIsRepeated_data()
{
    // clang-format off
    QTest::addColumn<bool>("kill");      // a killed process, else the program quits
    QTest::addColumn<LlmModel>("model"); // OrionStar's stated digest cannot match
    QTest::addColumn<int>("page");       // after the next start
    QTest::newRow("quit, right digest") << false << LlmModel::QianWen   << int(Finished);
    QTest::newRow("quit, wrong digest") << false << LlmModel::OrionStar << int(Failed);
    QTest::newRow("kill, right digest") << true  << LlmModel::QianWen   << int(Finished);
    QTest::newRow("kill, wrong digest") << true  << LlmModel::OrionStar << int(Failed);
    // clang-format on
}

// First leaves a complete but unchecked partial file behind, either by stopping in this process or
// by killing another one, and then plays the next start through verifyPending.
void TestDownloadPage::interruptedVerificationIsRepeated()
{
    QFETCH(bool, kill);
    QFETCH(LlmModel, model);
    QFETCH(int, page);
    const ModelInfo info = m_catalog->modelInfo(model);
    const QString partial = info.localPath + QStringLiteral(".tmpdl");
    if (kill) {
        // Another process runs the download page and dies by SIGKILL once the digest began.
        QProcess child;
        // Starts from this process's environment, including the runtime and data directories set
        // in initTestCase. The first added variable makes main run the download page instead of
        // the tests; the others tell it where the program is and which certificate to accept.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZYNTRA_DOWNLOAD_CHILD"), QString::number(int(model)));
        env.insert(QStringLiteral("ZYNTRA_DOWNLOAD_APPDIR"), m_settings.appDir);
        env.insert(QStringLiteral("ZYNTRA_DOWNLOAD_CA"), m_server.caFile());
        child.setProcessEnvironment(env);
        // The awaited line is found whether it is written to standard output or to standard error.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted());
        QByteArray out;
        // Each read takes the output away from the process, so it is collected across the rounds.
        // The wait also ends when the child exits early, instead of using up the two minutes.
        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAll()).contains("[download] verifying") ||
                                     child.state() != QProcess::Running,
                                 120000);
        child.kill();
        // Only after the process has ended are its files final and fit to be examined.
        QVERIFY(child.waitForFinished());
        QVERIFY2(out.contains("[download] verifying"), out.right(2000).constData());
    } else {
        QMetaObject::Connection c = connect(m_download->downloader(), &QDownloader::downloadFinished,
                                            this, [this] { m_download->stopAll(); });
        QSignalSpy finished(m_download->downloader(), &QDownloader::downloadFinished);
        m_download->downloadFromHome(model);
        QVERIFY(finished.wait(120000));
        disconnect(c);
        // Quit mid-check: the bytes stay in the partial file, nothing carries the model's name.
        QVERIFY(!QFileInfo::exists(info.localPath));
        // The partial file has its full size, which sets this case apart from a broken transfer:
        // only the check is outstanding.
        QCOMPARE(QFileInfo(partial).size(), info.fileSize);
    }
    // Whenever the process ended, a file under the model's name has passed its check.
    if (QFileInfo::exists(info.localPath)) {
        // The kill may arrive after the digest has ended, so an installed file is possible there.
        // It can only be QianWen, whose stated digest is the right one.
        QVERIFY(!kill || model == LlmModel::QianWen);
        QCOMPARE(HashThread::sha1Hex(info.localPath), info.sha1);
    }
    if (!QFileInfo::exists(partial))
        return; // the killed check finished first: there is nothing left to repeat

    // The next start checks the file again on the verification view before offering it.
    QVERIFY(!m_catalog->isModelFileComplete(model));
    m_ui.tab->setCurrentIndex(MainWindowUi::HomePageIndex);
    // True means that a file waiting for its check was found and the check has started.
    QVERIFY(m_download->verifyPending());
    QCOMPARE(m_ui.tab->currentIndex(), int(MainWindowUi::DownloadPageIndex));
    QCOMPARE(innerPage(), int(Downloading));
    QCOMPARE(m_ui.downloadpage->varify_label->text(), QString::fromUtf8("正在较验文件..."));
    // The view is shared with the transfer, but a running check offers no pause.
    QVERIFY(!m_ui.downloadpage->pause_btn->isVisibleTo(&m_window));
    QVERIFY(waitPage(page));
    QVERIFY(!QFileInfo::exists(partial));
    QCOMPARE(m_catalog->isModelFileComplete(model), page == Finished);
    QCOMPARE(QFileInfo::exists(info.localPath), page == Finished);
    // Either verdict uses up the partial file, so a further call finds nothing to do.
    QVERIFY(!m_download->verifyPending());
}

void TestDownloadPage::progressLine_data()
{
    // clang-format off
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<qint64>("remain");
    QTest::addColumn<QString>("speedLine");
    QTest::addColumn<QString>("remainLine");
    QTest::addColumn<int>("bar");  // -1: unchanged
    // Sizes are divided by powers of 1024 and shown with two decimals: 1610612736 / 1073741824 is
    // 1.50 and 2464154 / 1048576 is 2.35. The bar shows 1610612736 * 1000 / 4509715661, rounded
    // down to 357.
    QTest::newRow("gigabytes") << qint64(1610612736) << qint64(4509715661) << qint64(2464154) << qint64(59)
                               << "1.50GB / 4.20GB (2.35MB/s)" << QString::fromUtf8("剩余时间：00:00:59") << 357;
    QTest::newRow("start")     << qint64(0) << qint64(4096) << qint64(0) << qint64(0)
                               << "0Bytes / 4.00KB (0Bytes/s)" << QString::fromUtf8("剩余时间：00:00:00") << 0;
    // The first bytes, before any rate is known: no rate and no made-up time.
    QTest::newRow("first bytes") << qint64(65536) << qint64(4096000) << qint64(-1) << qint64(-1)
                               << "64.00KB / 3.91MB" << QString() << 16;
    // Without a usable total the line shows a question mark and the bar stays where it is, as no
    // share can be computed. Received bytes and rate are still shown: 1000000 / 1024 is 976.56.
    QTest::newRow("no length") << qint64(5000000) << qint64(-1) << qint64(1000000) << qint64(0)
                               << "4.77MB / ? (976.56KB/s)" << QString::fromUtf8("剩余时间：00:00:00") << -1;
    // Resumed from 1000000 bytes without a stated length: the total is the offset less one.
    QTest::newRow("resumed, no length") << qint64(5000000) << qint64(999999) << qint64(1000000) << qint64(0)
                               << "4.77MB / ? (976.56KB/s)" << QString::fromUtf8("剩余时间：00:00:00") << -1;
    // clang-format on
}

// Sends the downloader's signal directly, so the texts depend on the row's numbers alone and not
// on a real transfer.
void TestDownloadPage::progressLine()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(qint64, speed);
    QFETCH(qint64, remain);
    QFETCH(QString, speedLine);
    QFETCH(QString, remainLine);
    QFETCH(int, bar);
    // A report of 1 per mille first, so that each row's bar value differs from the one
    // the page remembers, whichever rows ran before.
    emit m_download->downloader()->downloadProgress(1, 1000, 0, 0);
    // Set on the widget behind the page's back. No row expects 123, so finding it again proves
    // that the report left the bar alone.
    m_ui.downloadpage->download_progressbar->setValue(123);
    emit m_download->downloader()->downloadProgress(received, total, speed, remain);
    QCOMPARE(m_ui.downloadpage->download_speed_label->text(), speedLine);
    QCOMPARE(m_ui.downloadpage->remain_time_label->text(), remainLine);
    QCOMPARE(m_ui.downloadpage->download_progressbar->value(), bar < 0 ? 123 : bar);
}

// The labels are fixed texts: they name gigabytes although the catalogue of this test states files
// of 3 MiB and 64 MiB.
void TestDownloadPage::sizeLabelsPerModel()
{
    QCOMPARE(m_ui.downloadpage->qianwen_size_label->text(), QString::fromUtf8("约占用4.2G空间"));
    QCOMPARE(m_ui.downloadpage->orionstar_size_label->text(), QString::fromUtf8("约占用8.2G空间"));
}

void TestDownloadPage::checkBoxes_data()
{
    // clang-format off
    QTest::addColumn<bool>("orionEnabled");
    QTest::addColumn<bool>("orionChecked");  // before the click on the QianWen box
    QTest::addColumn<bool>("orionAfter");
    QTest::addColumn<bool>("buttonAfter");
    QTest::addColumn<bool>("buttonAfterUncheck");  // QianWen unchecked again
    // Checking one model clears the other, but a disabled box keeps its state, checked or not. The
    // button needs a box that is both checked and enabled: in the second row OrionStar stays
    // checked, yet unchecking QianWen disables the button.
    QTest::newRow("both enabled")      << true  << true  << false << true << false;
    QTest::newRow("orion disabled")    << false << true  << true  << true << false;
    QTest::newRow("orion disabled off") << false << false << false << true << false;
    // clang-format on
}

void TestDownloadPage::checkBoxes()
{
    QFETCH(bool, orionEnabled);
    QFETCH(bool, orionChecked);
    QFETCH(bool, orionAfter);
    QFETCH(bool, buttonAfter);
    QFETCH(bool, buttonAfterUncheck);
    m_ui.tab->setCurrentIndex(MainWindowUi::DownloadPageIndex);
    m_ui.downloadpage->qianwen_checkbox->setEnabled(true);
    // QianWen has to be unchecked beforehand, since setChecked emits no signal when the state does
    // not change and the page would not react to the later check.
    m_ui.downloadpage->qianwen_checkbox->setChecked(false);
    m_ui.downloadpage->orionstar_checkbox->setEnabled(true);
    m_ui.downloadpage->orionstar_checkbox->setChecked(orionChecked);
    m_ui.downloadpage->orionstar_checkbox->setEnabled(orionEnabled);

    m_ui.downloadpage->qianwen_checkbox->setChecked(true);
    QCOMPARE(m_ui.downloadpage->orionstar_checkbox->isChecked(), orionAfter);
    QCOMPARE(m_ui.downloadpage->download_btn->isEnabled(), buttonAfter);
    m_ui.downloadpage->qianwen_checkbox->setChecked(false);
    // A checked but disabled box does not enable the button.
    QCOMPARE(m_ui.downloadpage->download_btn->isEnabled(), buttonAfterUncheck);
    // init does not reset the boxes, so they are put back here for the tests that follow.
    m_ui.downloadpage->orionstar_checkbox->setEnabled(true);
    m_ui.downloadpage->orionstar_checkbox->setChecked(false);
}

void TestDownloadPage::formatDuration_data()
{
    // clang-format off
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero")      << qint64(0)      << "00:00:00";
    QTest::newRow("59 s")      << qint64(59)     << "00:00:59";
    // 3725 seconds are 3600 + 2 * 60 + 5.
    QTest::newRow("1 h 2 m 5") << qint64(3725)   << "01:02:05";
    // The hours are not turned into days; the field grows to three digits.
    QTest::newRow("100 h")     << qint64(360000) << "100:00:00";
    // clang-format on
}

void TestDownloadPage::formatDuration()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(DownloadHandler::formatDuration(seconds), text);
}

void TestDownloadPage::digestMatches_data()
{
    // clang-format off
    QTest::addColumn<QString>("computed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("match");
    const QString lower = QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d");
    QTest::newRow("same")             << lower << lower           << true;
    // Letter case does not matter when digests are compared.
    QTest::newRow("stored upper")     << lower << lower.toUpper() << true;
    QTest::newRow("other")            << lower << QString(lower).replace(0, 1, QLatin1Char('b')) << false;
    // An empty digest matches nothing, not even another empty one. Otherwise an unreadable file
    // would pass for a model without a stated digest.
    QTest::newRow("unreadable file")  << QString() << lower        << false;
    QTest::newRow("no stored digest") << QString() << QString()    << false;
    // clang-format on
}

void TestDownloadPage::digestMatches()
{
    QFETCH(QString, computed);
    QFETCH(QString, stored);
    QFETCH(bool, match);
    QCOMPARE(DownloadHandler::digestMatches(computed, stored), match);
}

// The code column holds only the model's letter; the test adds the digit of each link.
void TestDownloadPage::manualDialogLinks_data()
{
    // clang-format off
    QTest::addColumn<LlmModel>("model");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("code");  // of the share links' access codes
    QTest::addColumn<QString>("file");
    QTest::newRow("QianWen")   << LlmModel::QianWen   << QString::fromUtf8("大模型(通义千问 7B )下载") << "q"
                               << QString::fromLatin1(kQianwenFile);
    QTest::newRow("OrionStar") << LlmModel::OrionStar << QString::fromUtf8("大模型(猎户星空 14B )下载") << "o"
                               << QString::fromLatin1(kOrionFile);
    // clang-format on
}

void TestDownloadPage::manualDialogLinks()
{
    QFETCH(LlmModel, model);
    QFETCH(QString, heading);
    QFETCH(QString, code);
    QFETCH(QString, file);
    ManualDownloadDialog dialog(m_settings, &m_window);
    dialog.setModel(model);
    // Both addresses are handed over whatever the model is, and the dialog has to choose the one
    // that belongs to the model set before.
    dialog.setBrowserUrls(m_catalog->modelInfo(LlmModel::QianWen).url,
                          m_catalog->modelInfo(LlmModel::OrionStar).url);
    QCOMPARE(dialog.size(), QSize(608, 404));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(dialog.windowTitle(), QString::fromUtf8("沃力克AI大模型评测"));
    QCOMPARE(dialog.findChild<QLabel *>("linkinfo_label")->text(), heading);
    // The order of the clicks fixes the indexes used below: 0 xunlei, 1 baidu, 2 browser, 3
    // folder.
    for (const char *b : {"xunlei_link_btn", "baidu_link_btn", "browser_link_btn", "open_folder_btn"})
        QTest::mouseClick(dialog.findChild<QPushButton *>(b), Qt::LeftButton);
    // Checked before the list is indexed, because a click that opened nothing would shift or
    // shorten it.
    QCOMPARE(m_catcher.urls.size(), 4);
    QCOMPARE(m_catcher.urls[0].query(), QStringLiteral("pwd=") + code + QLatin1Char('1'));
    QVERIFY(m_catcher.urls[0].path().startsWith(QStringLiteral("/xl/")));
    QCOMPARE(m_catcher.urls[1].query(), QStringLiteral("pwd=") + code + QLatin1Char('2'));
    QVERIFY(m_catcher.urls[1].path().startsWith(QStringLiteral("/bd/")));
    QCOMPARE(m_catcher.urls[2], QUrl(m_server.url(QLatin1String(kServedDir) + file)));
    QCOMPARE(m_catcher.urls[3], QUrl::fromLocalFile(m_settings.modelsDir));
}

void TestDownloadPage::slowButtonOpensDialogForCurrentModel()
{
    // The dialog runs modally; look at it from inside its own event loop.
    QString heading;
    // Set up before the click on the slow button, which returns only when the dialog has closed.
    // For the same reason the local variable captured by reference is still alive when the timer
    // fires.
    QTimer::singleShot(200, this, [&] {
        auto *dialog = qobject_cast<ManualDownloadDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        heading = dialog->findChild<QLabel *>("linkinfo_label")->text();
        QTest::mouseClick(dialog->findChild<QPushButton *>("browser_link_btn"), Qt::LeftButton);
        // Comes last, because closing the dialog ends the modal loop and lets the test go on.
        QTest::mouseClick(dialog->findChild<QPushButton *>("sys_close_btn"), Qt::LeftButton);
    });
    // Starting and stopping at once leaves the page on the Downloading view with OrionStar as its
    // current model, without waiting for 64 MiB.
    m_download->downloadFromHome(LlmModel::OrionStar);
    m_download->stopAll();
    QTest::mouseClick(m_ui.downloadpage->downloading_page_slow_btn, Qt::LeftButton);
    QCOMPARE(heading, QString::fromUtf8("大模型(猎户星空 14B )下载"));
    // value(0) gives an empty address when nothing was opened, so the comparison fails instead of
    // reading past the end of the list.
    QCOMPARE(m_catcher.urls.value(0), QUrl(m_server.url(QLatin1String(kServedDir) + kOrionFile)));
    QCOMPARE(innerPage(), int(Downloading));
}

// The other side of the kill rows: the download page in a process of its own, which
// the test ends with SIGKILL while the digest runs.
static int runKilledChild(const QByteArray &model)
{
    // Loads the same program directory as the parent, so the partial file appears where the parent
    // looks for it after the kill.
    const Settings settings = Settings::load(qEnvironmentVariable("ZYNTRA_DOWNLOAD_APPDIR"));
    // A new process does not share the parent's TLS settings. The test server's certificate has to
    // be added to the default configuration before the download makes its first connection.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(QSslCertificate::fromPath(qEnvironmentVariable("ZYNTRA_DOWNLOAD_CA")));
    QSslConfiguration::setDefaultConfiguration(conf);
    QMainWindow window;
    MainWindowUi ui;
    ui.setupUi(&window);
    plat catalog(settings);
    DownloadHandler download(catalog, settings);
    download.setup(&ui);
    QObject::connect(&download, &DownloadHandler::sig_pageRequested, ui.tab, &QStackedWidget::setCurrentIndex);
    download.downloadFromHome(LlmModel(model.toInt()));
    // Nothing here ends the loop; the process runs until the parent kills it, even if the digest
    // finishes earlier.
    return QCoreApplication::exec();
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Decided before the test object exists, so the child does not create a server fixture and a
    // temporary directory of its own.
    const QByteArray child = qgetenv("ZYNTRA_DOWNLOAD_CHILD");
    if (!child.isEmpty())
        return runKilledChild(child);
    TestDownloadPage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_downloadpage.moc"
