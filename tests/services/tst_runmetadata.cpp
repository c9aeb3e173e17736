// The reproduction block and energy: what this machine has, "not available" for what it
// lacks, and a fixture tree for the rest (governor, battery, counters that advance and wrap).
#include <QJsonArray>
#include <QtTest>

#include "orchestration/modelsourcepin.h"
#include "orchestration/plat.h"
#include "orchestration/settings.h"
#include "services/runmetadata.h"
#include "services/sysquill/sysquill.h"

namespace {
// Puts a fixture file at root + rel. The two are simply joined, so rel has to begin with a slash.
// QVERIFY returns from this helper alone: a failed open marks the test as failed, but the caller
// carries on.
void write(const QString &root, const QString &rel, const QByteArray &content)
{
    // Opening a QFile for writing creates no directories, so the parents must exist first.
    QDir().mkpath(QFileInfo(root + rel).absolutePath());
    QFile f(root + rel);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Lays out two powercap packages, values in microjoules. Package-1 has a range of just 1000000, so
// a test can make it wrap with small numbers. A second call truncates the same files, which is how
// a test moves the counters on.
void writeCounters(const QString &root, const QByteArray &package0, const QByteArray &package1)
{
    write(root, "/sys/class/powercap/intel-rapl:0/name", "package-0\n");
    write(root, "/sys/class/powercap/intel-rapl:0/energy_uj", package0);
    write(root, "/sys/class/powercap/intel-rapl:0/max_energy_range_uj", "262143328850\n");
    write(root, "/sys/class/powercap/intel-rapl:1/name", "package-1\n");
    write(root, "/sys/class/powercap/intel-rapl:1/energy_uj", package1);
    write(root, "/sys/class/powercap/intel-rapl:1/max_energy_range_uj", "1000000\n");
}

// A fixed run of 90 seconds with one valid runner. The start is given in UTC so that the text
// expected for start_utc does not depend on the time zone of the machine.
RunFacts facts()
{
    RunFacts f;
    f.productVersion = "1.0.0";
    f.model.fileName = "Qwen1_5-7B-Chat-q4_0.gguf";
    f.model.fileSize = 4000;
    f.model.sha1 = "c12c0c52d981f27a4030a46c2b3aa639ed167964";
    f.questionSetVersion = "1.0.0";
    f.start = QDateTime(QDate(2026, 12, 22), QTime(7, 0), Qt::UTC);
    f.end = f.start.addSecs(90);
    RunnerBuild r;
    r.valid = true;
    // The feature text mixes instruction sets with other flags, and set flags with unset ones.
    // From this line isa_used must come out as "AVX AVX2": OPENMP is set but is no instruction
    // set, and AVX512 is 0.
    r.info =
        QJsonObject{{"platform", "AVX2"}, {"cpu_features", "CPU : AVX = 1 | AVX2 = 1 | OPENMP = 1 | AVX512 = 0 | "}};
    f.runners = {r};
    return f;
}
} // namespace

class TestRunMetadata : public QObject {
    Q_OBJECT

private slots:
    // The sysquill root outlives a test function, so it is reset after each one, failed or not.
    // Without this, thisMachine() would read a deleted fixture tree.
    void cleanup() { sysquill_set_root(nullptr); }

    void energyAdvancesAndWraps_data()
    {
        QTest::addColumn<QList<quint64>>("start");
        QTest::addColumn<QList<quint64>>("end");
        QTest::addColumn<double>("joules"); // negative: not available
        // Package-0 gains 2500000 uJ and package-1 gains 500, together 2500500 uJ or 2.5005 J.
        QTest::newRow("advance") << QList<quint64>{1000000, 100} << QList<quint64>{3500000, 600} << 2.5005;
        // package-1 wraps at 1000000: 999000 -> 1000000 -> 0 -> 4000 is 5000 uJ.
        QTest::newRow("wrap") << QList<quint64>{0, 999000} << QList<quint64>{2000000, 4000} << 2.005;
        // Empty lists mean that no counter file is written at all, which differs from counters
        // that stand still.
        QTest::newRow("no counters") << QList<quint64>{} << QList<quint64>{} << -1.0;
    }

