// QDownloader against the local HTTPS server: resume, partial-file rules, progress
// reports and every fault mode the server can play.
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include <sys/resource.h>

#include "downloadserverfixture.h"
#include "services/qdownloader.h"

namespace {

// A file that cannot be opened reads as empty, so this only proves something when compared with
// content that is not empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parent directory must exist. A failed check here returns from this helper only: the calling
// test is marked as failed but runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

} // namespace

// Each test drives a fresh QDownloader against one shared server whose fault mode and rate decide
// how the transfer goes. The usual path is start(), a wait for downloadFinished, then checks on
// isSuccess(), on the target file and on the ".tmpdl" partial file beside it. start() answers 0
// when the transfer began and another number when it did not. The server's request log shows which
// range was asked for.
class TestQDownloader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void transfer_data();
    void transfer();
    void progressDescribesWholeFile();
    void shortTransferReportsOnlyTheFinish();
    void completeTargetDeletedAtStart();
    void startFailures_data();
    void startFailures();
    void pauseResumeAndStartWhileRunning();
    void fullDiskFailsTheTransfer();

private:
    // The count is looked at first because wait() only notices signals emitted after it is called;
    // a finish that had already arrived would otherwise run into the timeout.
    bool waitFinished(QSignalSpy &finished, int ms = 20000) { return finished.size() > 0 || finished.wait(ms); }

    DownloadServerFixture m_server;
    QTemporaryDir m_tmp;
    QByteArray m_file;
    QString m_target;
};

void TestQDownloader::initTestCase()
{
    QVERIFY(m_server.start());
    // 3145745 bytes, an odd size, so the last piece does not fill a round block. This is the
    // reference that downloaded files are compared with.
    m_file = patternBytes(3 * 1024 * 1024 + 17);
    QVERIFY(m_server.put(QStringLiteral("model.gguf"), m_file));
}

void TestQDownloader::init()
{
    // The server outlives the single test, so a fault or rate set by the previous one would still
    // be in force here.
    QVERIFY(m_server.setFault("none"));
    QVERIFY(m_server.setRate(0));
    // The directory is named after the test function, and the data rows of one function share it;
    // that is why leftovers of the previous row are removed below. The directory itself is not
    // created here, so a test that places files must do it first.
    m_target = m_tmp.filePath(QStringLiteral("models/%1/model.gguf").arg(QTest::currentTestFunction()));
    QFile::remove(m_target);
    QFile::remove(m_target + QStringLiteral(".tmpdl"));
}

void TestQDownloader::transfer_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("partial");  // bytes already in the partial file, all 'P'
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("ok");
    // what the target holds on success: the concatenation, or the whole file afresh
    QTest::addColumn<bool>("appended");

    // Less than the file's 3145745 bytes, so a resume from here still has 2145742 bytes to fetch.
    const int n = 1000003;
    //                              fault          partial keep   ok     appended
    QTest::newRow("fresh")       << QByteArray("none")       << 0 << true  << true  << false;
    // The partial bytes are deliberately not the file's own start. A resumed target begins with
    // 1000003 'P' bytes and a fresh one equals the served file, so the content tells which of the
    // two happened.
    QTest::newRow("resume")      << QByteArray("none")       << n << true  << true  << true;
    // The partial file is there but must be ignored: no range is requested and the whole file
    // arrives.
    QTest::newRow("keep off")    << QByteArray("none")       << n << false << true  << false;
    QTest::newRow("no length")   << QByteArray("nolength")   << 0 << true  << true  << false;
    // A server that ignores the range must not leave the partial bytes in front.
    QTest::newRow("range ignored") << QByteArray("norange")  << n << true  << true  << false;
    // Here the partial bytes cannot be continued with what the server sends, so the transfer has
    // to fail instead of joining pieces that do not fit.
    QTest::newRow("wrong range") << QByteArray("wrongrange") << n << true  << false << false;
    QTest::newRow("cut fresh")   << QByteArray("cut")        << 0 << true  << false << false;
    QTest::newRow("cut resume")  << QByteArray("cut")        << n << true  << false << false;
    QTest::newRow("404")         << QByteArray("404")        << n << true  << false << false;
    QTest::newRow("500")         << QByteArray("500")        << 0 << true  << false << false;
    // The header phase is bounded in size (an endless header) and in time (none at all).
    QTest::newRow("endless header") << QByteArray("endlessheader") << n << true << false << false;
    // Ends through the header timeout that transfer() sets.
    QTest::newRow("no header")   << QByteArray("silent")     << 0 << true  << false << false;
    // clang-format on
}

