/*
 * Runs CheckThread against small shell scripts placed where it looks for its GPU probes, then
 * checks which GPU it reports and which probes it started, in order. A test writes the scripts,
 * starts the thread, waits for it to end and only then reads its result. Two side channels show
 * what happened in between: a log file to which each script adds its own path, and the Qt messages
 * gathered while a handler is installed. The cases cover output parsing, the CUDA driver rule, a
 * hanging probe, missing runners and a stop request.
 */
#include <QElapsedTimer>
#include <QtTest>
#include <memory>

#include "orchestration/checkthread.h"
#include "orchestration/plat.h"
#include "testenv.h"

namespace {
// Global because Qt takes a plain function as message handler, with no room for an object. The
// check's thread appends here, so the tests read it only after wait() has returned.
QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_messages.append(text);
}
}  // namespace

// All tests share one installation folder. init() resets the runners, the log, the catalogue and
// the messages, but not the probe scripts: a script stays until a later writeProbe replaces or
// removes it. A new test must therefore write every probe whose answer it depends on, and take
// away any that the other tests do not expect.
class TestCheckThread : public QObject {
    Q_OBJECT
    TestEnv m_env;
    std::unique_ptr<plat> m_catalog; // built from the installation's settings in initTestCase

    QString logPath() const { return m_env.path("probes.log"); }

    // Each probe notes its run in the shared log before doing what the case asks.
    void writeProbe(const char *relPath, const QByteArray &body)
    {
        // The old script goes first, so that an empty body leaves no probe at all; that is how a
        // test asks for a missing one.
        QFile::remove(m_env.binDir() + "/" + relPath);
        if (body.isEmpty())
            return;
        // The note comes before the body, so a probe that hangs, is killed or exits at once is
        // still counted as started.
        writeScript(m_env.binDir() + "/" + relPath,
                    "echo " + QByteArray(relPath) + " >> '" + QFile::encodeName(logPath()) + "'\n" + body + "\n");
    }

    // Every GPU platform's runner is present unless a test removes it.
    void writeRunners()
    {
        for (const PlatformEntry &e : platformTable())
            if (!e.noProbe)
                writeScript(m_env.binDir() + "/" + e.runnerPath, "exit 0\n");
    }

    // Gives the probes in the order they started, with repeats if the check ran more than once.
    QStringList probesRun() const
    {
        QFile f(logPath());
        // No log file means that no probe ran, which is a valid outcome and not an error.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // Each note ends in a line feed, so a plain split would add an empty entry: "a\nb\n" must
        // give two, not three.
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        m_env.init();
        m_catalog = std::make_unique<plat>(m_env.settings());
    }

    // Qt Test calls this before every test and every data row. The runners are written anew
    // because platformWithoutRunnerSkipped deletes two of them.
    void init()
    {
        writeRunners();
        QFile::remove(logPath());
        // A marker that probes() looks for afterwards, to show that the check left the catalogue
        // alone.
        m_catalog->setGpus({GpuInfo{ComputePlat::OpenCL, "stale", 1, 1}});
        g_messages.clear();
    }

