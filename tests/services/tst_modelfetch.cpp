// ModelFetch against the local hub and its storage server on loopback: a verified file
// under the model's name with its source pinned to the commit, or nothing accepted; the
// token goes to the hub's host only; a resume after the signed address expired asks the
// hub again and sends no byte twice; a file already at the target is never touched.
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "downloadserverfixture.h"
#include "hubserverfixture.h"
#include "services/databasehandler.h"
#include "services/modelfetch.h"
#include "testfiles.h"
#include "services/qdownloader.h"

namespace {

const QString kRepo = QStringLiteral("publisher/Model-GGUF");
const QString kGated = QStringLiteral("publisher/Gated-GGUF");
const QString kFile = QStringLiteral("model-q4_0.gguf");

QString hex(const QByteArray &bytes, QCryptographicHash::Algorithm a)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, a).toHex());
}

} // namespace

class TestModelFetch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void hubPath_data();
    void hubPath();
    void expiredAddressResumesWithoutAByteTwice();
    void fileInTheWayIsLeftAlone();
    void noSourceSaysSo();

private:
    HubSettings settings(bool withToken) const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("HF_ENDPOINT"), m_hub.endpoint());
        env.insert(QStringLiteral("HF_HOME"), m_tmp.filePath(QStringLiteral("nohome")));
        if (withToken)
            env.insert(QStringLiteral("HF_TOKEN"), QLatin1String(HubServerFixture::kToken));
        return HubSettings::from(QString(), env);
    }
    FetchPlan plan(const QString &repo) const
    {
        FetchPlan p;
        p.targetPath = m_target;
        p.hubRepo = repo;
        p.hubFile = kFile;
        p.hubRevision = QStringLiteral("main");
        p.expected.size = m_model.size();
        return p;
    }
    bool run(ModelFetch &fetch, const FetchPlan &p)
    {
        QSignalSpy finished(&fetch, &ModelFetch::sig_finished);
        fetch.start(p);
        return finished.wait(60000) && finished.size() == 1;
    }

    HubServerFixture m_hub;
    QTemporaryDir m_tmp;
    QByteArray m_model;
    QString m_target;
    QString m_db;
};

void TestModelFetch::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY(m_hub.start({QStringLiteral("--hub-gated"), kGated}));
    m_model = QByteArray("GGUF") + patternBytes(3 * 1024 * 1024 + 5);
    QVERIFY(m_hub.put(kRepo, kFile, m_model));
    QVERIFY(m_hub.put(kRepo, QStringLiteral("README.md"), "a model\n"));
    QVERIFY(m_hub.put(kGated, kFile, m_model));
    m_db = m_tmp.filePath(QStringLiteral("memcache.dat"));
    DatabaseHandler db;
    db.open(m_db);
    QVERIFY(db.isOpen());
}

void TestModelFetch::init()
{
    QVERIFY(m_hub.setFault("none"));
    QVERIFY(m_hub.setRate(0));
    m_target = m_tmp.filePath(QStringLiteral("models/%1.gguf").arg(QTest::currentTestFunction()));
    QDir().mkpath(QFileInfo(m_target).absolutePath());
    for (const QString &f : {m_target, m_target + QStringLiteral(".tmpdl"), ModelSourcePin::pathFor(m_target)})
        QFile::remove(f);
}