void TestQDownloader::transfer()
{
    QFETCH(QByteArray, fault);
    QFETCH(int, partial);
    QFETCH(bool, keep);
    QFETCH(bool, ok);
    QFETCH(bool, appended);
    QVERIFY(m_server.setFault(fault));

    // writeFile() does not create directories.
    QDir().mkpath(QFileInfo(m_target).absolutePath());
    const QByteArray prefix(partial, 'P');
    if (partial > 0)
        writeFile(m_target + QStringLiteral(".tmpdl"), prefix);

    QDownloader d;
    d.setUrl(m_server.url(QStringLiteral("model.gguf")));
    d.setFilePath(m_target);
    d.setKeepPartial(keep);
    // Well below the 20 s that waitFinished() allows, so a silent server ends as a reported
    // failure and not as a test timeout.
    d.setHeaderTimeoutMs(5000);
    QSignalSpy finished(&d, &QDownloader::downloadFinished);
    QCOMPARE(d.start(), 0);
    // No event loop has run since start(), so the transfer must still count as running, however
    // quickly the server answers.
    QVERIFY(d.isRunning());
    QVERIFY(waitFinished(finished));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!d.isRunning());
    QVERIFY(d.percent() >= 0 && d.percent() <= 100);

    // The log also holds requests of earlier rows; the last entry belongs to this one.
    const QJsonObject request = m_server.requests().last().toObject();
    // With 1000003 partial bytes the header reads "bytes=1000003-", open-ended up to the end of
    // the file. Without a resume the log must hold an explicit JSON null: isNull() is false for a
    // missing member.
    if (partial > 0 && keep)
        QCOMPARE(request.value("range").toString(), QStringLiteral("bytes=%1-").arg(partial));
    else
        QVERIFY(request.value("range").isNull());

    QCOMPARE(d.isSuccess(), ok);
    // Success or failure, nothing half-done stays behind as a partial file.
    QVERIFY(!QFileInfo::exists(m_target + QStringLiteral(".tmpdl")));
    // A failed transfer must not leave a target, since its mere presence would look like a
    // finished download.
    if (!ok) {
        QVERIFY(!QFileInfo::exists(m_target));
        QVERIFY(!d.lastErrorText().isEmpty());
    } else if (appended) {
        QCOMPARE(readAll(m_target), prefix + m_file.mid(partial));
    } else {
        QCOMPARE(readAll(m_target), m_file);
    }
}

