// A child run ends with everything it started: after its time limit and after a stop, no
// grandchild is left; a child that ends by itself keeps its exit code and bounded output.
#include <QElapsedTimer>
#include <QtTest>

#include "orchestration/childprocess.h"
#include "testenv.h"

Q_LOGGING_CATEGORY(lcTest, "zyntra.test")

class TestChildProcess : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString script(const QByteArray &body)
    {
        const QString path = m_dir.filePath("child.sh");
        writeScript(path, body);
        return path;
    }

private slots:
    void endsItsGroup_data()
    {
        QTest::addColumn<qint64>("limitMs");
        QTest::addColumn<int>("stopAfterMs");  // negative: nobody asks for a stop
        QTest::newRow("time is up")          << qint64(400) << -1;
        QTest::newRow("stop requested")      << qint64(60000) << 300;
        QTest::newRow("stop before waiting") << qint64(60000) << 0;
    }
    void endsItsGroup()
    {
        QFETCH(qint64, limitMs);
        QFETCH(int, stopAfterMs);
        const QString pidFile = m_dir.filePath("grandchild.pid");
        QFile::remove(pidFile);
        // The grandchild is written down before the child waits, so the stop finds it.
        const QString program =
            script("sleep 60 & echo $! > '" + QFile::encodeName(pidFile) + ".new'\nmv '" + QFile::encodeName(pidFile) +
                   ".new' '" + QFile::encodeName(pidFile) + "'\nwait\n");

        ChildProcess child(lcTest());
        QVERIFY(child.start(program, {}, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 60000);
        QElapsedTimer timer;
        timer.start();
        const auto stop = [&] { return stopAfterMs >= 0 && timer.elapsed() >= stopAfterMs; };
        QVERIFY(!child.finish(limitMs, 100, stop));
        QCOMPARE(child.process().state(), QProcess::NotRunning);

        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 grandchild = f.readAll().trimmed().toLongLong();
        QVERIFY(grandchild > 0);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(grandchild), 30000);
    }

    void endsByItself_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qsizetype>("limit");  // negative: no capture
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("exit code and output") << QByteArray("echo 'A|1|2'\nexit 3\n") << qsizetype(1024)
                                              << QByteArray("A|1|2\n") << 3;
        QTest::newRow("output cut at the limit")
            << QByteArray("i=0; while [ $i -lt 2000 ]; do echo 0123456789; i=$((i+1)); done\n") << qsizetype(25)
            << QByteArray("0123456789\n0123456789\n012") << 0;
        QTest::newRow("no capture") << QByteArray("echo ignored\nexit 1\n") << qsizetype(-1) << QByteArray() << 1;
    }
    void endsByItself()
    {
        QFETCH(QByteArray, body);
        QFETCH(qsizetype, limit);
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        ChildProcess child(lcTest());
        if (limit >= 0)
            child.captureOutput(limit);
        QVERIFY(child.start(script(body), {}, 30000));
        QVERIFY(child.finish(60000, 100));
        QCOMPARE(child.output(), output);
        QCOMPARE(child.process().exitCode(), exitCode);
    }

    void missingProgram()
    {
        ChildProcess child(lcTest());
        QVERIFY(!child.start(m_dir.filePath("absent"), {}, 5000));
        // Nothing runs, so nothing is killed: the run counts as over.
        QVERIFY(child.finish(1000, 100));
        QVERIFY(child.output().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