void TestModelFetch::hubPath_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("repo");
    QTest::addColumn<bool>("token");
    QTest::addColumn<QString>("sha1"); // the catalogue's; "good" for the file's own
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("says"); // in the message
    QTest::addColumn<bool>("storageAsked");

    const QString good = QStringLiteral("good");
    QTest::newRow("verified") << QByteArray("none") << kRepo << false << QString() << true << "verified" << true;
    QTest::newRow("verified with the catalogue's sha-1")
        << QByteArray("none") << kRepo << false << good << true << "verified" << true;
    QTest::newRow("gated, with the token")
        << QByteArray("none") << kGated << true << QString() << true << "verified" << true;
    QTest::newRow("gated, no token") << QByteArray("none") << kGated << false << QString() << false << "needs a token"
                                     << false;
    QTest::newRow("token required") << QByteArray("token") << kRepo << false << QString() << false << "needs a token"
                                    << false;
    // The hub states a SHA-256 the bytes do not have: nothing is accepted.
    QTest::newRow("wrong sha-256") << QByteArray("wrongsha") << kRepo << false << QString() << false
                                   << "SHA-256 mismatch" << true;
    QTest::newRow("wrong sha-1 of the catalogue")
        << QByteArray("none") << kRepo << false << QString(40, QLatin1Char('0')) << false << "SHA-1 mismatch" << true;
    QTest::newRow("redirect to plain http") << QByteArray("plainhttp") << kRepo << false << QString() << false
                                            << "refused a redirect to http://localhost" << false;
    QTest::newRow("redirect loop") << QByteArray("loop") << kRepo << false << QString() << false << "redirects"
                                   << false;
}

void TestModelFetch::hubPath()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, repo);
    QFETCH(bool, token);
    QFETCH(QString, sha1);
    QFETCH(bool, ok);
    QFETCH(QString, says);
    QFETCH(bool, storageAsked);
    QVERIFY(m_hub.setFault(fault));
    const int before = int(m_hub.requests().size());

    ModelFetch fetch(ModelCheck(m_db), settings(token));
    FetchPlan p = plan(repo);
    p.expected.sha1 = sha1 == QStringLiteral("good") ? hex(m_model, QCryptographicHash::Sha1) : sha1;
    QVERIFY(run(fetch, p));
    const FetchOutcome &out = fetch.outcome();
    QVERIFY2(out.message.contains(says), qPrintable(out.message));
    QCOMPARE(out.ok, ok);

    const QList<QJsonObject> hub = m_hub.requestsOf(QStringLiteral("hub"), before);
    const QList<QJsonObject> storage = m_hub.requestsOf(QStringLiteral("storage"), before);
    QCOMPARE(!storage.isEmpty(), storageAsked);
    // The token reaches the hub's own host when there is one, and never the storage.
    for (const QJsonObject &r : hub)
        QCOMPARE(r.value("authorization").toString(),
                 token ? QStringLiteral("Bearer %1").arg(QLatin1String(HubServerFixture::kToken)) : QString());
    for (const QJsonObject &r : storage)
        QVERIFY2(r.value("authorization").isNull(), qPrintable(r.value("authorization").toString()));

    if (ok) {
        QCOMPARE(readAll(m_target), m_model);
        QVERIFY(!QFileInfo::exists(fetch.partialPath()));
        QVERIFY(out.pin.has_value());
        QCOMPARE(out.pin->kind, QStringLiteral("hub"));
        QCOMPARE(out.pin->repo, repo);
        QCOMPARE(out.pin->revision, QStringLiteral("main"));
        QCOMPARE(out.pin->commit.size(), 40);
        // The file was asked for at the commit the metadata named, not at the branch.
        bool resolvedAtCommit = false;
        for (const QJsonObject &r : hub)
            resolvedAtCommit |= r.value("path").toString().contains(QStringLiteral("/resolve/") + out.pin->commit);
        QVERIFY(resolvedAtCommit);
        const auto pin = ModelSourcePin::readFor(m_target, hex(m_model, QCryptographicHash::Sha256));
        QVERIFY(pin.has_value());
        QCOMPARE(pin->commit, out.pin->commit);
        // The check of the download is remembered under the model's name.
        const ModelVerification again =
            ModelCheck(m_db).verify(m_target, ModelExpectation{m_model.size(), QString(), pin->sha256});
        QVERIFY(again.accepted());
        QVERIFY(again.remembered);
    } else {
        QVERIFY(!QFileInfo::exists(m_target));
        QVERIFY(!QFileInfo::exists(fetch.partialPath()));
        QVERIFY(!QFileInfo::exists(ModelSourcePin::pathFor(m_target)));
    }
}