void TestQDownloader::progressDescribesWholeFile()
{
    // About 2.5 s at this rate: two reports, each more than a second after the last.
    const int offset = 1000000;
    // 921600 bytes a second. 2145745 bytes remain after the offset, which takes about 2.3 s and so
    // passes the one-second mark at which reports begin.
    const qint64 rate = 900 * 1024;
    QVERIFY(m_server.setRate(rate));
    QDir().mkpath(QFileInfo(m_target).absolutePath());
    // Here the partial file is the real start of the file, so the resumed result must equal the
    // whole file.
    writeFile(m_target + QStringLiteral(".tmpdl"), m_file.left(offset));

    QDownloader d;
    d.setUrl(m_server.url(QStringLiteral("model.gguf")));
    d.setFilePath(m_target);
    d.setKeepPartial(true);
    QSignalSpy progress(&d, &QDownloader::downloadProgress);
    QSignalSpy finished(&d, &QDownloader::downloadFinished);
    QElapsedTimer clock;
    QList<qint64> at;
    // The spy keeps the arguments but not the time of arrival, so a second connection records it;
    // at[i] belongs to progress[i].
    connect(&d, &QDownloader::downloadProgress, this, [&] { at << clock.elapsed(); });
    clock.start();
    QCOMPARE(d.start(), 0);
    QVERIFY(waitFinished(finished));
    QVERIFY(d.isSuccess());
    QCOMPARE(readAll(m_target), m_file);

    QVERIFY2(progress.size() >= 1, "a transfer of more than a second reports progress");
    for (int i = 0; i < progress.size(); ++i) {
        // The arguments are bytes received, total bytes, bytes per second and seconds left.
        // Received and total include the resumed part, so the first report is already above the
        // offset.
        const qint64 received = progress[i][0].toLongLong();
        QVERIFY(received > offset && received <= m_file.size());
        QCOMPARE(progress[i][1].toLongLong(), qint64(m_file.size()));
        const qint64 speed = progress[i][2].toLongLong();
        // The average over this transfer only: the resumed bytes do not count.
        QVERIFY2(speed > 0 && speed < 4 * rate, qPrintable(QString::number(speed)));
        const qint64 remain = progress[i][3].toLongLong();
        // Speed was checked to be above zero, so the division is valid. It truncates, and the +1
        // leaves room for rounding up: with 1921600 received at 921600 a second, 1224145 / 921600
        // gives 1, so up to 2 is accepted.
        QVERIFY(remain >= 0 && remain <= (m_file.size() - received) / speed + 1);
        // The first report may not come before 950 ms and the second not before 1950 ms; the 50 ms
        // allow for timer tolerance.
        QVERIFY(at[i] > 1000 * (i + 1) - 50);
    }
}

void TestQDownloader::shortTransferReportsOnlyTheFinish()
{
    QDownloader d;
    d.setUrl(m_server.url(QStringLiteral("model.gguf")));
    d.setFilePath(m_target);
    QSignalSpy progress(&d, &QDownloader::downloadProgress);
    QSignalSpy finished(&d, &QDownloader::downloadFinished);
    QCOMPARE(d.start(), 0);
    QVERIFY(waitFinished(finished));
    QVERIFY(d.isSuccess());
    // Relies on the local transfer taking less than a second. The 100 percent below must then come
    // from the finish itself, as no report was sent.
    QCOMPARE(progress.size(), 0);
    QCOMPARE(d.percent(), 100);
}

void TestQDownloader::completeTargetDeletedAtStart()
{
    QDir().mkpath(QFileInfo(m_target).absolutePath());
    writeFile(m_target, m_file);
    // With a 404 nothing can be written in place of the old file, so its absence at the end is the
    // work of start().
    QVERIFY(m_server.setFault("404"));
    QDownloader d;
    d.setUrl(m_server.url(QStringLiteral("model.gguf")));
    d.setFilePath(m_target);
    QSignalSpy finished(&d, &QDownloader::downloadFinished);
    QCOMPARE(d.start(), 0);
    // Checked before the event loop runs: the old target must be gone by the time start() returns.
    QVERIFY(!QFileInfo::exists(m_target));
    QVERIFY(waitFinished(finished));
    QVERIFY(!d.isSuccess());
    QVERIFY(!QFileInfo::exists(m_target));
}

void TestQDownloader::startFailures_data()
{
    // clang-format off
    QTest::addColumn<QString>("blocker");  // what stands in the way, relative to the target
    QTest::addColumn<bool>("asDirectory");
    QTest::addColumn<int>("result");
    QTest::newRow("target is a directory")  << QString() << true << 2;
    QTest::newRow("parent is a file")       << QStringLiteral("..") << false << 2;
    QTest::newRow("partial is a directory") << QStringLiteral(".tmpdl") << true << 3;
    // clang-format on
}

