/*
 * Checks how settings are built from a program directory, configuration files and environment
 * variables, and how the installation id and encrypted values are kept on disk. Most tests write a
 * configuration through m_env, load a Settings value and compare what its accessors return,
 * including the fallback for unusable input. The configuration file is removed after each test and
 * data row, so each starts from the defaults. Tests that change environment variables put them
 * back, since the whole process shares them.
 */
#include <QSettings>
#include <QtTest>

#include "crypto/sealedtext.h"
#include "orchestration/settings.h"
#include "testenv.h"

class TestSettings : public QObject {
    Q_OBJECT
    TestEnv m_env;

private slots:
    void initTestCase() { m_env.init(); }
    void cleanup() { QFile::remove(m_env.configFile()); }

    void directories()
    {
        const Settings env = m_env.settings();
        const QString program = m_env.programDir();
        // Paths are compared as text, so the "/./" counts. Directory values end in a slash and
        // file names are appended to them directly; dataRoot is the exception and has none.
        QCOMPARE(env.appDir, program + "/./");
        QCOMPARE(env.assetsDir, program + "/assets/");
        QCOMPARE(env.modelsDir, program + "/models/");
        QCOMPARE(env.dataRoot, m_env.path("appdata") + "/com.vorlix.llmbenchmark");
        QCOMPARE(env.dataDir, env.dataRoot + "/data/");
        for (const QString &dir : {env.dataDir, env.cacheDir, env.configDir, env.modelsDir})
            QVERIFY2(QFileInfo(dir).isDir(), qPrintable(dir));
        QVERIFY(!env.versionText().isEmpty());
    }

    void defaults()
    {
        const Settings env = m_env.settings();
        QCOMPARE(env.binDir(), m_env.programDir() + "/bin/");
        QCOMPARE(env.questionFilePath(), m_env.programDir() + "/assets/questions.dat");
        // The argument is the caller's default, returned when the configuration has no usable
        // timeout.
        QCOMPARE(env.runnerTimeoutMs(1200000), 1200000u);
        QVERIFY(!env.isDualModel());
        QCOMPARE(env.benchRepeat(), 1);
    }

