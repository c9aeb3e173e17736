/*
 * Checks how a plat object describes models and platforms and decides what a machine can run, and
 * checks the byte size formatter. The catalogue is built once from a written configuration; tests
 * then set memory, instruction sets, GPUs and runner files by hand, so the real hardware does not
 * decide the outcome. Two notions recur: support, judged from total memory, and runnability,
 * judged from the memory free at the moment. The catalogue and the static instruction set override
 * are shared, so cleanup() takes every override back after each test.
 */
#include <QFile>
#include <QtTest>
#include <memory>

#include "orchestration/formatbytesize.h"
#include "orchestration/plat.h"
#include "orchestration/settings.h"
#include "testenv.h"

using Plats = QList<ComputePlat>;
using Types = QList<DeviceType>;
// Test data columns need types known to Qt's meta-type system. The macro specialises a template,
// so it has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(Plats)
Q_DECLARE_METATYPE(Types)

namespace {
constexpr qint64 GiB = Q_INT64_C(1) << 30;

GpuInfo gpu(ComputePlat p, qint64 total, quint64 free)
{
    return GpuInfo{p, QStringLiteral("Test GPU"), total, free};
}
}  // namespace

class TestCatalog : public QObject {
    Q_OBJECT
    TestEnv m_env;
    std::unique_ptr<plat> m_catalog; // built from the installation's settings in initTestCase

    // A CPU build is chosen only where its runner is installed.
    void writeCpuRunners()
    {
        for (const char *folder : {"avx512", "avx2"})
            writeScript(m_env.binDir() + "/" + folder + "/tokenmill", "exit 0\n");
    }

private slots:
    // The configuration has to exist before the catalogue is built from the settings. The values
    // for orionstar are malformed: modelTableSettings() expects the built-in size in place of
    // "abc" and an empty checksum in place of "XYZ".
    void initTestCase()
    {
        // Demonstration installations shrink a model; invalid values fall back.
        m_env.writeConfig("[catalog]\nhost=models.test.example\nqianwen_size=1000\n"
                          "qianwen_sha1=0123456789ABCDEF0123456789abcdef01234567\n"
                          "orionstar_sha1=XYZ\norionstar_size=abc\n");
        m_env.init();
        writeCpuRunners();
        m_catalog = std::make_unique<plat>(m_env.settings());
    }

    // Qt Test calls this after each test function and data row, failed ones included. Memory and
    // GPUs are set on the catalogue object, while overrideIsa() is static and holds for the whole
    // process; std::nullopt lifts an override.
    void cleanup()
    {
        writeCpuRunners();
        m_catalog->setGpus({});
        m_catalog->overrideMemory(std::nullopt, std::nullopt);
        plat::overrideIsa(std::nullopt, std::nullopt);
    }

    void modelTableSettings()
    {
        const ModelInfo q = m_catalog->modelInfo(LlmModel::QianWen);
        QCOMPARE(q.fileSize, qint64(1000));
        QCOMPARE(q.sha1, QStringLiteral("0123456789ABCDEF0123456789abcdef01234567"));  // upper case is kept
        // The host setting replaces only the host: the path is the same as in the default address
        // checked below.
        QCOMPARE(q.url, QStringLiteral("https://models.test.example/ai/pc_llm/20240802/Qwen1_5-7B-Chat-q4_0.gguf"));
        QCOMPARE(q.localPath, QDir(m_env.settings().modelsDir).absoluteFilePath(q.fileName));
        // The table belongs to its catalogue: one built from other settings has its own.
        const plat other{Settings()};
        QCOMPARE(other.modelInfo(LlmModel::QianWen).fileSize, Q_INT64_C(4511907072));
        QCOMPARE(other.modelInfo(LlmModel::QianWen).url,
                 QStringLiteral("https://download.zyntrabench.example/ai/pc_llm/20240802/Qwen1_5-7B-Chat-q4_0.gguf"));
        QCOMPARE(m_catalog->models().size(), 2);
        const ModelInfo o = m_catalog->modelInfo(LlmModel::OrionStar);
        QCOMPARE(o.fileSize, Q_INT64_C(8812625280));
        QCOMPARE(o.sha1, QString());
        QCOMPARE(o.displayName, QString::fromUtf8("猎户星空大模型"));
        // GPU platforms in the order the check tries them, then the CPU ones.
        QStringList order;
        // Entries that are probed add their probe program and its argument to the name; the CPU
        // entries have no probe and show the name alone.
        for (const PlatformEntry &e : platformTable())
            order << ::platformName(e.plat) + (e.noProbe ? QString() : " " + e.probePath + " " + e.probeArg);
        QCOMPARE(order, (QStringList{"CUDA13 cuda13/cheetah --cuda", "CUDA12.2 cuda12.2/cheetah --cuda",
                                     "CUDA11.7 cuda11.7/cheetah --cuda",
                                     "Vulkan vulkan/lynx --vulkan", "OpenCL opencl/ocelot --opencl", "AVX512", "AVX2"}));
        QCOMPARE(platformTable().at(3).runnerPath, QStringLiteral("vulkan/tokenmill"));
    }

