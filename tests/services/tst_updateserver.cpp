// The update role of the local server speaks our signature: signed URLs from signUrl
// are served, altered, foreign or stale ones are refused.
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include "services/updatecheck.h"
#include "updateserverfixture.h"

class TestUpdateServer : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the data function, which needs the running server for its base URL. The
    // installer is stored with a plain space in its name and requested as %20.
    void initTestCase();
    void signedInstaller_data();
    void signedInstaller();

private:
    int get(const QString &url, QByteArray *body = nullptr);
    UpdateServerFixture m_server;
    QNetworkAccessManager m_nam;
};

void TestUpdateServer::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_server.putInstaller(QStringLiteral("Setup 1.2.bin"), QByteArray("installer bytes")));
    QVERIFY(m_server.putManifest(QByteArray(R"({"version":"1.2.0"})")));
}

// Returns the HTTP status, -1 if nothing finished within 10 seconds, or 0 if the request ended
// without any HTTP answer. Refusals such as 403 still carry their status. After a timeout the body
// is left untouched.
int TestUpdateServer::get(const QString &url, QByteArray *body)
{
    QNetworkReply *reply = m_nam.get(QNetworkRequest(QUrl(url)));
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!done.wait(10000))
        return -1;
    if (body)
        *body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// clang-format off
void TestUpdateServer::signedInstaller_data()
{
    const QString text = QString::fromLatin1(UpdateServerFixture::kSignText);
    // Read once, so the rows share one expiry. It has usually passed by the time a row is fetched,
    // so the 200 rows also rely on the server allowing some delay; an hour is too much.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString base = m_server.baseUrl();
    const QString file = base + QStringLiteral("/ai/pc/Setup%201.2.bin");
    const QString good = UpdateCheck::signUrl(file, text, now);

    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("status");
    QTest::newRow("manifest unsigned") << UpdateCheck::manifestUrl(m_server.host())                             << 200;
    QTest::newRow("signed")            << good                                                                  << 200;
    QTest::newRow("signed with query") << UpdateCheck::signUrl(file + QStringLiteral("?ch=beta"), text, now)    << 200;
    QTest::newRow("unsigned")          << file                                                                  << 403;
    QTest::newRow("other text")        << UpdateCheck::signUrl(file, QStringLiteral("wrongWrong12"), now)       << 403;
    QTest::newRow("expired")           << UpdateCheck::signUrl(file, text, now - 3600)                          << 403;
    // The digest covers the expiry, so moving it by one second breaks the match.
    QTest::newRow("expires edited")    << QString(good).replace(QString::number(now), QString::number(now + 1)) << 403;
    QTest::newRow("other path, same key")
        << QString(good).replace(QStringLiteral("Setup%201.2.bin"), QStringLiteral("Setup%201.3.bin")) << 403;
    // With a matching signature the missing file gives 404. The row above also names a file that
    // was never stored but gets 403, so the signature is judged first.
    QTest::newRow("unknown file") << UpdateCheck::signUrl(base + QStringLiteral("/ai/pc/none.bin"), text, now) << 404;
}
// clang-format on

void TestUpdateServer::signedInstaller()
{
    QFETCH(QString, url);
    QFETCH(int, status);
    QByteArray body;
    QCOMPARE(get(url, &body), status);
    // The manifest also answers 200, but with a different body, so only installer paths are
    // compared.
    if (status == 200 && url.contains(QLatin1String("/ai/pc/")))
        QCOMPARE(body, QByteArray("installer bytes"));
}

QTEST_GUILESS_MAIN(TestUpdateServer)
#include "tst_updateserver.moc"
