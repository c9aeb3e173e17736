// The hardware check against the real probes, each on its fake driver, in an installation
// tree of the test's own: a platform folder holds a runner only where a row says so.
#include <QtTest>
#include <memory>

#include "orchestration/checkthread.h"
#include "orchestration/plat.h"
#include "testenv.h"

// Runs CheckThread on a private installation tree and compares the GPU it reports with the one
// each row expects. initTestCase() copies the probes in and points the driver loaders at the
// fakes; check() then sets what the fakes report through the environment and places the runners,
// both before the thread starts. The tree and environment are shared by all rows, so each row must
// set its own state in full.
class TestRealProbes : public QObject {
    Q_OBJECT
    TestEnv m_env;
    std::unique_ptr<plat> m_catalog; // built from the installation's settings in initTestCase

    // The old target is removed first because QFile::copy refuses to overwrite. The copy keeps the
    // source's permissions, so a probe stays executable.
    bool place(const QString &from, const QString &relPath)
    {
        const QString to = m_env.binDir() + "/" + relPath;
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::remove(to);
        return QFile::copy(from, to);
    }

private slots:
    void initTestCase()
    {
        const QString bin = QStringLiteral(ZYNTRA_TEST_STAGE_BIN);
        const QString cheetah = QStringLiteral(ZYNTRA_TEST_CHEETAH);
        // A skip raised in initTestCase() skips the whole class, so no row runs against a tree
        // that lacks a probe.
        if (!QFileInfo::exists(bin + "/opencl/ocelot") || !QFileInfo::exists(bin + "/vulkan/lynx") || cheetah.isEmpty())
            QSKIP("ocelot, lynx or cheetah is not built in this build");
        m_env.init();
        m_catalog = std::make_unique<plat>(m_env.settings());
        // The CUDA folder this machine's toolkit builds, with the manifest its build writes.
        QVERIFY(place(cheetah, "cuda13/cheetah"));
        // The directory exists because place() has just created it; opening a file for writing
        // would not create it.
        QFile manifest(m_env.binDir() + "/cuda13/cuda-folder.json");
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        manifest.write(R"({"toolkit":"13.0","cuda_version":13000,"min_driver":"580","architectures":["75"]})");
        manifest.close();
        QVERIFY(place(bin + "/vulkan/lynx", "vulkan/lynx"));
        QVERIFY(place(bin + "/opencl/ocelot", "opencl/ocelot"));
        // The dynamic loader reads this variable when a program starts, so it affects processes
        // launched from here on, not this one.
        qputenv("LD_LIBRARY_PATH", ZYNTRA_TEST_FAKE_CUDART_DIR);
        qputenv("OCL_ICD_VENDORS", ZYNTRA_TEST_FAKE_OPENCL_VENDORS);
        // Both names are set because newer Vulkan loaders read VK_DRIVER_FILES and older ones know
        // just VK_ICD_FILENAMES.
        qputenv("VK_DRIVER_FILES", ZYNTRA_TEST_FAKE_VULKAN_ICD);
        qputenv("VK_ICD_FILENAMES", ZYNTRA_TEST_FAKE_VULKAN_ICD);
    }

