// The hardware check against the real probes, each on its fake driver.
#include <QtTest>

#include "orchestration/checkthread.h"
#include "orchestration/plat.h"
#include "testenv.h"

class TestRealProbes : public QObject {
    Q_OBJECT
    plat m_catalog;
    TestEnv m_env;

private slots:
    void initTestCase()
    {
        const QString bin = QStringLiteral(ZYNTRA_TEST_STAGE_BIN);
        if (!QFileInfo::exists(bin + "/opencl/ocelot") || !QFileInfo::exists(bin + "/cuda12.2/cheetah"))
            QSKIP("ocelot or cheetah is not staged in this build");
        m_env.writeConfig("[llama]\nbindir=" + QFile::encodeName(bin) + "\n");
        m_env.init();
        qputenv("LD_LIBRARY_PATH", ZYNTRA_TEST_FAKE_CUDART_DIR);
        qputenv("OCL_ICD_VENDORS", ZYNTRA_TEST_FAKE_OPENCL_VENDORS);
    }

    void check_data()
    {
        QTest::addColumn<QByteArray>("cuda");
        QTest::addColumn<QByteArray>("opencl");
        QTest::addColumn<int>("plat");  // -1: no GPU
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("total");
        QTest::newRow("CUDA device")
            << QByteArray("device|name=NVIDIA GeForce RTX 4090|total=24G|free=20G") << QByteArray() << 0
            << "NVIDIA GeForce RTX 4090" << (Q_INT64_C(24) << 30);
        QTest::newRow("no CUDA driver, OpenCL GPU")
            << QByteArray() << QByteArray("platform|name=Fake CL;device|type=gpu|name=Radeon Test|vendor_id=0x1002|mem=16G|free=12G")
            << 2 << "" << (Q_INT64_C(16) << 30);
        QTest::newRow("nothing") << QByteArray() << QByteArray() << -1 << "" << qint64(0);
    }

    void check()
    {
        QFETCH(QByteArray, cuda);
        QFETCH(QByteArray, opencl);
        QFETCH(int, plat);
        QFETCH(QString, name);
        QFETCH(qint64, total);
        qputenv("ZYNTRA_FAKE_CUDA", cuda);
        qputenv("ZYNTRA_FAKE_OPENCL", opencl);
        CheckThread check(m_catalog);
        check.start();
        QVERIFY(check.wait(30000));
        const QList<GpuInfo> gpus = m_catalog.gpus();
        if (plat < 0) {
            QVERIFY(gpus.isEmpty());
            return;
        }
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