void TestModelFetch::expiredAddressResumesWithoutAByteTwice()
{
    // The storage sends half, then the signed address expires and the connection closes
    // (once: the server's mode returns to none).
    QVERIFY(m_hub.setFault("expire"));
    const int before = int(m_hub.requests().size());
    ModelFetch fetch(ModelCheck(m_db), settings(false));
    fetch.setRetries(3);
    QSignalSpy finished(&fetch, &ModelFetch::sig_finished);
    fetch.start(plan(kRepo));
    QVERIFY(finished.wait(60000));
    QVERIFY2(fetch.outcome().ok, qPrintable(fetch.outcome().message));
    QCOMPARE(readAll(m_target), m_model);

    const QList<QJsonObject> storage = m_hub.requestsOf(QStringLiteral("storage"), before);
    QCOMPARE(storage.size(), 2);
    QVERIFY(storage[0].value("range").isNull());
    // The resume asks from exactly what reached the file, and gets exactly the rest. Bytes
    // that were still on their way when the connection closed never reached us; they
    // are the only ones the storage sends again.
    const QString range = storage[1].value("range").toString();
    QVERIFY2(range.startsWith(QStringLiteral("bytes=")) && range.endsWith(QLatin1Char('-')), qPrintable(range));
    const qint64 resumedAt = range.mid(6, range.size() - 7).toLongLong();
    QVERIFY(resumedAt > 0 && resumedAt <= storage[0].value("sent").toInteger());
    QCOMPARE(resumedAt + storage[1].value("sent").toInteger(), qint64(m_model.size()));
    // A new signed address, from asking the hub again.
    QVERIFY(storage[0].value("sig").toString() != storage[1].value("sig").toString());
    int resolves = 0;
    for (const QJsonObject &r : m_hub.requestsOf(QStringLiteral("hub"), before))
        resolves += r.value("path").toString().contains(QStringLiteral("/resolve/")) ? 1 : 0;
    QCOMPARE(resolves, 2);
}

void TestModelFetch::fileInTheWayIsLeftAlone()
{
    const QByteArray theirs = QByteArray("GGUF") + QByteArray(m_model.size() - 4, 'u');
    {
        QFile f(m_target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(theirs);
    }
    const int before = int(m_hub.requests().size());
    ModelFetch fetch(ModelCheck(m_db), settings(false));
    QVERIFY(run(fetch, plan(kRepo)));
    QVERIFY(!fetch.outcome().ok);
    QVERIFY(fetch.outcome().message.contains(QStringLiteral("did not write")));
    QCOMPARE(readAll(m_target), theirs);
    QCOMPARE(int(m_hub.requests().size()), before);

    // With the user's word the verified download takes its place.
    FetchPlan p = plan(kRepo);
    p.replaceExisting = true;
    QVERIFY(run(fetch, p));
    QVERIFY2(fetch.outcome().ok, qPrintable(fetch.outcome().message));
    QCOMPARE(readAll(m_target), m_model);
}

void TestModelFetch::noSourceSaysSo()
{
    ModelFetch fetch(ModelCheck(m_db), settings(false));
    FetchPlan p;
    p.targetPath = m_target;
    QVERIFY(run(fetch, p));
    QVERIFY(!fetch.outcome().ok);
    QVERIFY2(fetch.outcome().message.contains(QStringLiteral("no source yet")), qPrintable(fetch.outcome().message));
    // The catalogue's own route without a digest downloads nothing it could not check.
    p.url = QStringLiteral("https://127.0.0.1:1/ai/pc_llm/x.gguf");
    QVERIFY(run(fetch, p));
    QVERIFY(fetch.outcome().message.contains(QStringLiteral("no digest")));
}

QTEST_GUILESS_MAIN(TestModelFetch)
#include "tst_modelfetch.moc"