    // Valid counts are 1 to 20. A value outside is not moved to the nearest limit but replaced by
    // the default: 21 gives 1, not 20. Blanks around the value are ignored, but "3x" is refused as
    // a whole.
    void benchRepeat_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("repeat");
        QTest::newRow("three") << QByteArray("[bench]\nrepeat=3\n") << 3;
        QTest::newRow("spaces") << QByteArray("[bench]\nrepeat= 5 \n") << 5;
        QTest::newRow("most") << QByteArray("[bench]\nrepeat=20\n") << 20;
        QTest::newRow("too many") << QByteArray("[bench]\nrepeat=21\n") << 1;
        QTest::newRow("zero") << QByteArray("[bench]\nrepeat=0\n") << 1;
        QTest::newRow("negative") << QByteArray("[bench]\nrepeat=-2\n") << 1;
        QTest::newRow("not a number") << QByteArray("[bench]\nrepeat=3x\n") << 1;
        QTest::newRow("auto") << QByteArray("[bench]\nrepeat=auto\n") << kBenchRepeatAuto;
        QTest::newRow("auto, spaces and case") << QByteArray("[bench]\nrepeat= Auto \n") << kBenchRepeatAuto;
        QTest::newRow("empty") << QByteArray("[bench]\nrepeat=\n") << 1;
    }
    void benchRepeat()
    {
        QFETCH(QByteArray, ini);
        m_env.writeConfig(ini);
        QTEST(m_env.settings().benchRepeat(), "repeat");
    }

    // Unusable values act like missing ones: "abc" and -5 both give the default timeout. A
    // non-zero number such as 2 turns dualmodel on, and text does not. An empty bindir column
    // means that the default directory is expected.
    void values_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<uint>("timeout");
        QTest::addColumn<bool>("dual");
        QTest::addColumn<QString>("bindir");
        QTest::newRow("timeout abc")     << QByteArray("[common]\ntimeout=abc\n") << 1200000u << false << "";
        QTest::newRow("timeout -5")      << QByteArray("[common]\ntimeout=-5\n") << 1200000u << false << "";
        QTest::newRow("timeout 600000")  << QByteArray("[common]\ntimeout=600000\n") << 600000u << false << "";
        QTest::newRow("dualmodel 0")     << QByteArray("[common]\ndualmodel=0\n") << 1200000u << false << "";
        QTest::newRow("dualmodel x")     << QByteArray("[common]\ndualmodel=x\n") << 1200000u << false << "";
        QTest::newRow("dualmodel 2")     << QByteArray("[common]\ndualmodel=2\n") << 1200000u << true << "";
        QTest::newRow("empty bindir")    << QByteArray("[llama]\nbindir=\n") << 1200000u << false << "";
        QTest::newRow("bindir set")      << QByteArray("[llama]\nbindir=/opt/zb/bin\n") << 1200000u << false << "/opt/zb/bin";
    }

    void values()
    {
        QFETCH(QByteArray, ini);
        QFETCH(uint, timeout);
        QFETCH(bool, dual);
        QFETCH(QString, bindir);
        m_env.writeConfig(ini);
        const Settings env = m_env.settings();
        QCOMPARE(env.runnerTimeoutMs(1200000), timeout);
        QCOMPARE(env.isDualModel(), dual);
        // A configured directory is returned exactly as written, without an added slash, unlike
        // the default, which ends in one.
        QCOMPARE(env.binDir(), bindir.isEmpty() ? m_env.programDir() + "/bin/" : bindir);
    }

    // Read once: a value keeps what the files said when it was built, and an edit applies
    // to the next one (the next start). Keys outside a section are "General" ones.
    void configReadOnceWhenBuilt()
    {
        m_env.writeConfig("top=1\n[common]\ntimeout=5000\n[report]\nhost=a.test\n");
        const Settings first = Settings::load(m_env.programDir());
        m_env.writeConfig("[common]\ntimeout=7000\n[report]\nhost=b.test\n");
        // The default passed here is 1, so 5000 can only come from the file as it was when first
        // was built.
        QCOMPARE(first.runnerTimeoutMs(1), 5000u);
        QCOMPARE(first.configValue("report", "host"), QStringLiteral("a.test"));
        QCOMPARE(first.configValue("General", "top"), QStringLiteral("1"));
        const Settings next = Settings::load(m_env.programDir());
        QCOMPARE(next.runnerTimeoutMs(1), 7000u);
        QCOMPARE(next.configValue("report", "host"), QStringLiteral("b.test"));
        QCOMPARE(next.configValue("update", "host"), QString());
        // The second file has no such key. The new value starts afresh and does not inherit it
        // from the earlier one.
        QCOMPARE(next.configValue("General", "top"), QString());
    }

    void debugModeComesFromTheCaller()
    {
        QVERIFY(!Settings::load(m_env.programDir()).debugMode);
        QVERIFY(Settings::load(m_env.programDir(), true).debugMode);
    }

    void installationIdSealedAndReadBack()
    {
        const QString path = m_env.settings().userSettingsPath();
        // Starts without a stored id, so that the next call has to make one and save it.
        QFile::remove(path);
        const QString first = installationId(path);
        QCOMPARE(first.size(), 32);
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(first).hasMatch());

        // On disk only the sealed form, which opens to the id.
        const QString stored = QSettings(path, QSettings::IniFormat).value("common/uid").toString();
        QVERIFY(!stored.isEmpty());
        QVERIFY(!stored.contains(first));
        // A text that does not open gives no value; value_or turns that into an empty string, so
        // the comparison fails plainly instead of reading an empty optional.
        QCOMPARE(QString::fromStdString(decrypt_text(stored.toStdString()).value_or("")), first);

        // A second start reads the same id back.
        QCOMPARE(installationId(Settings::load(m_env.programDir()).userSettingsPath()), first);

        // A stored value that no longer opens is replaced by a new id.
        QSettings(path, QSettings::IniFormat).setValue("common/uid", "0deadbeefzz");
        const QString renewed = installationId(path);
        QVERIFY(renewed != first && renewed.size() == 32);
    }

    // An installed tree is read-only: per-user files go to the XDG directories, and the
    // machine's /etc file is overridden key by key by the user's own file.
    void installedLayout()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        // The system configuration is looked for relative to the program: three levels up from
        // root/usr/lib/<program> is root, and etc lies below that. This lets the test use a
        // temporary tree instead of the real /etc.
        const QString program = tmp.filePath("root/usr/lib/zyntra-llm-benchmark");
        QVERIFY(QDir().mkpath(program));
        QVERIFY(QDir().mkpath(tmp.filePath("root/etc/zyntra")));
        QVERIFY(QDir().mkpath(tmp.filePath("xdgconfig/zyntra")));
        // The presence of this file selects the installed layout; it can stay empty.
        QFile marker(program + "/installed-layout");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        const auto write = [](const QString &path, const QByteArray &text) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        QVERIFY(write(tmp.filePath("root/etc/zyntra/config.ini"), "[common]\ntimeout=5000\ndualmodel=1\n"));
        QVERIFY(write(tmp.filePath("xdgconfig/zyntra/config.ini"), "[common]\ntimeout=7000\n"));
        const QList<QPair<QByteArray, QString>> vars{{"XDG_DATA_HOME", tmp.filePath("xdgdata")},
                                                     {"XDG_STATE_HOME", tmp.filePath("xdgstate")},
                                                     {"XDG_CACHE_HOME", tmp.filePath("xdgcache")},
                                                     {"XDG_CONFIG_HOME", tmp.filePath("xdgconfig")}};
        QByteArray savedAppData = qgetenv("APPDATA");
        // The test environment directs the data root through APPDATA, so it is taken away here to
        // let the XDG variables decide.
        qunsetenv("APPDATA");
        for (const auto &v : vars)
            qputenv(v.first.constData(), v.second.toLocal8Bit());

        const Settings env = Settings::load(program);
        // Asked while the XDG variables are still set, because the log directory is derived from
        // them too.
        const QString logDir = logDirectoryOf(program);
        // The environment is put back before the first comparison, since a failed QCOMPARE returns
        // at once and would leave later tests with these paths. Settings already holds its values,
        // so the checks do not need the variables.
        for (const auto &v : vars)
            qunsetenv(v.first.constData());
        qputenv("APPDATA", savedAppData);

        QCOMPARE(env.layout, InstallLayout::System);
        QCOMPARE(installLayoutOf(m_env.programDir()), InstallLayout::Stage);
        QCOMPARE(env.dataRoot, tmp.filePath("xdgdata/zyntra"));
        QCOMPARE(env.dataDir, tmp.filePath("xdgdata/zyntra/"));
        QCOMPARE(env.modelsDir, tmp.filePath("xdgdata/zyntra/models/"));
        QCOMPARE(env.cacheDir, tmp.filePath("xdgcache/zyntra/"));
        QCOMPARE(env.stateDir, tmp.filePath("xdgstate/zyntra/"));
        QCOMPARE(logDir, env.stateDir);
        QCOMPARE(env.binDir(), program + "/bin/");
        QCOMPARE(env.assetsDir, program + "/assets/");
        for (const QString &dir : {env.modelsDir, env.configDir, env.cacheDir, env.stateDir})
            QVERIFY2(QFileInfo(dir).isDir(), qPrintable(dir));
        QVERIFY2(!QFileInfo::exists(program + "/models"), "nothing is created below the installed tree");
        // This path names the machine's file even though the user's file takes part as well: the
        // timeout of 7000 below comes from the user's, not the 5000 written here.
        QCOMPARE(env.configFilePath(), tmp.filePath("root/etc/zyntra/config.ini"));
        QCOMPARE(env.runnerTimeoutMs(1200000), 7000u); // the user's file wins
        QVERIFY(env.isDualModel());                    // the machine's file fills the rest
    }

    void nvidiaSmiOnPath()
    {
        const QByteArray path = qgetenv("PATH");
        writeScript(m_env.path("tools/nvidia-smi"), "exit 0\n");
        qputenv("PATH", QFile::encodeName(m_env.path("tools")));
        QCOMPARE(nvidiaSmiPath(), m_env.path("tools/nvidia-smi"));
        // With no such program on PATH the result is a fixed path, not an empty string.
        qputenv("PATH", QFile::encodeName(m_env.path("nowhere")));
        QCOMPARE(nvidiaSmiPath(), QStringLiteral("/usr/bin/nvidia-smi"));
        qputenv("PATH", path);
    }

    void encryptedSettingEdges()
    {
        const QString path = m_env.path("appdata/edge.ini");
        // An empty value is not written and does not even create the file. This has to be checked
        // first, as the next write creates it.
        writeEncryptedSetting(path, "g", "k", QString());
        QVERIFY(!QFile::exists(path));
        writeEncryptedSetting(path, "g", "k", QString::fromUtf8("值 value"));
        QCOMPARE(readEncryptedSetting(path, "g", "k"), QString::fromUtf8("值 value"));
        // A missing key reads as an empty string, so callers cannot tell it from a value that was
        // never written.
        QCOMPARE(readEncryptedSetting(path, "g", "missing"), QString());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
