// ModelCheck: both digests from one pass against published vectors and Qt's own hashes,
// each verdict of the check on a real file, and the memory in a real memcache.dat brought
// to its version by DatabaseHandler (remembered per path, size and modification time).
#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

#include "services/databasehandler.h"
#include "services/modelcheck.h"

using Verdict = ModelVerification::Verdict;
// Lets Qt's meta-type system carry Verdict, which addColumn<Verdict>() in verdicts_data() and
// QFETCH in verdicts() rely on.
Q_DECLARE_METATYPE(Verdict)

class TestModelCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void digests_data();
    void digests();
    void verdicts_data();
    void verdicts();
    void rememberedPerSizeAndTime();
    void withoutDatabaseNothingIsRemembered();
    void stopCancels();

private:
    // Returns the full path, or an empty string when the file can't be opened or fewer bytes than
    // asked were written, so a caller can test isEmpty().
    QString write(const QString &name, const QByteArray &content);
    static QString hex(const QByteArray &content, QCryptographicHash::Algorithm algorithm)
    {
        return QString::fromLatin1(QCryptographicHash::hash(content, algorithm).toHex());
    }
    // Rows of the memory as the file holds them.
    int rows();

    // Holds the database and the files the tests write, and is removed together with the test
    // object. The database is shared by the test functions, so tests that look at remembered
    // results use file names of their own.
    QTemporaryDir m_tmp;
    QString m_dbFile;
};

void TestModelCheck::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_dbFile = m_tmp.filePath(QStringLiteral("memcache.dat"));
    // The handler is local and gone before any check runs; later tests pass on only the path in
    // m_dbFile. A failed QVERIFY here makes QTest skip the test functions, which need the prepared
    // table.
    DatabaseHandler db;
    db.open(m_dbFile);
    QVERIFY(db.isOpen());
}

QString TestModelCheck::write(const QString &name, const QByteArray &content)
{
    const QString path = m_tmp.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return QString();
    return path;
}

int TestModelCheck::rows()
{
    // Stays -1 when the database can't be opened or the query fails, which tells a failure from an
    // empty table (0).
    int n = -1;
    {
        // The inner block destroys the QSqlDatabase and QSqlQuery objects before removeDatabase()
        // runs; Qt warns that the connection is still in use if a copy is alive at that point.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(m_dbFile);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM modelcheck")) && q.next())
                n = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return n;
}

void TestModelCheck::digests_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("sha1");   // empty: Qt's own hash
    QTest::addColumn<QString>("sha256"); // empty: Qt's own hash
    const qint64 chunk = ModelCheck::kChunkSize;
    QTest::newRow("empty") << QByteArray() << "da39a3ee5e6b4b0d3255bfef95601890afd80709"
                           << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    QTest::newRow("abc") << QByteArray("abc") << "a9993e364706816aba3e25717850c26c9cd0d89d"
                         << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    QTest::newRow("million a") << QByteArray(1000000, 'a') << "34aa973cd4c4daa4f61eeb2bdbad27316534016f"
                               << "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    // These two sizes sit on either side of a chunk boundary: one byte past a single chunk, and
    // one byte short of three. No published digest exists for them here, so digests() fills the
    // empty columns with Qt's result.
    QTest::newRow("chunk and a byte") << QByteArray(chunk + 1, '\xa5') << QString() << QString();
    QTest::newRow("three chunks less one") << QByteArray(3 * chunk - 1, '\x01') << QString() << QString();
}

void TestModelCheck::digests()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, sha1);
    QFETCH(QString, sha256);
    if (sha1.isEmpty())
        sha1 = hex(content, QCryptographicHash::Sha1);
    if (sha256.isEmpty())
        sha256 = hex(content, QCryptographicHash::Sha256);
    // Each row reuses this name. write() truncates, so a short row never keeps the tail of a
    // longer one, and compute() is given no database that could remember the path.
    const QString path = write(QStringLiteral("digest.bin"), content);
    QVERIFY(!path.isEmpty());
    // Starting at -1 makes the empty row meaningful: last and total must both become 0, so the
    // progress callback has to be called even for a file without bytes.
    qint64 last = -1, total = -1;
    const auto digest = ModelCheck::compute(path, nullptr, [&](qint64 done, qint64 all) {
        last = done;
        total = all;
    });
    QVERIFY(digest.has_value());
    QCOMPARE(digest->sha1, sha1);
    QCOMPARE(digest->sha256, sha256);
    QCOMPARE(digest->size, content.size());
    QCOMPARE(last, content.size());
    QCOMPARE(total, content.size());
}