    void probes_data()
    {
        QTest::addColumn<QByteArray>("cuda12");
        QTest::addColumn<QByteArray>("cuda11");
        QTest::addColumn<QByteArray>("vulkan");
        QTest::addColumn<QByteArray>("opencl");
        QTest::addColumn<QStringList>("run");
        QTest::addColumn<QString>("gpu");  // "plat|name|total|free", empty for none
        // Exit status 0 says that the probe found nothing, so the check goes on to the next one.
        const QByteArray none = "exit 0";
        // The full order when nobody wins. A probe that finds a GPU ends the check, so its row
        // expects this list cut off after that probe.
        const QStringList all{"cuda12.2/cheetah", "cuda11.7/cheetah", "vulkan/lynx", "opencl/ocelot"};
        QTest::newRow("CUDA 12.2 found first")
            << QByteArray("echo 'RTX 4090|25757220864|24000000000'; exit 1") << none << none << none
            << QStringList{"cuda12.2/cheetah"} << "0|RTX 4090|25757220864|24000000000";
        QTest::newRow("two lines, first taken")
            << none << QByteArray("printf 'A|100|50\\r\\nB|200|150\\r\\n'; exit 2") << none << none
            << QStringList{"cuda12.2/cheetah", "cuda11.7/cheetah"} << "1|A|100|50";
        // The leading 2 identifies the platform and says nothing about its turn: OpenCL is 2 and
        // Vulkan 5, yet Vulkan is probed first.
        QTest::newRow("plain line ends")
            << none << none << none << QByteArray("printf 'C|300|250\\nD|1|1\\n'; exit 2") << all << "2|C|300|250";
        QTest::newRow("Vulkan before OpenCL")
            << none << none << QByteArray("echo 'Radeon|17179869184|16000000000'; exit 1")
            << QByteArray("echo 'CL|1|1'; exit 1") << QStringList{"cuda12.2/cheetah", "cuda11.7/cheetah", "vulkan/lynx"}
            << "5|Radeon|17179869184|16000000000";
        // The first line has three bars where a valid one has two. It is passed over and the next
        // line is taken, instead of the whole probe being given up.
        QTest::newRow("name with bar skipped")
            << QByteArray("echo 'Bad|Name|100|50'; echo 'Good|7|6'; exit 2") << none << none << none
            << QStringList{"cuda12.2/cheetah"} << "0|Good|7|6";
        QTest::newRow("status 0 ignores output")
            << QByteArray("echo 'X|100|50'; exit 0") << none << none << QByteArray("echo 'Y|9|8'; exit 1") << all
            << "2|Y|9|8";
        // An exit status is one byte, so 255 is what a program returning -1 leaves behind.
        QTest::newRow("negative status ignores output")
            << QByteArray("echo 'X|100|50'; exit 255") << none << none << none << all << "";
        // Unreadable figures do not disqualify the GPU: the line still wins, with "lots" and the
        // negative free memory both read as 0.
        QTest::newRow("numbers that are none read as 0")
            << QByteArray("echo 'Z|lots|-3'; exit 1") << none << none << none << QStringList{"cuda12.2/cheetah"}
            << "0|Z|0|0";
        // Only the first 64 KiB of a probe's output are kept.
        QTest::newRow("line within the kept output")
            << QByteArray("echo 'F|2|1'; head -c 1000000 /dev/zero | tr '\\0' y; exit 1") << none << none << none
            << QStringList{"cuda12.2/cheetah"} << "0|F|2|1";
        // The 70000 filler bytes exceed the 65536 that are kept, so 'L|2|1' is lost. Status 1
        // announces a GPU, but no line describes one, and the check moves on through all four
        // probes.
        QTest::newRow("line past the kept output")
            << QByteArray("head -c 70000 /dev/zero | tr '\\0' y; echo; echo 'L|2|1'; exit 1") << none << none << none
            << all << "";
        QTest::newRow("no GPU") << none << none << none << none << all << "";
        QTest::newRow("probes missing") << QByteArray() << QByteArray() << QByteArray() << QByteArray() << QStringList{}
                                        << "";
    }

    void probes()
    {
        QFETCH(QByteArray, cuda12);
        QFETCH(QByteArray, cuda11);
        QFETCH(QByteArray, vulkan);
        QFETCH(QByteArray, opencl);
        QFETCH(QStringList, run);
        QFETCH(QString, gpu);
        writeProbe("cuda12.2/cheetah", cuda12);
        writeProbe("cuda11.7/cheetah", cuda11);
        writeProbe("vulkan/lynx", vulkan);
        writeProbe("opencl/ocelot", opencl);

        // Installed before start(), so that the thread's first messages are caught too.
        qInstallMessageHandler(collect);
        CheckThread check(m_env.settings().binDir());
        check.start();
        // The time limit turns a hang into a failed test. Once this succeeds the thread is over,
        // and its result and messages no longer change.
        QVERIFY(check.wait(60000));
        qInstallMessageHandler(nullptr);

        QCOMPARE(probesRun(), run);
        // The check never writes the catalogue: its owner copies the result in on its own thread.
        QCOMPARE(m_catalog->gpus().value(0).name, QStringLiteral("stale"));
        const QList<GpuInfo> gpus = check.gpus();
        if (gpu.isEmpty()) {
            QVERIFY(gpus.isEmpty());
            QVERIFY(g_messages.contains("GPU Count 0"));
        } else {
            // One entry even where the probe listed two GPUs. The check also guards the gpus[0]
            // below.
            QCOMPARE(gpus.size(), 1);
            const QStringList f = gpu.split('|');
            QCOMPARE(int(gpus[0].plat), f[0].toInt());
            QCOMPARE(gpus[0].name, f[1]);
            // Memory sizes need 64 bits: 25757220864 does not fit into a 32-bit integer.
            QCOMPARE(gpus[0].total, f[2].toLongLong());
            QCOMPARE(gpus[0].free, f[3].toULongLong());
            QVERIFY(g_messages.contains("GPU Count 1"));
        }
    }

