// GPU board energy from nvidia-smi's power samples: the line parser and the integration as
// tables, and the sampler against stand-in nvidia-smi programs found through PATH.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "services/gpupower.h"

// Checks a power measurement in three stages: one text line becomes a sample, a list of samples
// becomes joules, and a sampler runs an external tool and gives the energy when stopped. For the
// sampler, a shell script named nvidia-smi is written into a temporary directory that
// initTestCase() puts on PATH, so the script has to exist before start(). A looping script also
// copies its output to a file, which lets a test wait for progress without asking the sampler. An
// empty optional stands for no figure throughout.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(PowerSample)

class TestGpuPower : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_path;

    // Replaces the script and removes the previous script's line copy, so that linesWritten()
    // counts from zero for the new one.
    void writeTool(const QByteArray &body)
    {
        QFile f(m_dir.filePath("nvidia-smi"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(m_dir.filePath("lines"));
    }
    // How many lines the stand-in tool has written to its stdout so far (it keeps a copy).
    int linesWritten() const
    {
        // Before the script's first write the file doesn't exist, which counts as 0. Counting
        // newlines leaves out a line that is still being written.
        QFile f(m_dir.filePath("lines"));
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_path = qgetenv("PATH");
        // The temporary directory goes in front, so the script is found before an installed tool,
        // while date, sleep and dirname are still found further along.
        qputenv("PATH", m_dir.path().toUtf8() + ":" + m_path);
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }

    void parseLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("watts");
        QTest::newRow("sample") << QByteArray("2026/12/22 09:30:01.123, 151.27") << true << 151.27;
        QTest::newRow("line end") << QByteArray("2026/12/22 09:30:01.123, 80.00\r\n") << true << 80.0;
        QTest::newRow("not supported") << QByteArray("2026/12/22 09:30:01.123, [N/A]") << false << 0.0;
        QTest::newRow("header") << QByteArray("timestamp, power.draw [W]") << false << 0.0;
        QTest::newRow("negative") << QByteArray("2026/12/22 09:30:01.123, -5") << false << 0.0;
        QTest::newRow("not finite") << QByteArray("2026/12/22 09:30:01.123, inf") << false << 0.0;
        QTest::newRow("no time") << QByteArray("151.27") << false << 0.0;
        QTest::newRow("two GPUs on a line") << QByteArray("2026/12/22 09:30:01.123, 1, 2") << false << 0.0;
    }
    void parseLine()
    {
        QFETCH(QByteArray, line);
        const std::optional<PowerSample> s = parsePowerLine(line);
        // The watts are compared just for accepted lines, so the 0.0 in the rejected rows is never
        // looked at.
        QTEST(s.has_value(), "valid");
        if (s)
            QTEST(s->watts, "watts");
    }

    void integrate_data()
    {
        QTest::addColumn<QList<PowerSample>>("samples");
        QTest::addColumn<std::optional<double>>("joules");
        QTest::newRow("none") << QList<PowerSample>{} << std::optional<double>();
        QTest::newRow("one") << QList<PowerSample>{{0, 100}} << std::optional<double>();
        QTest::newRow("constant 100 W for 2 s") << QList<PowerSample>{{0, 100}, {1000, 100}, {2000, 100}}
                                               << std::optional<double>(200);
        // The mean of neighbouring samples counts: (0 + 100) / 2 = 50 W over 0.5 s gives 25 J,
        // where taking either end alone would give 0 or 50 J.
        QTest::newRow("ramp") << QList<PowerSample>{{0, 0}, {500, 100}} << std::optional<double>(25);
        QTest::newRow("time goes back") << QList<PowerSample>{{1000, 100}, {500, 100}} << std::optional<double>();
        QTest::newRow("same stamp") << QList<PowerSample>{{1000, 100}, {1000, 100}} << std::optional<double>();
    }
    void integrate()
    {
        QFETCH(QList<PowerSample>, samples);
        QTEST(integrateJoules(samples), "joules");
    }

    // A tool that samples 100 W every 50 ms: the energy is 100 W times the sampled span,
    // which is within the time the sampler ran; the sampling loop ends with stop().
    void samplesWhileRunning()
    {
        // The line goes to stdout first and to the copy second, so a counted line has already been
        // sent to the sampler.
        writeTool("echo $$ > \"$(dirname \"$0\")/pid\"\n"
                  "while :; do l=\"$(date -u +'%Y/%m/%d %H:%M:%S.%3N'), 100.00\"; echo \"$l\"\n"
                  "  echo \"$l\" >> \"$(dirname \"$0\")/lines\"; sleep 0.05; done\n");
        GpuPowerSampler sampler(QStringLiteral("nvidia-smi"), 50);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(sampler.start());
        // Four samples 50 ms apart at least: more than 10 J at 100 W, however slow they came.
        QTRY_VERIFY_WITH_TIMEOUT(linesWritten() >= 4, 60000);
        const std::optional<double> joules = sampler.stop();
        const double seconds = timer.elapsed() / 1000.0;
        QVERIFY(joules.has_value());
        // The timer starts before the sampler and is read after stop(), so it covers the whole
        // sampled span: if it shows 0.5 s, the limit is 100 * 0.5 + 1 = 51 J. Four lines have
        // three gaps of at least 50 ms, about 15 J.
        QVERIFY2(*joules > 10 && *joules <= 100 * seconds + 1, qPrintable(QString::number(*joules)));
        QVERIFY(!sampler.isRunning());
        QFile pidFile(m_dir.filePath("pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const QByteArray pid = pidFile.readAll().trimmed();
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists("/proc/" + pid); }, 30000));
    }

    void noFigureWithoutPower_data()
    {
        QTest::addColumn<QByteArray>("tool");
        QTest::newRow("power not reported")
            << QByteArray("while :; do l=\"$(date -u +'%Y/%m/%d %H:%M:%S.%3N'), [N/A]\"; echo \"$l\"\n"
                          "  echo \"$l\" >> \"$(dirname \"$0\")/lines\"; sleep 0.05; done\n");
        // This script and the next end by themselves and write no copy, so the wait below finishes
        // through isRunning() instead of the line count.
        QTest::newRow("no GPU") << QByteArray("echo 'No devices were found'; exit 6\n");
        QTest::newRow("one sample only") << QByteArray("echo \"$(date -u +'%Y/%m/%d %H:%M:%S.%3N'), 90\"; exit 0\n");
    }
    void noFigureWithoutPower()
    {
        QFETCH(QByteArray, tool);
        writeTool(tool);
        GpuPowerSampler sampler(QStringLiteral("nvidia-smi"), 50);
        QVERIFY(sampler.start());
        // Until the tool has ended, or has written what would make a figure if it had power.
        QTRY_VERIFY_WITH_TIMEOUT(!sampler.isRunning() || linesWritten() >= 3, 60000);
        QCOMPARE(sampler.stop(), std::optional<double>());
    }

    void missingTool()
    {
        // With no such program on PATH start() reports failure, and stop() must still be callable
        // and give no figure.
        GpuPowerSampler sampler(QStringLiteral("zyntra-no-such-smi"));
        QVERIFY(!sampler.start());
        QCOMPARE(sampler.stop(), std::optional<double>());
    }
};

QTEST_GUILESS_MAIN(TestGpuPower)
#include "tst_gpupower.moc"