    // The limits for OrionStar are tested to the byte. 17072495001 is 15.9 GiB of system memory
    // and 12777527705 is 11.9 GiB of GPU memory, both rounded down to whole bytes, so machines
    // with 16 and 12 GiB pass with a little to spare.
    void supported_data()
    {
        QTest::addColumn<LlmModel>("model");
        QTest::addColumn<ComputePlat>("p");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("avx2");
        QTest::addColumn<qint64>("gpuTotal");  // 0: no GPU in the list
        QTest::addColumn<ComputePlat>("gpuPlat");
        QTest::addColumn<bool>("expected");
        const auto O = LlmModel::OrionStar;
        const auto C12 = ComputePlat::CUDA12_2;
        const auto A2 = ComputePlat::AVX2;
        const auto CL = ComputePlat::OpenCL;
        QTest::newRow("16 GiB supports orion on AVX2") << O << A2 << 16 * GiB << true << qint64(0) << C12 << true;
        QTest::newRow("exact recommended")  << O << A2 << Q_INT64_C(17072495001) << true << qint64(0) << C12 << true;
        QTest::newRow("one byte short")     << O << A2 << Q_INT64_C(17072495000) << true << qint64(0) << C12 << false;
        QTest::newRow("no AVX2")            << O << A2 << 16 * GiB << false << qint64(0) << C12 << false;
        QTest::newRow("12 GiB GPU")         << O << C12 << qint64(0) << true << 12 * GiB << C12 << true;
        QTest::newRow("GPU exact")          << O << C12 << qint64(0) << true << Q_INT64_C(12777527705) << C12 << true;
        QTest::newRow("GPU one byte less")  << O << C12 << qint64(0) << true << Q_INT64_C(12777527704) << C12 << false;
        QTest::newRow("GPU of other plat")  << O << CL << qint64(0) << true << 12 * GiB << C12 << false;
        // Plenty of system memory does not make up for a missing GPU. The gpuPlat value has no
        // effect in rows whose gpuTotal is 0.
        QTest::newRow("no GPU listed")      << O << C12 << 64 * GiB << true << qint64(0) << C12 << false;
        QTest::newRow("unknown plat")       << O << ComputePlat(7) << 64 * GiB << true << 64 * GiB << C12 << false;
    }

    void supported()
    {
        QFETCH(LlmModel, model);
        QFETCH(ComputePlat, p);
        QFETCH(qint64, total);
        QFETCH(bool, avx2);
        QFETCH(qint64, gpuTotal);
        QFETCH(ComputePlat, gpuPlat);
        QFETCH(bool, expected);
        plat &c = *m_catalog;
        // Available memory is 0 here, and so is the free memory of the GPU below; support must
        // come from the totals alone.
        c.overrideMemory(total, 0);
        plat::overrideIsa(avx2, false);
        if (gpuTotal > 0)
            c.setGpus({gpu(gpuPlat, gpuTotal, 0)});
        QCOMPARE(c.isPlatformSupported(model, p), expected);
    }

    // The minimum for OrionStar, 9341553868 bytes, is 8.7 GiB rounded down, and it applies to
    // available system memory and to free GPU memory alike. One byte less on either side makes
    // that side not runnable.
    void runnable_data()
    {
        QTest::addColumn<qint64>("available");
        QTest::addColumn<quint64>("gpuFree");
        QTest::addColumn<bool>("cpuRunnable");
        QTest::addColumn<bool>("gpuRunnable");
        QTest::newRow("both at minimum") << Q_INT64_C(9341553868) << Q_UINT64_C(9341553868) << true << true;
        QTest::newRow("one byte below")  << Q_INT64_C(9341553867) << Q_UINT64_C(9341553867) << false << false;
        QTest::newRow("16 GiB total, little available") << Q_INT64_C(4) * GiB << Q_UINT64_C(0) << false << false;
    }