    // A CUDA folder runs only on a driver of its toolkit's major line or a later one; the
    // check then goes on to the next GPU platform. The probe names the driver as the real
    // cheetah does, and the manifest sits beside the runner as the build writes it.
    void cudaFolderNeedsItsDriver_data()
    {
        QTest::addColumn<QStringList>("folders");  // CUDA folders whose probe finds the GPU; "=bare": no manifest
        QTest::addColumn<QByteArray>("driverLine");
        QTest::addColumn<QString>("gpu");          // "plat|name"
        QTest::addColumn<QStringList>("skipped");  // folders the check names as skipped
        // Versions are written as major * 1000 + minor * 10, so 12.2 is 12020. Only the major part
        // decides: 12080 gives 12 and runs a 12.2 build, while 11080 gives 11 and does not.
        const QStringList cuda13{"cuda13"};
        QTest::newRow("driver 13.0 runs the CUDA 13 folder") << cuda13 << QByteArray("driver|13000") << "6|RTX"
                                                              << QStringList{};
        QTest::newRow("later driver runs it too") << cuda13 << QByteArray("driver|13020") << "6|RTX" << QStringList{};
        QTest::newRow("driver 12.2: no CUDA, Vulkan") << cuda13 << QByteArray("driver|12020") << "5|Radeon"
                                                      << QStringList{"cuda13"};
        QTest::newRow("no driver: no CUDA, Vulkan") << cuda13 << QByteArray("driver|0") << "5|Radeon"
                                                    << QStringList{"cuda13"};
        // Refusing one CUDA folder does not rule out the others: cuda13 is skipped, then cuda12.2
        // wins as platform 0.
        QTest::newRow("driver 12.2 with a 12.x folder too") << QStringList{"cuda13", "cuda12.2"}
                                                            << QByteArray("driver|12020") << "0|RTX"
                                                            << QStringList{"cuda13"};
        QTest::newRow("12.8 driver runs a 12.2 build") << QStringList{"cuda12.2"} << QByteArray("driver|12080")
                                                       << "0|RTX" << QStringList{};
        QTest::newRow("11.8 driver: on to Vulkan") << QStringList{"cuda12.2"} << QByteArray("driver|11080")
                                                   << "5|Radeon" << QStringList{"cuda12.2"};
        QTest::newRow("no manifest: as before") << QStringList{"cuda12.2=bare"} << QByteArray("driver|12020")
                                                << "0|RTX" << QStringList{};
    }

    void cudaFolderNeedsItsDriver()
    {
        QFETCH(QStringList, folders);
        QFETCH(QByteArray, driverLine);
        QFETCH(QString, gpu);
        QFETCH(QStringList, skipped);
        const QMap<QString, QByteArray> manifests{
            {"cuda13", R"({"toolkit":"13.0","cuda_version":13000,"min_driver":"580"})"},
            {"cuda12.2", R"({"toolkit":"12.2","cuda_version":12020,"min_driver":"525"})"},
            {"cuda11.7", R"({"toolkit":"11.7","cuda_version":11070,"min_driver":"450"})"}};
        // Every CUDA folder is set up in each row, also those the row does not name, because
        // manifests and scripts of the row before would otherwise still count.
        for (auto it = manifests.begin(); it != manifests.end(); ++it) {
            const QString manifestPath = m_env.binDir() + "/" + it.key() + "/cuda-folder.json";
            QFile::remove(manifestPath);
            const QByteArray probe = (it.key() + "/cheetah").toLatin1();
            if (folders.contains(it.key())) {
                // The file is closed, and so fully written, at the end of this block, before the
                // check starts.
                QFile f(manifestPath);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(it.value());
            }
            // A "=bare" name never equals a manifest key, so such a folder gets the probe that
            // finds a GPU but no manifest.
            if (folders.contains(it.key()) || folders.contains(it.key() + "=bare"))
                writeProbe(probe, "echo '" + driverLine + "'; echo 'RTX|25757220864|24000000000'; exit 1");
            else
                writeProbe(probe, "exit 0");
        }
        writeProbe("vulkan/lynx", "echo 'Radeon|17179869184|16000000000'; exit 1");
        writeProbe("opencl/ocelot", "exit 0");

        qInstallMessageHandler(collect);
        CheckThread check(m_env.settings().binDir());
        check.start();
        QVERIFY(check.wait(60000));
        qInstallMessageHandler(nullptr);
        // The other tests know no CUDA 13 probe.
        writeProbe("cuda13/cheetah", QByteArray());
        // The later tests' probes print no driver line, so no manifest may stay behind. This comes
        // before the comparisons, since a failing one leaves the function at once.
        for (auto it = manifests.begin(); it != manifests.end(); ++it)
            QFile::remove(m_env.binDir() + "/" + it.key() + "/cuda-folder.json");

        const QList<GpuInfo> gpus = check.gpus();
        QCOMPARE(gpus.size(), 1);
        QCOMPARE(QString::number(int(gpus[0].plat)) + "|" + gpus[0].name, gpu);
        QStringList named;
        for (const QString &folder : manifests.keys())
            if (!g_messages.filter(folder + " was built with CUDA").isEmpty())
                named << folder;
        // The names found come out in the sorted key order of the QMap, so the expected ones are
        // sorted to match.
        std::sort(skipped.begin(), skipped.end());
        QCOMPARE(named, skipped);
    }

