// System information through sysquill, and the NVIDIA tool capture.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>
#include <cstdio>

#include "persistencetestenv.h"
#include "services/collectthread.h"
#include "services/sysquill/sysquill.h"
#include "orchestration/settings.h"
#include "services/systeminfo.h"

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Builds one processor record per name, each with a physical id of its own, so that they count as
// separate packages and not as cores of one. The blank line ends a record.
QByteArray cpuinfo(const QStringList &packages)
{
    QByteArray text;
    for (int i = 0; i < packages.size(); ++i)
        text += "processor : " + QByteArray::number(i) + "\nmodel name : " + packages[i].toUtf8() +
                "\nphysical id : " + QByteArray::number(i) + "\n\n";
    return text;
}

// The spy is connected before start(), since a signal emitted earlier would go unrecorded. False
// means that the thread did not finish within 60 seconds.
bool runCollect(CollectThread &thread)
{
    QSignalSpy finished(&thread, &QThread::finished);
    thread.start();
    return finished.wait(60000);
}

// Gone, or at most a zombie waiting for its new parent to reap it.
bool processGone(qint64 pid)
{
    // Signal 0 delivers nothing and just asks whether the process can be signalled.
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    // The line reads like "1234 (sleep) Z 1 ...", so the third field is the state. Splitting at
    // spaces works because the command name of the process watched here, sleep, has none. If the
    // file cannot be opened, the process went away between the two checks.
    QFile stat(QString("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || QString::fromLatin1(stat.readAll()).section(' ', 2, 2) == "Z";
}

}  // namespace

class TestSystemInfo : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so no row sees the files or settings of
    // the one before.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_env->init();
        initSystemInformation();
    }
    // The root was built from a path of m_env, so it is dropped before m_env goes.
    void cleanup()
    {
        sysquill_set_root(nullptr);
        m_env.reset();
    }

    void computerModelIsCleaned_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        // Taking out the placeholder leaves a space in front, which has to go too.
        QTest::newRow("placeholder vendor")  << "Default string System Product" << "System Product";
        QTest::newRow("whole placeholder")   << "To be OEM" << "";
        // Both placeholders go whatever their case, and so does the space at the end.
        QTest::newRow("any letter case")     << "DEFAULT STRING to BE oem Z790 " << "Z790";
        // Every occurrence is removed, not just the first.
        QTest::newRow("both, repeated")      << "Default stringDefault string To be OEM" << "";
        QTest::newRow("real model kept")     << "LENOVO 21CB" << "LENOVO 21CB";
        QTest::newRow("O.E.M. is not OEM")   << "To be filled by O.E.M." << "To be filled by O.E.M.";
    }
    void computerModelIsCleaned()
    {
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        QCOMPARE(cleanComputerModel(raw), shown);
    }

    // Checks the single queries against a fixture tree, then the collected record made from the
    // same tree, then that a second collection keeps the record.
    void collectsOnceAndJoinsLists()
    {
        const QString root = m_env->path(QStringLiteral("sysroot"));
        writeFile(root + "/proc/cpuinfo", cpuinfo({"Intel(R) Xeon(R) Gold 6338", "Intel(R) Xeon(R) Gold 6330"}));
        writeFile(root + "/sys/class/dmi/id/sys_vendor", "Default string\n");
        writeFile(root + "/sys/class/dmi/id/product_name", "System Product\n");
        // The PCI entry and the driver's information file belong to the same address,
        // 0000:01:00.0. The expected name is the text after "Model:" in the latter.
        writeFile(root + "/sys/bus/pci/devices/0000:01:00.0/class", "0x030000\n");
        writeFile(root + "/sys/bus/pci/devices/0000:01:00.0/vendor", "0x10de\n");
        writeFile(root + "/sys/bus/pci/devices/0000:01:00.0/device", "0x2684\n");
        writeFile(root + "/proc/driver/nvidia/gpus/0000:01:00.0/information", "Model: NVIDIA GeForce RTX 4090\n");
        sysquill_set_root(QFile::encodeName(root).constData());

        QCOMPARE(cpuNames(), (QStringList{"Intel(R) Xeon(R) Gold 6338", "Intel(R) Xeon(R) Gold 6330"}));
        QCOMPARE(gpuNames(), QStringList{"NVIDIA GeForce RTX 4090"});
        // The same two DMI files give two results: cleaned here, and vendor plus product as they
        // stand in info.computer below.
        QCOMPARE(computerModel(), QStringLiteral("System Product"));

        SystemInfo info;
        collectSystemInfo(info, m_env->settings());
        QVERIFY(info.collected);
        // Several names are joined with "; " into one field.
        QCOMPARE(info.cpuname, QStringLiteral("Intel(R) Xeon(R) Gold 6338; Intel(R) Xeon(R) Gold 6330"));
        QCOMPARE(info.computer, QStringLiteral("Default string System Product"));  // unfiltered
        QCOMPARE(info.gpuname, QStringLiteral("NVIDIA GeForce RTX 4090"));
        // The tree holds no disk, and the field stays empty instead of carrying some text for it.
        QCOMPARE(info.diskname, QString());
        QCOMPARE(info.json.value("uuid").toString(), installationId(m_env->settings().userSettingsPath()));
        QCOMPARE(info.json.value("uuid").toString().size(), 32);
        QCOMPARE(info.json.value("cpuname").toString(), info.cpuname);
        // QJsonObject::keys() is sorted, so this list must be kept in alphabetical order. A new
        // member in the record has to be added here.
        QCOMPARE(info.json.keys(), (QStringList{"computer", "cpuname", "diskname", "gpuname", "mainboard",
                                                "memorysize", "osversion", "softver", "uuid"}));

        // The machine changes under us: a second collection must not look again.
        writeFile(root + "/proc/cpuinfo", cpuinfo({"Other CPU"}));
        collectSystemInfo(info, m_env->settings());
        QCOMPARE(info.cpuname, QStringLiteral("Intel(R) Xeon(R) Gold 6338; Intel(R) Xeon(R) Gold 6330"));
        // The direct query does see the new file, which proves that the old name above comes from
        // the kept record and not from a failed write.
        QCOMPARE(cpuNames(), QStringList{"Other CPU"});
    }

    // No root is set, so this reads the real machine. It checks just what can be expected of any
    // host, not exact names.
    void thisMachineIsDescribed()
    {
        SystemInfo info;
        collectSystemInfo(info, m_env->settings());
        QVERIFY(!info.cpuname.isEmpty());
        QVERIFY(!info.osversion.isEmpty());
        QVERIFY(info.memorysize.contains(QStringLiteral("GB")));
        QVERIFY(!cpuNames().isEmpty());
    }

    // The script column is the body of a shell script that plays the tool; the output column is
    // what the thread must keep, line end included.
    void nvidiaToolOutput_data()
    {
        QTest::addColumn<QByteArray>("script");  // empty: no tool on PATH
        QTest::addColumn<QString>("output");
        QTest::newRow("tool absent")    << QByteArray() << QString();
        QTest::newRow("tool prints")    << QByteArray("echo 'NVIDIA-SMI 550.54 | GPU 0: RTX 4090'\n")
                                        << QStringLiteral("NVIDIA-SMI 550.54 | GPU 0: RTX 4090\n");
        // A non-zero exit code does not discard what was printed, unlike a kill at the time limit.
        QTest::newRow("tool fails")     << QByteArray("echo 'NVIDIA-SMI has failed' ; exit 9\n")
                                        << QStringLiteral("NVIDIA-SMI has failed\n");
        QTest::newRow("tool is silent") << QByteArray("exit 0\n") << QString();
    }
    void nvidiaToolOutput()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, output);
        const QString bin = m_env->path(QStringLiteral("bin"));
        // In the "tool absent" row nothing else creates this directory.
        QDir().mkpath(bin);
        if (!script.isEmpty()) {
            writeFile(bin + "/nvidia-smi", "#!/bin/sh\n" + script);
            // Without the execute bit the script could not be started and the row would look like
            // "tool absent".
            QFile::setPermissions(bin + "/nvidia-smi", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // PATH belongs to the whole process, so the old value is kept and put back once the run is
        // over.
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":/bin");
        // On many systems /bin is a link to /usr/bin, so the PATH set above would still find a
        // real tool there.
        if (script.isEmpty() && QFile::exists(QStringLiteral("/usr/bin/nvidia-smi")))
            QSKIP("this machine has a real nvidia-smi");

        LogCapture log;
        CollectThread thread;
        thread.start();  // the stale output of an earlier run must go
        QVERIFY(runCollect(thread));
        qputenv("PATH", oldPath);

        QCOMPARE(thread.output(), output);
        // The dashed line is logged twice when there is output and not at all when there is none.
        QCOMPARE(log.count(QStringLiteral("------------------------")), output.isEmpty() ? 0 : 2);
        QVERIFY(log.contains(QStringLiteral("CollectThread start")));
        QVERIFY(log.contains(QStringLiteral("CollectThread end")));
        QVERIFY(log.contains(QStringLiteral("exitCode:")));
    }

    // A tool that hangs is killed at its time limit with what it started.
    void hungToolEndsWithItsChildren()
    {
        const QString bin = m_env->path(QStringLiteral("bin"));
        const QString pidFile = m_env->path(QStringLiteral("child.pid"));
        // The shell starts sleep in the background, writes its pid ($!) to the file and waits.
        // Killing the shell alone would leave that sleep running, which is what this test looks
        // for.
        writeFile(bin + "/nvidia-smi", "#!/bin/sh\necho partial\nsleep 60 & echo $! > '" +
                                           QFile::encodeName(pidFile) + "'\nwait\n");
        QFile::setPermissions(bin + "/nvidia-smi", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":/bin");

        LogCapture log;
        CollectThread thread;
        // The second figure is the tool's limit, far below the 60 seconds that the script would
        // take.
        thread.setTimeouts(30000, 500);
        QVERIFY(runCollect(thread));
        qputenv("PATH", oldPath);

        // "partial" was printed before the kill, yet none of it may show up.
        QCOMPARE(thread.output(), QString());  // a killed tool's output is not trusted
        QVERIFY(log.contains(QStringLiteral("process is already running, force to terminate process")));
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 child = f.readAll().trimmed().toLongLong();
        // toLongLong() gives 0 for unreadable text, and kill() with pid 0 addresses the caller's
        // own process group, so processGone() would ask about the wrong processes.
        QVERIFY(child > 0);
        // The kill and the reaping by the new parent take their own time, so the check is
        // repeated.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(child), 30000);
    }

    // Quitting during a collection: the tool and what it started end, and the thread with
    // them, at once, whatever time the tool was given. The figure goes to the log.
    void quitStopsTheCollection_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("stop request") << false;
        QTest::newRow("destroyed, as at quit") << true;
    }
    void quitStopsTheCollection()
    {
        QFETCH(bool, destroy);
        const QString bin = m_env->path(QStringLiteral("bin"));
        const QString pidFile = m_env->path(QStringLiteral("hung.pid"));
        // The wait below takes a filled pid file as the sign that the tool runs; an old file would
        // end it too early.
        QFile::remove(pidFile);
        writeFile(bin + "/nvidia-smi", "#!/bin/sh\nsleep 600 & echo $! > '" + QFile::encodeName(pidFile) + "'\nwait\n");
        QFile::setPermissions(bin + "/nvidia-smi", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":/bin");

        LogCapture log;
        // Held by pointer so that the destroy row can end its life at a chosen moment.
        auto thread = std::make_unique<CollectThread>();
        thread->setTimeouts(30000, 600000);  // the tool's own limit is far away
        QSignalSpy finished(thread.get(), &QThread::finished);
        thread->start();
        // Size is tested, not existence: the shell creates the file for the redirection before
        // echo has written the pid.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 20000);  // the tool runs
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 child = f.readAll().trimmed().toLongLong();
        QVERIFY(child > 0);

        QElapsedTimer clock;
        clock.start();
        // After reset() there is no thread object left to ask, so the output is checked in the
        // other branch alone. The destructor has to wait for the run to end, because the log is
        // read right after it.
        if (destroy) {
            thread.reset();
        } else {
            thread->requestStop();
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
            QCOMPARE(thread->output(), QString());
        }
        const qint64 ms = clock.elapsed();
        qputenv("PATH", oldPath);
        // Both ways of stopping must leave the same line in the log.
        QVERIFY(log.contains(QStringLiteral("[sysinfo] collection stopped")));
        QTRY_VERIFY_WITH_TIMEOUT(processGone(child), 10000);
        // The figure, not a limit: the test waits for the event, never for a time.
        std::fprintf(stderr, "CollectThread %s %lld ms after the stop request (poll step %d ms)\n",
                     destroy ? "destroyed" : "finished", ms, CollectThread::kPollStepMs);
    }

private:
    // Created in init() and destroyed in cleanup(), so it is valid just while a test function
    // runs.
    std::unique_ptr<TestEnv> m_env;
};

QTEST_GUILESS_MAIN(TestSystemInfo)
#include "tst_systeminfo.moc"
