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
#include "testfiles.h"
#include "services/qdownloader.h"

namespace {

// The parent directory must exist. A failed check here returns from this helper only: the calling
// test is marked as failed but runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

} // namespace

class TestQDownloader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void transfer_data();
    void transfer();
    void progressDescribesWholeFile();
    void shortTransferShowsItsFirstBytes();
    void fileAtTargetSurvivesAFailedTransfer();
    void boundedByExpectedSize_data();
    void boundedByExpectedSize();
    void stalledBodyKeepsPartial();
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
    // after a failure: the partial file stays for a resume, holding what arrived
    QTest::addColumn<bool>("kept");

    const int n = 1000003;
    //                              fault          partial keep   ok     appended kept
    QTest::newRow("fresh")       << QByteArray("none")       << 0 << true  << true  << false << false;
    QTest::newRow("resume")      << QByteArray("none")       << n << true  << true  << true  << false;
    QTest::newRow("keep off")    << QByteArray("none")       << n << false << true  << false << false;
    QTest::newRow("no length")   << QByteArray("nolength")   << 0 << true  << true  << false << false;
    // A server that ignores the range must not leave the partial bytes in front.
    QTest::newRow("range ignored") << QByteArray("norange")  << n << true  << true  << false << false;
    QTest::newRow("wrong range") << QByteArray("wrongrange") << n << true  << false << false << false;
    // A dropped connection leaves good bytes: they stay for the next start.
    QTest::newRow("cut fresh")   << QByteArray("cut")        << 0 << true  << false << false << true;
    QTest::newRow("cut resume")  << QByteArray("cut")        << n << true  << false << false << true;
    QTest::newRow("cut, keep off") << QByteArray("cut")      << n << false << false << false << false;
    QTest::newRow("404")         << QByteArray("404")        << n << true  << false << false << false;
    QTest::newRow("500")         << QByteArray("500")        << 0 << true  << false << false << false;
    // The header phase is bounded in size (an endless header) and in time (none at all).
    QTest::newRow("endless header") << QByteArray("endlessheader") << n << true << false << false << false;
    QTest::newRow("no header")   << QByteArray("silent")     << 0 << true  << false << false << false;
    // clang-format on
}

void TestQDownloader::transfer()
{
    QFETCH(QByteArray, fault);
    QFETCH(int, partial);
    QFETCH(bool, keep);
    QFETCH(bool, ok);
    QFETCH(bool, appended);
    QFETCH(bool, kept);
    QVERIFY(m_server.setFault(fault));

    QDir().mkpath(QFileInfo(m_target).absolutePath());
    const QByteArray prefix(partial, 'P');
    if (partial > 0)
        writeFile(m_target + QStringLiteral(".tmpdl"), prefix);

    QDownloader d;
    d.setUrl(m_server.url(QStringLiteral("model.gguf")));
    d.setFilePath(m_target);
    d.setKeepPartial(keep);
    d.setHeaderTimeoutMs(5000);
    QSignalSpy finished(&d, &QDownloader::downloadFinished);
    QCOMPARE(d.start(), 0);
    QVERIFY(d.isRunning());
    QVERIFY(waitFinished(finished));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!d.isRunning());
    QVERIFY(d.percent() >= 0 && d.percent() <= 100);

    const QJsonObject request = m_server.requests().last().toObject();
    if (partial > 0 && keep)
        QCOMPARE(request.value("range").toString(), QStringLiteral("bytes=%1-").arg(partial));
    else
        QVERIFY(request.value("range").isNull());

    QCOMPARE(d.isSuccess(), ok);
    QCOMPARE(d.partialKept(), kept);
    if (kept) {
        // What stays is the file's own bytes, as far as they came.
        const QByteArray onDisk = readAll(m_target + QStringLiteral(".tmpdl"));
        QVERIFY(onDisk.size() > partial);
        QCOMPARE(onDisk, prefix + m_file.mid(partial, onDisk.size() - partial));
        QVERIFY(!QFileInfo::exists(m_target));
        return;
    }
    // Otherwise, success or failure, nothing half-done stays behind as a partial file.
    QVERIFY(!QFileInfo::exists(m_target + QStringLiteral(".tmpdl")));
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
    const qint64 rate = 900 * 1024;
    QVERIFY(m_server.setRate(rate));
    QDir().mkpath(QFileInfo(m_target).absolutePath());
    writeFile(m_target + QStringLiteral(".tmpdl"), m_file.left(offset));

    QDownloader d;
    d.setUrl(m_server.url(QStringLiteral("model.gguf")));
    d.setFilePath(m_target);
    d.setKeepPartial(true);
    QSignalSpy progress(&d, &QDownloader::downloadProgress);
    QSignalSpy finished(&d, &QDownloader::downloadFinished);
    QElapsedTimer clock;
    QList<qint64> at;
    connect(&d, &QDownloader::downloadProgress, this, [&] { at << clock.elapsed(); });
    clock.start();
    QCOMPARE(d.start(), 0);
    QVERIFY(waitFinished(finished));
    QVERIFY(d.isSuccess());
    QCOMPARE(readAll(m_target), m_file);

    QVERIFY2(progress.size() >= 2, "a transfer of more than a second reports its first bytes and then once a second");
    for (int i = 0; i < progress.size(); ++i) {
        const qint64 received = progress[i][0].toLongLong();
        QVERIFY(received > offset && received <= m_file.size());
        QCOMPARE(progress[i][1].toLongLong(), qint64(m_file.size()));
        const qint64 speed = progress[i][2].toLongLong();
        const qint64 remain = progress[i][3].toLongLong();
        if (i > 0)
            QVERIFY(at[i] - at[i - 1] > 950);
        // The first bytes come before any rate can be told: none is stated then.
        if (speed < 0) {
            QCOMPARE(remain, qint64(-1));
            continue;
        }
        // The average over this transfer only: the resumed bytes do not count.
        QVERIFY2(speed > 0 && speed < 4 * rate, qPrintable(QString::number(speed)));
        QVERIFY(remain >= 0 && remain <= (m_file.size() - received) / speed + 1);
    }
    QCOMPARE(progress[0][2].toLongLong(), qint64(-1));
}