    // Reads the counters, rewrites the files with the end values, reads again and turns the
    // difference into joules and JSON. In the wrap row the sum is 2000000 + 5000 uJ, so 2.005 J.
    void energyAdvancesAndWraps()
    {
        QFETCH(QList<quint64>, start);
        QFETCH(QList<quint64>, end);
        QFETCH(double, joules);
        QTemporaryDir root;
        sysquill_set_root(QFile::encodeName(root.path()).constData());
        if (!start.isEmpty())
            writeCounters(root.path(), QByteArray::number(start[0]), QByteArray::number(start[1]));
        // This reading must be taken before the end values go into the same files.
        const QList<EnergyCounter> a = readEnergyCounters();
        if (!end.isEmpty())
            writeCounters(root.path(), QByteArray::number(end[0]), QByteArray::number(end[1]));
        const std::optional<double> j = joulesBetween(a, readEnergyCounters());
        // 1000 is the token count: over 2.5005 J it gives about 399.9 tokens per joule.
        const QJsonValue json = energyJson(j, 1000);
        if (joules < 0) {
            QVERIFY(!j);
            QCOMPARE(json.toString(), QStringLiteral("not available"));
            return;
        }
        QVERIFY(j);
        // QCOMPARE compares doubles with a relative tolerance, so rounding in the microjoule sum
        // does no harm.
        QCOMPARE(*j, joules);
        QCOMPARE(json["tokens_per_joule"].toDouble(), 1000 / joules);
        // Readings of different counters are not compared.
        QVERIFY(!joulesBetween(a, a.mid(1)));
    }