void TestQDownloader::startFailures()
{
    QFETCH(QString, blocker);
    QFETCH(bool, asDirectory);
    QFETCH(int, result);
    const QString dir = QFileInfo(m_target).absolutePath();
    // Only the grandparent is created, because in one row a plain file has to take the directory's
    // place. Removing the directory next also clears what init() cannot, as QFile::remove() does
    // not delete directories.
    QDir().mkpath(QFileInfo(dir).absolutePath());
    QDir(dir).removeRecursively();
    QString path = blocker == QStringLiteral("..") ? dir : m_target + blocker;
    if (blocker != QStringLiteral(".."))
        QDir().mkpath(dir);
    if (asDirectory)
        QVERIFY(QDir().mkpath(path));
    else
        writeFile(path, "x");

    const int requestsBefore = int(m_server.requests().size());
    QDownloader d;
    d.setUrl(m_server.url(QStringLiteral("model.gguf")));
    d.setFilePath(m_target);
    d.setKeepPartial(true);
    QSignalSpy finished(&d, &QDownloader::downloadFinished);
    QCOMPARE(d.start(), result);
    QVERIFY(!d.isRunning());
    QVERIFY(!d.lastErrorText().isEmpty());
    // Gives the event loop time to deliver a late signal or request. A start that fails reports
    // through its return value and error text only.
    QTest::qWait(100);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(int(m_server.requests().size()), requestsBefore);
    // In the ".." row the path is a plain file, so it needs the file call and not the directory
    // one.
    if (blocker == QStringLiteral(".."))
        QFile::remove(dir);
    else
        QDir(dir).removeRecursively();
}

void TestQDownloader::pauseResumeAndStartWhileRunning()
{
    // The server sends half the body and then holds the connection: a fixed pause point.
    QVERIFY(m_server.setFault("stall"));
    QDownloader d;
    d.setUrl(m_server.url(QStringLiteral("model.gguf")));
    d.setFilePath(m_target);
    d.setKeepPartial(true);
    QSignalSpy finished(&d, &QDownloader::downloadFinished);
    QCOMPARE(d.start(), 0);
    const QString partial = m_target + QStringLiteral(".tmpdl");
    // Half of 3145745 is 1572872 after integer division. The size is read from the file system, so
    // the received bytes must have reached the file and not wait in a buffer.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(m_file.size() / 2), 20000);

    const int requests = int(m_server.requests().size());
    // A second start is refused with 1 and must neither disturb the running transfer nor send
    // another request.
    QCOMPARE(d.start(), 1);
    QVERIFY(d.isRunning());
    QCOMPARE(int(m_server.requests().size()), requests);

    d.pause();
    QVERIFY(!d.isRunning());
    // Unlike a failure, a pause keeps the partial file, as resume() continues from its size.
    QCOMPARE(QFileInfo(partial).size(), qint64(m_file.size() / 2));
    // Must come before resume(), or the new request would be held half-way again.
    QVERIFY(m_server.setFault("none"));
    d.resume();
    QVERIFY(d.isRunning());
    QVERIFY(waitFinished(finished));
    // Exactly one signal over the whole sequence: the pause does not count as a finish.
    QCOMPARE(finished.size(), 1);
    QVERIFY(d.isSuccess());
    QCOMPARE(m_server.requests().last().toObject().value("range").toString(),
             QStringLiteral("bytes=%1-").arg(m_file.size() / 2));
    QCOMPARE(readAll(m_target), m_file);
}

void TestQDownloader::fullDiskFailsTheTransfer()
{
    // A file size limit makes the partial file's writes fail part-way, as a full disk does.
    struct rlimit before {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit limited = before;
    // 1 MiB, about a third of the file, so the writes fail in mid-transfer. Only the soft limit is
    // lowered, which lets the process raise it again afterwards.
    limited.rlim_cur = 1024 * 1024;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, the write
    // call returns an error that the downloader can report.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    QDownloader d;
    d.setUrl(m_server.url(QStringLiteral("model.gguf")));
    d.setFilePath(m_target);
    QSignalSpy finished(&d, &QDownloader::downloadFinished);
    // The outcome is kept in variables and checked after the limit is restored. A failing QVERIFY
    // returns at once and would leave the limit on the whole process.
    const int started = d.start();
    const bool ended = started == 0 && waitFinished(finished);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, oldHandler);

    QVERIFY(ended);
    QVERIFY(!d.isSuccess());
    QVERIFY(d.lastErrorText().contains(QStringLiteral("cannot write")));
    QVERIFY(!QFileInfo::exists(m_target));
    QVERIFY(!QFileInfo::exists(m_target + QStringLiteral(".tmpdl")));
}

QTEST_GUILESS_MAIN(TestQDownloader)
#include "tst_qdownloader.moc"