void TestModelCheck::verdicts_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("sha1");   // "good": the file's own
    QTest::addColumn<QString>("sha256"); // "good": the file's own
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QString>("what");

    const QByteArray gguf = QByteArray("GGUF") + QByteArray(5000, '\x07');
    const QString good = QStringLiteral("good");
    // Both have the right length for their algorithm (40 and 64 hex digits), so these rows fail on
    // the comparison and not on the form of the digest.
    const QString wrong40(40, QLatin1Char('0'));
    const QString wrong64(64, QLatin1Char('f'));
    const qint64 n = gguf.size();
    QTest::newRow("both digests match") << gguf << n << good << good << Verdict::Accepted << QString();
    // A size of -1 means that no size is expected: the file has 5004 bytes and is still accepted.
    QTest::newRow("sha-256 alone") << gguf << qint64(-1) << QString() << good << Verdict::Accepted << QString();
    // "GOOD" makes verdicts() pass the file's own SHA-1 in upper case, so acceptance shows that
    // the case of a configured digest doesn't matter.
    QTest::newRow("sha-1 alone, upper case")
        << gguf << n << QStringLiteral("GOOD") << QString() << Verdict::Accepted << QString();
    QTest::newRow("missing") << QByteArray() << n << good << good << Verdict::Missing << QString();
    // Expects 5005 bytes where the file has 5004. Both digests are right, so the size alone must
    // decide the verdict.
    QTest::newRow("wrong size") << gguf << n + 1 << good << good << Verdict::WrongSize << QStringLiteral("size");
    // Same length as the good file, and "good" resolves to this content's own digests, so only the
    // first four bytes can cause the refusal.
    QTest::newRow("not a gguf") << QByteArray("GGML") + QByteArray(5000, '\x07') << n << good << good
                                << Verdict::NotGguf << QString();
    QTest::newRow("no digest configured")
        << gguf << n << QString() << QString() << Verdict::NoDigestConfigured << QString();
    QTest::newRow("sha-1 mismatch") << gguf << n << wrong40 << good << Verdict::DigestMismatch << "SHA-1";
    QTest::newRow("sha-256 mismatch, sha-1 right")
        << gguf << n << good << wrong64 << Verdict::DigestMismatch << "SHA-256";
}

void TestModelCheck::verdicts()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(QString, sha1);
    QFETCH(QString, sha256);
    QFETCH(Verdict, verdict);
    QFETCH(QString, what);

    // One file per row, for example "wrong size" becomes model-wrong_size.gguf. With separate
    // paths, no row can be answered from what an earlier row left in the database.
    const QString name = QStringLiteral("model-%1.gguf").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), '_');
    QString path = m_tmp.filePath(name);
    // For the "missing" row nothing is written, and path still names a file that doesn't exist.
    if (!content.isEmpty())
        QVERIFY(!(path = write(name, content)).isEmpty());
    ModelExpectation expected;
    expected.size = size;
    if (sha1 == QStringLiteral("good"))
        expected.sha1 = hex(content, QCryptographicHash::Sha1);
    else if (sha1 == QStringLiteral("GOOD"))
        expected.sha1 = hex(content, QCryptographicHash::Sha1).toUpper();
    else
        expected.sha1 = sha1;
    expected.sha256 = sha256 == QStringLiteral("good") ? hex(content, QCryptographicHash::Sha256) : sha256;

    const ModelVerification v = ModelCheck(m_dbFile).verify(path, expected);
    QCOMPARE(v.verdict, verdict);
    QCOMPARE(v.accepted(), verdict == Verdict::Accepted);
    QCOMPARE(v.what, what);
    QVERIFY2(v.message.contains(name), qPrintable(v.message));
    if (verdict == Verdict::DigestMismatch) {
        QVERIFY(v.message.contains(v.expected) && v.message.contains(v.found));
        // found must be the real digest of the file for the algorithm that what names, even when
        // the other digest matched.
        QCOMPARE(v.found, what == QStringLiteral("SHA-1") ? hex(content, QCryptographicHash::Sha1)
                                                          : hex(content, QCryptographicHash::Sha256));
    }
    // The check only reads: whatever the verdict, the user's file is still there as it was.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
}