    void runnable()
    {
        QFETCH(qint64, available);
        QFETCH(quint64, gpuFree);
        QFETCH(bool, cpuRunnable);
        QFETCH(bool, gpuRunnable);
        plat &c = *m_catalog;
        c.overrideMemory(16 * GiB, available);
        plat::overrideIsa(true, false);
        c.setGpus({gpu(ComputePlat::OpenCL, 16 * GiB, gpuFree)});
        // Total memory of 16 GiB is above the 15.9 GiB limit in every row, so the model stays
        // supported even where too little is available to run it.
        QVERIFY(c.isCpuSupported(LlmModel::OrionStar));
        QCOMPARE(c.isPlatformRunnable(LlmModel::OrionStar, ComputePlat::AVX2), cpuRunnable);
        QCOMPARE(c.isPlatformRunnable(LlmModel::OrionStar, ComputePlat::OpenCL), gpuRunnable);
        QCOMPARE(c.isPlatformRunnable(LlmModel::OrionStar, ComputePlat::CUDA12_2), false);
        QCOMPARE(c.hasRunnablePlatform(LlmModel::OrionStar, {DeviceType::CPU}), cpuRunnable);
        QCOMPARE(c.hasRunnablePlatform(LlmModel::OrionStar, {DeviceType::GPU}), gpuRunnable);
    }

    void runnablePlatforms_data()
    {
        QTest::addColumn<Types>("types");
        QTest::addColumn<bool>("avx512");
        QTest::addColumn<bool>("gpuRunnable");
        QTest::addColumn<QStringList>("cpuRunners");  // CPU folders that hold their runner
        QTest::addColumn<Plats>("expected");
        const auto G = DeviceType::GPU;
        const auto C = DeviceType::CPU;
        const QStringList both{"avx512", "avx2"};
        // At most one CPU platform is chosen: AVX512 if the processor has it and its runner is
        // installed, else AVX2 under the same two conditions.
        QTest::newRow("AVX512 over AVX2")      << Types{C} << true << false << both << Plats{ComputePlat::AVX512};
        QTest::newRow("AVX512 runner missing: AVX2") << Types{C} << true << false << QStringList{"avx2"}
                                                     << Plats{ComputePlat::AVX2};
        QTest::newRow("no CPU runner at all")  << Types{C} << true << false << QStringList{} << Plats{};
        QTest::newRow("AVX2 only")             << Types{C} << false << false << both << Plats{ComputePlat::AVX2};
        QTest::newRow("CPU only, GPU runnable") << Types{C} << false << true << both << Plats{ComputePlat::AVX2};
        QTest::newRow("GPU first whatever the order") << Types{C, G} << false << true << both
                                                      << Plats{ComputePlat::CUDA11_7, ComputePlat::AVX2};
        QTest::newRow("GPU only")              << Types{G} << true << true << both << Plats{ComputePlat::CUDA11_7};
        QTest::newRow("nothing chosen")        << Types{} << true << true << both << Plats{};
    }

    void runnablePlatforms()
    {
        QFETCH(Types, types);
        QFETCH(bool, avx512);
        QFETCH(bool, gpuRunnable);
        QFETCH(QStringList, cpuRunners);
        QFETCH(Plats, expected);
        // Both runners are removed first and only the row's own are written again; cleanup() puts
        // the full set back.
        for (const char *folder : {"avx512", "avx2"}) {
            const QString runner = m_env.binDir() + "/" + folder + "/tokenmill";
            QFile::remove(runner);
            if (cpuRunners.contains(folder))
                writeScript(runner, "exit 0\n");
        }
        plat &c = *m_catalog;
        // 32 GiB in total and 16 GiB available are above both limits for OrionStar, 15.9 and 8.7
        // GiB, so memory does not decide any row.
        c.overrideMemory(32 * GiB, 16 * GiB);
        plat::overrideIsa(true, avx512);
        if (gpuRunnable)
            c.setGpus({gpu(ComputePlat::CUDA11_7, 16 * GiB, 16 * GiB)});
        Plats got;
        for (const PlatformEntry &e : c.runnablePlatforms(LlmModel::OrionStar, types))
            got.append(e.plat);
        QCOMPARE(got, expected);
        QCOMPARE(c.hasRunnablePlatform(LlmModel::OrionStar, types), !expected.isEmpty());
    }

