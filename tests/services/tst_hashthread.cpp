// HashThread: published SHA-1 vectors (FIPS 180-4 examples), files across chunk
// boundaries checked against Qt's independent SHA-1, unreadable input and cancelling.
#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "services/hashthread.h"

class TestHashThread : public QObject {
    Q_OBJECT

private slots:
    void digest_data();
    void digest();
    void unreadableGivesEmptyHash_data();
    void unreadableGivesEmptyHash();
    void cancelEmitsNothing();

private:
    QString run(const QString &path, QString *emittedPath = nullptr);
    QTemporaryDir m_tmp;
};

QString TestHashThread::run(const QString &path, QString *emittedPath)
{
    HashThread worker;
    QSignalSpy spy(&worker, &HashThread::sig_fileHash);
    worker.setFilePath(path);
    worker.start();
    // The spy is called on the worker's thread, so once the thread has ended its signal is in
    // the spy; waiting on the spy instead missed a signal sent before the wait began (an empty
    // file on a busy machine).
    if (!worker.wait(QDeadlineTimer(30000)) || spy.size() != 1)
        return QStringLiteral("<no signal>");
    if (emittedPath)
        *emittedPath = spy[0][0].toString();
    return spy[0][1].toString();
}

void TestHashThread::digest_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");  // empty: compare with QCryptographicHash
    const qint64 chunk = HashThread::kChunkSize;
    QTest::newRow("empty") << QByteArray() << "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    QTest::newRow("abc") << QByteArray("abc") << "a9993e364706816aba3e25717850c26c9cd0d89d";
    QTest::newRow("448 bits")
        << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
        << "84983e441c3bd26ebaae4aa1f95129e5e54670f1";
    QTest::newRow("million a") << QByteArray(1000000, 'a') << "34aa973cd4c4daa4f61eeb2bdbad27316534016f";
    QTest::newRow("one chunk") << QByteArray(chunk, '\x5a') << QString();
    QTest::newRow("chunk and a byte") << QByteArray(chunk + 1, '\xa5') << QString();
    QTest::newRow("three chunks less one") << QByteArray(3 * chunk - 1, '\x01') << QString();
    // clang-format on
}

void TestHashThread::digest()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    if (expected.isEmpty())
        expected = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
    const QString path = m_tmp.filePath(QStringLiteral("input"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), qint64(content.size()));
    f.close();
    QString emittedPath;
    QCOMPARE(run(path, &emittedPath), expected);
    QCOMPARE(emittedPath, path);
}

void TestHashThread::unreadableGivesEmptyHash_data()
{
    // clang-format off
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << m_tmp.filePath(QStringLiteral("missing"));
    QTest::newRow("directory") << m_tmp.path();
    // clang-format on
}

void TestHashThread::unreadableGivesEmptyHash()
{
    QFETCH(QString, path);
    QCOMPARE(run(path), QString());
}

void TestHashThread::cancelEmitsNothing()
{
    // Sparse, so it is large to hash but costs no disk.
    const QString path = m_tmp.filePath(QStringLiteral("large"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(f.resize(qint64(2) << 30));
    f.close();

    HashThread worker;
    QSignalSpy spy(&worker, &HashThread::sig_fileHash);
    worker.setFilePath(path);
    worker.start();
    worker.cancel();
    QVERIFY(worker.wait(30000));
    QCoreApplication::processEvents();
    QCOMPARE(spy.size(), 0);

    // A later run of the same worker is not cancelled by the old request.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("abc");
    f.close();
    worker.setFilePath(path);
    worker.start();
    QVERIFY(spy.wait(30000));
    QCOMPARE(spy[0][1].toString(), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    QVERIFY(worker.wait(30000));
}

QTEST_GUILESS_MAIN(TestHashThread)
#include "tst_hashthread.moc"