    void check_data()
    {
        QTest::addColumn<QByteArray>("cuda");
        QTest::addColumn<QByteArray>("vulkan");
        QTest::addColumn<QByteArray>("opencl");
        QTest::addColumn<bool>("cudaRunner");
        QTest::addColumn<int>("plat");  // -1: no GPU
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("total");
        // Total and free differ on purpose: the expected 24 GiB can match the total alone. G in
        // these descriptions is a binary gigabyte, 1 << 30 bytes.
        const QByteArray nvidia = "device|name=NVIDIA GeForce RTX 4090|total=24G|free=20G";
        const QByteArray radeon = "device|name=AMD Radeon RX 7900 XTX|type=discrete|vendor_id=0x1002|heap=16G";
        const QByteArray clGpu = "platform|name=Fake CL;device|type=gpu|name=Radeon Test|vendor_id=0x1002|mem=16G|free=12G";
        QTest::newRow("CUDA device, driver 13.0") << nvidia << radeon << clGpu << true << 6
                                                  << "NVIDIA GeForce RTX 4090" << (Q_INT64_C(24) << 30);
        // The driver reports 12020 against the manifest's cuda_version of 13000, so the CUDA
        // device is passed over even though its runner is present, and the Vulkan GPU is taken.
        QTest::newRow("driver 12.2: no CUDA, Vulkan") << "runtime|driverversion=12020;" + nvidia << radeon << clGpu
                                                      << true << 5 << "AMD Radeon RX 7900 XTX" << (Q_INT64_C(16) << 30);
        QTest::newRow("driver 12.2, no other GPU") << "runtime|driverversion=12020;" + nvidia << QByteArray()
                                                   << QByteArray() << true << -1 << "" << qint64(0);
        // The default build: the CUDA probe would find the GPU, but no CUDA runner is there.
        QTest::newRow("CUDA device without a CUDA runner") << nvidia << radeon << clGpu << false << 5
                                                           << "AMD Radeon RX 7900 XTX" << (Q_INT64_C(16) << 30);
        QTest::newRow("no CUDA driver, Vulkan GPU") << QByteArray() << radeon << clGpu << true << 5
                                                    << "AMD Radeon RX 7900 XTX" << (Q_INT64_C(16) << 30);
        // The Vulkan device is of type cpu, a software renderer, and must not count as a GPU. The
        // empty name makes check() skip the name comparison.
        QTest::newRow("no CUDA driver, lavapipe hidden, OpenCL GPU")
            << QByteArray() << QByteArray("device|name=llvmpipe|type=cpu|heap=2G") << clGpu << true << 2 << ""
            << (Q_INT64_C(16) << 30);
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray() << true << -1 << "" << qint64(0);
    }

    void check()
    {
        QFETCH(QByteArray, cuda);
        QFETCH(QByteArray, vulkan);
        QFETCH(QByteArray, opencl);
        QFETCH(bool, cudaRunner);
        // From here on the local variable plat hides the class of the same name.
        QFETCH(int, plat);
        QFETCH(QString, name);
        QFETCH(qint64, total);
        for (const char *folder : {"cuda13", "vulkan", "opencl"}) {
            const QString runner = m_env.binDir() + "/" + folder + "/tokenmill";
            // Removed for each row, or a CUDA runner left by an earlier row would still be there
            // when this one asks for none. The Vulkan and OpenCL folders get theirs back every
            // time.
            QFile::remove(runner);
            if (cudaRunner || !QByteArray(folder).startsWith("cuda"))
                writeScript(runner, "exit 0\n");
        }
        // An empty value is still written, which replaces the device an earlier row described.
        qputenv("ZYNTRA_FAKE_CUDA", cuda);
        qputenv("ZYNTRA_FAKE_VULKAN", vulkan);
        qputenv("ZYNTRA_FAKE_OPENCL", opencl);
        CheckThread check(m_env.settings().binDir());
        check.start();
        // The result is read after the thread has ended, so gpus() does not race with the check. A
        // check that hangs fails here after 30 seconds.
        QVERIFY(check.wait(30000));
        const QList<GpuInfo> gpus = check.gpus();
        // Returns before gpus[0] is touched, since the list is empty in these rows.
        if (plat < 0) {
            QVERIFY(gpus.isEmpty());
            return;
        }
        // One entry is expected even when all three drivers offer a GPU. The rows give the order
        // of preference: CUDA (6), then Vulkan (5), then OpenCL (2).
        QCOMPARE(gpus.size(), 1);
        QCOMPARE(int(gpus[0].plat), plat);
        if (!name.isEmpty())
            QCOMPARE(gpus[0].name, name);
        if (total >= 0)
            QCOMPARE(gpus[0].total, total);
        QVERIFY(gpus[0].total > 0);
    }
};

QTEST_GUILESS_MAIN(TestRealProbes)
#include "tst_realprobes.moc"