    void emptyGpuList()
    {
        plat &c = *m_catalog;
        c.overrideMemory(64 * GiB, 64 * GiB);
        plat::overrideIsa(true, true);
        for (LlmModel m : {LlmModel::OrionStar, LlmModel::QianWen}) {
            QVERIFY(!c.isGpuSupported(m));
            QVERIFY(!c.hasRunnablePlatform(m, {DeviceType::GPU}));
            QVERIFY(c.isModelSupported(m));
        }
        // Without AVX2 only a big enough GPU of any platform makes the model supported.
        plat::overrideIsa(false, false);
        QVERIFY(!c.isModelSupported(LlmModel::QianWen));
        // 6335076761 bytes is 5.9 GiB rounded down: enough for QianWen, but below the 11.9 GiB
        // that OrionStar needs. Free memory of 0 does no harm, since only support is asked about.
        c.setGpus({gpu(ComputePlat::OpenCL, Q_INT64_C(6335076761), 0)});
        QVERIFY(c.isModelSupported(LlmModel::QianWen));
        QVERIFY(!c.isModelSupported(LlmModel::OrionStar));
    }

    void platformName_data()
    {
        // The numbers do not follow the order of the platform table, and GPU platforms are not
        // contiguous: 3 and 4 are CPU builds between them. Values outside 0 to 6 get the name
        // "CPU".
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "CUDA12.2";
        QTest::newRow("1") << 1 << "CUDA11.7";
        QTest::newRow("2") << 2 << "OpenCL";
        QTest::newRow("3") << 3 << "AVX512";
        QTest::newRow("4") << 4 << "AVX2";
        QTest::newRow("5") << 5 << "Vulkan";
        QTest::newRow("6") << 6 << "CUDA13";
        QTest::newRow("7") << 7 << "CPU";
        QTest::newRow("-1") << -1 << "CPU";
    }

    void platformName()
    {
        QFETCH(int, value);
        QFETCH(QString, name);
        // The leading :: is needed because this test function has the same name and hides the
        // global one inside the class.
        QCOMPARE(::platformName(value), name);
        QCOMPARE(isGpuPlatform(value), (value >= 0 && value <= 2) || value == 5 || value == 6);
    }

    // The configured size of 1000 bytes lets a tiny file count as the complete model. Completeness
    // is an exact match, so a byte too many fails like a byte too few; -1 stands for no file at
    // all.
    void modelFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("complete");
        QTest::newRow("one byte short") << 999 << false;
        QTest::newRow("exact") << 1000 << true;
        QTest::newRow("one byte long") << 1001 << false;
        QTest::newRow("missing") << -1 << false;
    }

    void modelFile()
    {
        QFETCH(int, size);
        QFETCH(bool, complete);
        plat &c = *m_catalog;
        c.overrideMemory(64 * GiB, 64 * GiB);
        plat::overrideIsa(true, false);
        const QString path = c.modelInfo(LlmModel::QianWen).localPath;
        QFile::remove(path);
        if (size >= 0) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file gets its length but no model data, so its content cannot match the
            // configured checksum. It still counts as complete, because size alone decides here.
            QVERIFY(f.resize(size));
        }
        QCOMPARE(c.isModelFileComplete(LlmModel::QianWen), complete);
        QCOMPARE(c.isModelReady(LlmModel::QianWen), complete);
        QVERIFY(!c.isModelReady(LlmModel::OrionStar));
    }

    // Units are powers of 1024. Without decimals the value is rounded up, so 1025 bytes, just over
    // 1 KB, give "2KB". With decimals it goes to the nearest: 8812625280 bytes are about 8.207 GB
    // and give "8.2GB" and "8.21GB". Plain bytes ignore the decimals, and a negative size reads as
    // "0Bytes".
    void byteSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("1023 bytes")      << Q_INT64_C(1023) << 2 << "1023Bytes";
        QTest::newRow("1024 is 1KB")     << Q_INT64_C(1024) << 0 << "1KB";
        QTest::newRow("KB rounds up")    << Q_INT64_C(1025) << 0 << "2KB";
        QTest::newRow("MB boundary")     << Q_INT64_C(1048576) << 1 << "1.0MB";
        QTest::newRow("16 GiB less one") << Q_INT64_C(17179869183) << 0 << "16GB";
        QTest::newRow("orion size")      << Q_INT64_C(8812625280) << 1 << "8.2GB";
        QTest::newRow("two decimals")    << Q_INT64_C(8812625280) << 2 << "8.21GB";
        QTest::newRow("TB")              << Q_INT64_C(1099511627776) << 0 << "1TB";
        QTest::newRow("negative")        << Q_INT64_C(-5) << 0 << "0Bytes";
    }

    void byteSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(formatByteSize(bytes, decimals), text);
    }
};

QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