    // Every value checked here comes from a file written below or from facts(), so the result is
    // the same on any host.
    void blockFromTheFixtureTree()
    {
        QTemporaryDir root;
        // Two processors share core id 0, as two threads of one core do: one physical core, two
        // logical ones.
        write(root.path(), "/proc/cpuinfo", "processor : 0\ncore id : 0\nprocessor : 1\ncore id : 0\n");
        write(root.path(), "/proc/meminfo", "MemTotal: 2048 kB\nMemAvailable: 1024 kB\n");
        write(root.path(), "/proc/sys/kernel/osrelease", "6.1.0-test\n");
        write(root.path(), "/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "performance\n");
        // A battery with no mains supply beside it, hence "battery" as the power source.
        write(root.path(), "/sys/class/power_supply/BAT0/type", "Battery\n");
        // The readings do not matter in this test; that the counters exist is enough for
        // "powercap".
        writeCounters(root.path(), "1\n", "2\n");
        sysquill_set_root(QFile::encodeName(root.path()).constData());
        const QJsonObject m = runMetadata(facts());
        QCOMPARE(m["governor"].toString(), QStringLiteral("performance"));
        QCOMPARE(m["power_source"].toString(), QStringLiteral("battery"));
        QCOMPARE(m["energy_counters"].toString(), QStringLiteral("powercap"));
        QCOMPARE(m["kernel"].toString(), QStringLiteral("6.1.0-test"));
        QCOMPARE(m["cpu"]["physical_cores"].toInt(), 1);
        QCOMPARE(m["cpu"]["logical_cores"].toInt(), 2);
        QCOMPARE(m["cpu"]["isa_used"].toString(), QStringLiteral("AVX AVX2"));
        // /proc/meminfo counts in kB, the block in bytes: 2048 kB become 2097152.
        QCOMPARE(m["memory"]["total_bytes"].toInteger(), 2048 * 1024);
        QCOMPARE(m["model_file"]["sha1"].toString(), QStringLiteral("c12c0c52d981f27a4030a46c2b3aa639ed167964"));
        QCOMPARE(m["start_utc"].toString(), QStringLiteral("2026-12-22T07:00:00Z"));
        QCOMPARE(m["runners"].toArray().size(), 1);
    }

    // An empty root stands for a machine that exposes nothing. Each missing fact has to appear as
    // the text "not available", neither left out nor given as zero.
    void notAvailableWhereTheMachineIsSilent()
    {
        QTemporaryDir root;
        sysquill_set_root(QFile::encodeName(root.path()).constData());
        RunFacts f = facts();
        // With no runner the member changes its type, from an array to the text.
        f.runners.clear();
        const QJsonObject m = runMetadata(f);
        for (const char *key : {"governor", "power_source", "energy_counters", "kernel", "runners"})
            QCOMPARE(m[key].toString(), QStringLiteral("not available"));
        // toString() gives an empty string for a number, so a core count of 0 would fail here too.
        QCOMPARE(m["cpu"]["physical_cores"].toString(), QStringLiteral("not available"));
        QCOMPARE(m["memory"]["available_bytes"].toString(), QStringLiteral("not available"));
        QCOMPARE(m["gpu"]["name"].toString(), QStringLiteral("not available"));
        QCOMPARE(m["gpu"]["backend"].toString(), QStringLiteral("not available"));
        // What the run itself knows is there whatever the machine exposes.
        QCOMPARE(m["product_version"].toString(), QStringLiteral("1.0.0"));
        QCOMPARE(m["question_set_version"].toString(), QStringLiteral("1.0.0"));
    }

    // The source a result names is the pin beside the file measured, and only while the
    // pin records that file's own digest: a file replaced by hand keeps no borrowed source.
    void modelSourceFromThePin_data()
    {
        QTest::addColumn<QString>("pinned");   // the pin's sha256; empty: no pin
        QTest::addColumn<QString>("measured"); // the document's model_identity sha256; empty: none
        QTest::addColumn<bool>("named");
        // 64 characters is the length of a SHA-256 digest in hex.
        const QString a(64, QLatin1Char('a')), b(64, QLatin1Char('b'));
        QTest::newRow("pin of this file") << a << a << true;
        QTest::newRow("pin of another file") << a << b << false;
        QTest::newRow("no identity") << a << QString() << false;
        QTest::newRow("no pin") << QString() << a << false;
    }

    // Writes a model file and perhaps a pin beside it, then lets withMetadata() complete a result
    // document whose model is the custom one.
    void modelSourceFromThePin()
    {
        QFETCH(QString, pinned);
        QFETCH(QString, measured);
        QFETCH(bool, named);
        QTemporaryDir dir;
        const QString path = dir.filePath("m.gguf");
        // Four bytes, in step with pin.size and the size handed to customModelInfo() below.
        write(dir.path(), "/m.gguf", "GGUF");
        ModelSourcePin pin;
        pin.kind = "hub";
        pin.repo = "org/m-GGUF";
        pin.file = "m.gguf";
        pin.revision = "main";
        pin.commit = QString(40, QLatin1Char('c'));
        pin.sha256 = pinned;
        pin.size = 4;
        // The "no pin" row must leave no pin on disk, rather than one with an empty digest.
        if (!pinned.isEmpty())
            QVERIFY(pin.writeFor(path));
        plat catalog{Settings()};
        catalog.setCustomModel(customModelInfo(path, 4, "m"));
        RunnerBuilds runners{dir.path()}; // no runner there: none is asked
        QJsonObject document{{"model", int(LlmModel::Custom)}};
        if (!measured.isEmpty())
            document.insert("model_identity", QJsonObject{{"sha256", measured}});
        const QJsonObject m = withMetadata(catalog, runners, document)["metadata"].toObject();
        // Without a matching pin the key is absent altogether; "not available" would fail here.
        QCOMPARE(m.contains("model_source"), named);
        if (named)
            QCOMPARE(m["model_source"].toObject(), pin.toSourceJson());
    }

    void thisMachine()
    {
        // Complete for what this machine has: memory and cores are always exposed on Linux.
        const QJsonObject m = runMetadata(facts());
        // toInt() gives 0 for a text, so "not available" fails this check as well.
        QVERIFY(m["cpu"]["logical_cores"].toInt() > 0);
        QVERIFY(m["memory"]["total_bytes"].toInteger() > 0);
        QVERIFY(m["kernel"].toString() != QStringLiteral("not available"));
        // A missing key also reads as an empty string, so this loop catches a member left out of
        // the block.
        for (const char *key : {"governor", "power_source", "energy_counters"})
            QVERIFY2(!m[key].toString().isEmpty(), key); // a value or "not available", never empty
    }
};

QTEST_GUILESS_MAIN(TestRunMetadata)
#include "tst_runmetadata.moc"