    void hangingProbeKilled()
    {
        // The probe prints a valid GPU line before it hangs, and that line must not count. With
        // exec the sleep takes the place of the shell, so the process that hangs is the probe
        // itself.
        writeProbe("cuda12.2/cheetah", "echo 'H|1|1'; exec sleep 120");
        writeProbe("cuda11.7/cheetah", "exit 0");
        writeProbe("vulkan/lynx", "exit 0");
        writeProbe("opencl/ocelot", "echo 'CL|5|4'; exit 1");
        QElapsedTimer timer;
        timer.start();
        CheckThread check(m_env.settings().binDir());
        check.start();
        // Over long before the probe's 120 s: its limit ended it. How soon after the limit is
        // for bench/stop-latency; a loaded machine may take its time.
        QVERIFY(check.wait(90000));
        const qint64 ms = timer.elapsed();
        QVERIFY2(ms >= 2900, qPrintable(QString::number(ms)));  // not before the limit
        // The killed probe is among the four: the check went on after it instead of giving up.
        QCOMPARE(probesRun().size(), 4);
        // value(0) yields a default entry for an empty list, so a missing result fails the
        // comparison instead of reading out of range.
        QCOMPARE(check.gpus().value(0).name, QStringLiteral("CL"));
    }

    // A probe that finds a GPU for a platform without its runner must not win the check.
    void platformWithoutRunnerSkipped()
    {
        writeProbe("cuda12.2/cheetah", "echo 'RTX 4090|25757220864|24000000000'; exit 1");
        writeProbe("cuda11.7/cheetah", "echo 'RTX 4090|25757220864|24000000000'; exit 1");
        writeProbe("vulkan/lynx", "exit 0");
        writeProbe("opencl/ocelot", "echo 'CL|5|4'; exit 1");
        QFile::remove(m_env.binDir() + "/cuda12.2/tokenmill");
        QFile::remove(m_env.binDir() + "/cuda11.7/tokenmill");
        qInstallMessageHandler(collect);
        CheckThread check(m_env.settings().binDir());
        // The same object checks twice, to show that the message about a missing runner is not
        // repeated while the platforms are skipped both times.
        for (int i = 0; i < 2; ++i) {
            check.start();
            QVERIFY(check.wait(60000));
        }
        qInstallMessageHandler(nullptr);
        // The CUDA probes are absent from both rounds: without a runner the probe is not even
        // started.
        QCOMPARE(probesRun(), (QStringList{"vulkan/lynx", "opencl/ocelot", "vulkan/lynx", "opencl/ocelot"}));
        QCOMPARE(int(check.gpus().value(0).plat), int(ComputePlat::OpenCL));
        // Once per platform, not on every check.
        QCOMPARE(g_messages.filter("[check] no runner at").size(), 2);
        QVERIFY(g_messages.filter("cuda12.2/tokenmill - its platform is skipped").size() == 1);
    }

    void stopDuringFirstProbe_data()
    {
        QTest::addColumn<bool>("probeRunning");
        QTest::newRow("while the probe runs") << true;
        QTest::newRow("right after start") << false;  // before the thread body has begun
    }
    void stopDuringFirstProbe()
    {
        QFETCH(bool, probeRunning);
        // This probe comes first in the order and finds nothing, so without the stop the check
        // would go on to cuda12.2 and report 'B'.
        writeProbe("cuda13/cheetah", "sleep 2; exit 0");  // still running when the stop comes
        writeProbe("cuda12.2/cheetah", "echo 'B|1|1'; exit 1");
        writeProbe("opencl/ocelot", "echo 'C|1|1'; exit 1");
        CheckThread check(m_env.settings().binDir());
        check.start();
        // The log entry proves that the script has begun. The other row goes straight to the stop,
        // which must not be lost although the thread may not be running its body yet.
        if (probeRunning)
            QTRY_COMPARE_WITH_TIMEOUT(probesRun().size(), 1, 30000);
        check.requestStop();
        QVERIFY(check.wait(60000));
        QVERIFY(check.stopRequested());
        writeProbe("cuda13/cheetah", QByteArray());
        // Both rows expect the first probe alone: a stop keeps the next probe from starting, even
        // when it was requested right after start().
        QCOMPARE(probesRun(), QStringList{"cuda13/cheetah"});
        QVERIFY(check.gpus().isEmpty());
    }
};

// Needs no display, as only a QCoreApplication is created. The moc include after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCheckThread)
#include "tst_checkthread.moc"