void TestModelCheck::rememberedPerSizeAndTime()
{
    const QByteArray content = QByteArray("GGUF") + QByteArray(300000, '\x11');
    const QString path = write(QStringLiteral("remembered.gguf"), content);
    QVERIFY(!path.isEmpty());
    const ModelCheck check(m_dbFile);
    // The fields are size, SHA-1 and SHA-256, in that order. The empty SHA-1 leaves only the
    // SHA-256 to compare.
    const ModelExpectation expected{content.size(), QString(), hex(content, QCryptographicHash::Sha256)};

    const ModelVerification first = check.verify(path, expected);
    QVERIFY(first.accepted());
    QVERIFY(!first.remembered);
    const ModelVerification second = check.verify(path, expected);
    QVERIFY(second.accepted());
    QVERIFY(second.remembered);
    // The SHA-1 was never asked for, yet the remembered result has it, because one pass computes
    // and stores both digests.
    QCOMPARE(second.digest->sha1, hex(content, QCryptographicHash::Sha1));

    // Same size, other bytes and another modification time: read again, and the mismatch is found.
    QByteArray other = content;
    // Offset 1000 lies well behind the four GGUF bytes, so the magic and the size stay valid and
    // only the digest can reveal the change.
    other[1000] = '\x12';
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(0) && file.write(other) == other.size());
    // Set after the write, which itself updates the time. The explicit 60 seconds ahead keep the
    // test independent of how finely the file system records times.
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    const ModelVerification third = check.verify(path, expected);
    QCOMPARE(third.verdict, Verdict::DigestMismatch);
    QVERIFY(!third.remembered);
    QCOMPARE(third.found, hex(other, QCryptographicHash::Sha256));
    // One row per path: the new outcome replaced the old one.
    const auto again = check.digestOf(path);
    QVERIFY(again.has_value());
    QCOMPARE(again->sha256, hex(other, QCryptographicHash::Sha256));
    // Only a lower bound, since verdicts() works on the same database and may have left rows of
    // its own.
    QVERIFY(rows() >= 1);
}

void TestModelCheck::withoutDatabaseNothingIsRemembered()
{
    const QByteArray content = QByteArray("GGUF") + QByteArray(1000, '\x01');
    const QString path = write(QStringLiteral("nodb.gguf"), content);
    // The directory "none" is never created, so there is no database to open at this path.
    const QString absent = m_tmp.filePath(QStringLiteral("none/memcache.dat"));
    const ModelCheck check(absent);
    const ModelExpectation expected{-1, hex(content, QCryptographicHash::Sha1), QString()};
    QVERIFY(check.verify(path, expected).accepted());
    const ModelVerification second = check.verify(path, expected);
    QVERIFY(second.accepted());
    QVERIFY(!second.remembered);
    QVERIFY(!QFile::exists(absent)); // the check never creates the database
}

void TestModelCheck::stopCancels()
{
    // Four chunks plus four bytes, so plenty is left to read when the flag goes up after the first
    // progress.
    const QByteArray content = QByteArray("GGUF") + QByteArray(4 * ModelCheck::kChunkSize, '\x02');
    const QString path = write(QStringLiteral("stopped.gguf"), content);
    std::atomic_bool stop{false};
    int calls = 0;
    const ModelVerification v =
        ModelCheck(m_dbFile).verify(path, ModelExpectation{-1, QString(), hex(content, QCryptographicHash::Sha256)},
                                    &stop, [&](qint64 done, qint64) {
                                        ++calls;
                                        // A call that reports 0 bytes done leaves the flag down,
                                        // so the cancel comes in the middle of the reading and not
                                        // before it.
                                        if (done > 0)
                                            stop = true;
                                    });
    QCOMPARE(v.verdict, Verdict::Cancelled);
    QVERIFY(calls >= 2);
    // Nothing half-computed is remembered.
    QVERIFY(!ModelCheck(m_dbFile)
                 .verify(path, ModelExpectation{-1, QString(), hex(content, QCryptographicHash::Sha256)})
                 .remembered);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestModelCheck)
#include "tst_modelcheck.moc"
