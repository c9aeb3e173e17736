// Kill safety: zyntra-fetch is killed with SIGKILL at random points of a large download;
// each next run must continue the partial file, and the finished file must be exact.
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "downloadserverfixture.h"

class TestKillSafety : public QObject {
    Q_OBJECT

private slots:
    void killedRunsResume();
};

void TestKillSafety::killedRunsResume()
{
    const qint64 size = qint64(192) << 20;
    const QByteArray file = patternBytes(size, 7);
    DownloadServerFixture server;
    QVERIFY(server.start());
    QVERIFY(server.put(QStringLiteral("large.gguf"), file));
    // Slow enough that twenty kills land inside the transfer.
    QVERIFY(server.setRate(qint64(32) << 20));

    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("models/large.gguf"));
    const QString partial = target + QStringLiteral(".tmpdl");
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("random seed %u", seed);
    QRandomGenerator random(seed);

    int kills = 0;
    qint64 lastSize = 0;
    for (int run = 0; run < 200; ++run) {
        QProcess fetch;
        fetch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fetch.start(QStringLiteral(ZYNTRA_FETCH), {server.url(QStringLiteral("large.gguf")), target, server.caFile()});
        QVERIFY(fetch.waitForStarted());
        if (kills < 20) {
            // Half the kills at any moment of a run, half once this run has written.
            if (run % 2 == 0) {
                QTest::qWait(int(random.bounded(20, 260)));
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > lastSize || fetch.state() != QProcess::Running,
                                         10000);
                QTest::qWait(int(random.bounded(0, 150)));
            }
            if (fetch.state() == QProcess::Running) {
                fetch.kill();
                ++kills;
            }
        }
        QVERIFY(fetch.waitForFinished(120000));
        if (fetch.exitStatus() == QProcess::NormalExit) {
            QCOMPARE(fetch.exitCode(), 0);
            break;
        }
        // What a killed run leaves is a prefix of the file, never shorter than before.
        const qint64 now = QFileInfo(partial).size();
        QVERIFY2(now >= lastSize, qPrintable(QStringLiteral("run %1: %2 < %3").arg(run).arg(now).arg(lastSize)));
        lastSize = now;
        if (now == 0 && !QFileInfo::exists(partial))
            continue;  // killed before it opened the file, as a slow start (sanitizers, load) allows
        QFile part(partial);
        QVERIFY(part.open(QIODevice::ReadOnly));
        QVERIFY2(part.readAll() == file.left(now), qPrintable(QStringLiteral("run %1: partial is no prefix").arg(run)));
    }
    QVERIFY2(kills >= 20, qPrintable(QString::number(kills)));
    QVERIFY2(lastSize > 0, "the killed runs made progress");
    QVERIFY(!QFileInfo::exists(partial));
    QFile done(target);
    QVERIFY(done.open(QIODevice::ReadOnly));
    QCOMPARE(QCryptographicHash::hash(done.readAll(), QCryptographicHash::Sha1),
             QCryptographicHash::hash(file, QCryptographicHash::Sha1));

    // Every run after the first asked for the rest of what was already on disk.
    const QJsonArray requests = server.requests();
    int ranged = 0;
    for (const QJsonValue &r : requests)
        ranged += r.toObject().value("range").isString() ? 1 : 0;
    QVERIFY(ranged >= 1);
}

QTEST_GUILESS_MAIN(TestKillSafety)
#include "tst_killsafety.moc"