void TestQDownloader::shortTransferShowsItsFirstBytes()
{
    QDownloader d;
    d.setUrl(m_server.url(QStringLiteral("model.gguf")));
    d.setFilePath(m_target);
    QSignalSpy progress(&d, &QDownloader::downloadProgress);
    QSignalSpy finished(&d, &QDownloader::downloadFinished);
    QCOMPARE(d.start(), 0);
    QVERIFY(waitFinished(finished));
    QVERIFY(d.isSuccess());
    QVERIFY(progress.size() >= 1);
    QVERIFY(progress[0][0].toLongLong() > 0);
    QCOMPARE(progress[0][1].toLongLong(), qint64(m_file.size()));
    QCOMPARE(d.percent(), 100);
}

void TestQDownloader::fileAtTargetSurvivesAFailedTransfer()
{
    // Someone's own file under the target's name: neither the start nor a failure touches it.
    QDir().mkpath(QFileInfo(m_target).absolutePath());
    const QByteArray theirs("GGUF, but not the file the server has");
    writeFile(m_target, theirs);
    QVERIFY(m_server.setFault("404"));
    QDownloader d;
    d.setUrl(m_server.url(QStringLiteral("model.gguf")));
    d.setFilePath(m_target);
    d.setRenameWhenDone(false);
    QSignalSpy finished(&d, &QDownloader::downloadFinished);
    QCOMPARE(d.start(), 0);
    QCOMPARE(readAll(m_target), theirs);
    QVERIFY(waitFinished(finished));
    QVERIFY(!d.isSuccess());
    QCOMPARE(readAll(m_target), theirs);
    // A successful transfer that its owner checks first leaves it as well.
    QVERIFY(m_server.setFault("none"));
    QCOMPARE(d.start(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
    QVERIFY(d.isSuccess());
    QCOMPARE(readAll(m_target), theirs);
    QCOMPARE(readAll(m_target + QStringLiteral(".tmpdl")), m_file);
}

void TestQDownloader::boundedByExpectedSize_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("partial");
    QTest::addColumn<qint64>("expected"); // relative to the served file's size
    QTest::addColumn<bool>("anyBodyWritten");
    // A length of 10 GiB against a file of a few MiB: refused before its first byte.
    QTest::newRow("10 GiB announced") << QByteArray("hugelength") << 0 << qint64(0) << false;
    QTest::newRow("10 GiB announced, resumed") << QByteArray("hugelength") << 1000 << qint64(0) << false;
    // A file larger than expected, stated honestly: refused at its header.
    QTest::newRow("larger file announced") << QByteArray("none") << 0 << qint64(-1000) << false;
    QTest::newRow("larger range announced") << QByteArray("none") << 5000 << qint64(-1000) << false;
    // No length at all: the bytes past the expected size fail it as they arrive.
    QTest::newRow("more delivered") << QByteArray("nolength") << 0 << qint64(-1000) << true;
}

void TestQDownloader::boundedByExpectedSize()
{
    QFETCH(QByteArray, fault);
    QFETCH(int, partial);
    QFETCH(qint64, expected);
    QFETCH(bool, anyBodyWritten);
    QVERIFY(m_server.setFault(fault));
    QDir().mkpath(QFileInfo(m_target).absolutePath());
    if (partial > 0)
        writeFile(m_target + QStringLiteral(".tmpdl"), m_file.left(partial));

    QDownloader d;
    d.setUrl(m_server.url(QStringLiteral("model.gguf")));
    d.setFilePath(m_target);
    d.setKeepPartial(true);
    d.setExpectedSize(m_file.size() + expected);
    QSignalSpy finished(&d, &QDownloader::downloadFinished);
    QSignalSpy progress(&d, &QDownloader::downloadProgress);
    QCOMPARE(d.start(), 0);
    QVERIFY(waitFinished(finished));
    QVERIFY(!d.isSuccess());
    QVERIFY2(d.lastErrorText().contains(QString::number(m_file.size() + expected)), qPrintable(d.lastErrorText()));
    QVERIFY(!d.partialKept());
    QVERIFY(!QFileInfo::exists(m_target + QStringLiteral(".tmpdl")));
    QVERIFY(!QFileInfo::exists(m_target));
    if (!anyBodyWritten)
        QCOMPARE(progress.size(), 0);
}

void TestQDownloader::stalledBodyKeepsPartial()
{
    // Half the body, then nothing: after the stall limit the transfer fails like a
    // dropped connection and a resume has the half to continue from.
    QVERIFY(m_server.setFault("stall"));
    QDownloader d;
    d.setUrl(m_server.url(QStringLiteral("model.gguf")));
    d.setFilePath(m_target);
    d.setKeepPartial(true);
    d.setExpectedSize(m_file.size());
    d.setStallTimeoutMs(1500);
    QSignalSpy finished(&d, &QDownloader::downloadFinished);
    QCOMPARE(d.start(), 0);
    QVERIFY(waitFinished(finished, 60000));
    QVERIFY(!d.isSuccess());
    QVERIFY2(d.lastErrorText().contains(QStringLiteral("no data")), qPrintable(d.lastErrorText()));
    QVERIFY(d.partialKept());
    const QString partial = m_target + QStringLiteral(".tmpdl");
    QCOMPARE(readAll(partial), m_file.left(m_file.size() / 2));

    QVERIFY(m_server.setFault("none"));
    d.setRenameWhenDone(true);
    QCOMPARE(d.start(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
    QVERIFY(d.isSuccess());
    QCOMPARE(m_server.requests().last().toObject().value("range").toString(),
             QStringLiteral("bytes=%1-").arg(m_file.size() / 2));
    QCOMPARE(readAll(m_target), m_file);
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
    limited.rlim_cur = 1024 * 1024;
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    QDownloader d;
    d.setUrl(m_server.url(QStringLiteral("model.gguf")));
    d.setFilePath(m_target);
    QSignalSpy finished(&d, &QDownloader::downloadFinished);
    const int started = d.start();
    const bool ended = started == 0 && waitFinished(finished);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, oldHandler);

    QVERIFY(ended);
    QVERIFY(!d.isSuccess());
    QVERIFY(d.lastErrorText().contains(QStringLiteral("cannot write")));
    QVERIFY(!d.partialKept());
    QVERIFY(!QFileInfo::exists(m_target));
    QVERIFY(!QFileInfo::exists(m_target + QStringLiteral(".tmpdl")));
}

QTEST_GUILESS_MAIN(TestQDownloader)
#include "tst_qdownloader.moc"
