/*
 * Runs BenchThread against small shell scripts that play the tokenmill runners, and checks what it
 * reports, what it launches and how it ends a run. In most tests a runner appends its folder name
 * and arguments to a shared log, then sources a control script that the test has filled in. A test
 * writes a question set, builds a thread from the catalogue and the settings, starts it and waits.
 * It then compares the signals gathered by a Recorder, the launches in the log and the thread's
 * own getters. Configuration and signal connections have to be in place before the start.
 */
#include <QElapsedTimer>
#include <QtTest>
#include <memory>
#include <csignal>

#include "orchestration/benchthread.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/plat.h"
#include "questionfile.h"
#include "testenv.h"

using Ints = QList<int>;

// Records every signal of a bench thread in emission order, on the worker thread.
class Recorder {
public:
    // The thread is also the context object of the connections, so they end with it. The slots
    // write to this object through a captured this, so a Recorder must stay alive for as long as
    // the thread can emit. The lists have no lock: tests read them only after wait() has returned.
    explicit Recorder(BenchThread &t)
    {
        auto name = [](DeviceType d, ComputePlat p) {
            return QString("%1/%2").arg(d == DeviceType::GPU ? "GPU" : "CPU", platformName(p));
        };
        // A direct connection runs the slot inside the emit, on the emitting thread. The thread
        // object belongs to the test's thread, which is blocked in wait(), so queued slots would
        // not have run by the time the lists are compared.
        auto on = [&t](auto signal, auto slot) { QObject::connect(&t, signal, &t, slot, Qt::DirectConnection); };
        on(&BenchThread::sig_platStart, [=](DeviceType d, ComputePlat p) { events << "platStart " + name(d, p); });
        on(&BenchThread::sig_platEnd, [=](DeviceType d, ComputePlat p) { events << "platEnd " + name(d, p); });
        on(&BenchThread::sig_questionStart,
           [=](DeviceType d, ComputePlat p, int q) { events << QString("start %1 %2").arg(name(d, p)).arg(q); });
        on(&BenchThread::sig_questionEnd,
           [=](DeviceType d, ComputePlat p, int q) { events << QString("end %1 %2").arg(name(d, p)).arg(q); });
        on(&BenchThread::sig_questionLoaded, [=] { events << "loaded"; });
        on(&BenchThread::sig_progressChanged, [=](int v) { progress << v; });
    }
    QStringList events;
    Ints progress;
};

// The runner receives this as eight hex digits, 00ABCDEF, so the expected arguments also check
// that leading zeros are kept.
constexpr uint32_t kWindow = 0x00ABCDEF;

// The tests share one catalogue, one installation directory and a process-wide instruction set
// override. Qt Test calls initTestCase() once and init() before each test function and data row,
// so a test must itself put back whatever it changes beyond what init() resets.
class TestBenchThread : public QObject {
    Q_OBJECT
    TestEnv m_env;
    std::unique_ptr<plat> m_catalog; // built from the installation's settings in initTestCase

    QString runLog() const { return m_env.path("runs.log"); }
    QString control() const { return m_env.path("runner.sh"); }
    QString questions() const { return m_env.path("questions.dat"); }

    // What the fake runner does, as shell text; "$4" is the question index.
    void setRunner(const QByteArray &body)
    {
        // The runners source this file, so it needs no execute permission and sees their
        // positional parameters: in "-w 00ABCDEF -qi 3" the fourth is 3. An exit in the body ends
        // the runner itself.
        QFile f(control());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(body);
    }

    // One entry per logged launch, oldest first, such as "avx2 -w 00ABCDEF -qi 1 -mi 1 -qf ...". A
    // log that does not exist yet means no launch and gives an empty list.
    QStringList runs() const
    {
        QFile f(runLog());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // The extra text follows the [model] section, so it must open a section of its own, or its
    // keys would land in [model]. Call this before building the BenchThread, which takes the
    // settings in its constructor.
    void configure(const QByteArray &extra = QByteArray())
    {
        m_env.writeConfig("[model]\nquestionfile=" + QFile::encodeName(questions()) + "\n" + extra);
    }

private slots:
    void initTestCase()
    {
        m_env.init();
        m_catalog = std::make_unique<plat>(m_env.settings());
        // The launch is logged before the control script is sourced, so it is on record even if
        // the body sleeps or gets killed. stopDuringThirdQuestion() relies on this order.
        const QByteArray runner = "echo \"$(basename $(dirname $0)) $*\" >> '" + QFile::encodeName(runLog()) +
                                  "'\n. '" + QFile::encodeName(control()) + "'\n";
        writeScript(m_env.binDir() + "/cuda12.2/tokenmill", runner);
        writeScript(m_env.binDir() + "/avx2/tokenmill", runner);
        // Fixed values make the platform choice independent of the test machine: 64 GiB of memory
        // with 32 GiB available, AVX2 without AVX512, and one CUDA12.2 card with 20 of its 24 GiB
        // free.
        m_catalog->overrideMemory(Q_INT64_C(64) << 30, Q_INT64_C(32) << 30);
        plat::overrideIsa(true, false);
        m_catalog->setGpus({GpuInfo{ComputePlat::CUDA12_2, "GPU", Q_INT64_C(24) << 30, quint64(20) << 30}});
    }

    void init()
    {
        QFile::remove(runLog());
        setRunner("exit 0\n");
        configure();
    }

    // Progress is the finished share of all questions on all platforms, cut to a whole percent.
    // Ten questions on two platforms make 20 steps of 5; three on one platform give 100/3 = 33,
    // 200/3 = 66 and 300/3 = 100.
    void progress_data()
    {
        QTest::addColumn<int>("nq");
        QTest::addColumn<bool>("withGpu");
        QTest::addColumn<Ints>("expected");
        Ints twenty;
        for (int v = 5; v <= 100; v += 5)
            twenty << v;
        QTest::newRow("10 questions on GPU and CPU") << 10 << true << twenty;
        QTest::newRow("3 questions on one platform") << 3 << false << Ints{33, 66, 100};
    }

    void progress()
    {
        QFETCH(int, nq);
        QFETCH(bool, withGpu);
        QFETCH(Ints, expected);
        QVERIFY(writeSealedQuestions(questions(), questionSet(nq, nq - 1)));
        BenchThread t(*m_catalog, m_env.settings());
        t.setGpus(m_catalog->gpus());
        t.setWindowHandle(kWindow);
        t.setModel(LlmModel::QianWen);
        // The CPU is listed first here, yet the GPU is expected to run first: the order of the
        // chosen classes does not matter.
        t.setDeviceTypes(withGpu ? QList<DeviceType>{DeviceType::CPU, DeviceType::GPU}
                                 : QList<DeviceType>{DeviceType::CPU});
        Recorder rec(t);
        t.start();
        QVERIFY(t.wait(60000));
        QCOMPARE(rec.progress, expected);
        QCOMPARE(t.questionSetVersion(), QStringLiteral("1.0.0"));

        const QStringList r = runs();
        QCOMPARE(r.size(), expected.size());
        // GPU questions first, each with the runner arguments and the question set loaded here.
        QCOMPARE(r.first(), QString("%1 -w 00ABCDEF -qi 1 -mi 1 -qf %2").arg(withGpu ? "cuda12.2" : "avx2", questions()));
        QCOMPARE(r.last(), QString("avx2 -w 00ABCDEF -qi %1 -mi 1 -qf %2").arg(nq).arg(questions()));
        QCOMPARE(rec.events.first(), QStringLiteral("loaded"));
        const QString first = withGpu ? "GPU/CUDA12.2" : "CPU/AVX2";
        QCOMPARE(rec.events.at(1), "platStart " + first);
        QCOMPARE(rec.events.at(2), "start " + first + " 1");
        QCOMPARE(rec.events.last(), QStringLiteral("platEnd CPU/AVX2"));
    }

    // The runner starts a 60 s sleep in the background, stores its process id and waits for it.
    // Ending the shell alone would leave that sleep running, so the test also checks that the
    // child disappears.
    void timeLimitKillsRunnerAndChildren()
    {
        QVERIFY(writeSealedQuestions(questions(), questionSet(1, 1)));
        configure("[common]\ntimeout=1500\n");
        const QString childPid = m_env.path("child.pid");
        setRunner("sleep 60 & echo $! > '" + QFile::encodeName(childPid) + "'\nwait\n");
        BenchThread t(*m_catalog, m_env.settings());
        t.setGpus(m_catalog->gpus());
        t.setWindowHandle(kWindow);
        t.setDeviceTypes({DeviceType::CPU});
        Recorder rec(t);
        QElapsedTimer timer;
        timer.start();
        t.start();
        // Over long before the runner's 60 s: the limit ended it. How soon after the limit is
        // for bench/stop-latency; a loaded machine may take its time.
        QVERIFY(t.wait(50000));
        const qint64 ms = timer.elapsed();
        QVERIFY2(ms >= 1900, qPrintable(QString::number(ms)));  // not before the limit
        QCOMPARE(rec.progress, Ints{100});  // a killed runner's question counts as done
        QVERIFY(rec.events.contains("end CPU/AVX2 1"));

        QFile f(childPid);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // toInt() gives 0 for text that is no number. The check below stops that value from
        // reaching kill(), where 0 means the caller's whole process group.
        const pid_t child = pid_t(f.readAll().trimmed().toInt());
        QVERIFY(child > 0);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(child), 30000);
    }

    // A stop differs from the time limit: the interrupted question gets neither an end signal nor
    // progress, though the platform's end is still signalled. Five questions on two platforms make
    // steps of 10, so the two finished ones leave 10 and 20.
    void stopDuringThirdQuestion()
    {
        QVERIFY(writeSealedQuestions(questions(), questionSet(5, 5)));
        // For question 3 exec replaces the shell, so the sleep is the very process that was
        // started and not a child of it.
        setRunner("[ \"$4\" = 3 ] && exec sleep 60\nexit 0\n");
        BenchThread t(*m_catalog, m_env.settings());
        t.setGpus(m_catalog->gpus());
        t.setWindowHandle(kWindow);
        t.setDeviceTypes({DeviceType::GPU, DeviceType::CPU});
        Recorder rec(t);
        t.start();
        QTRY_COMPARE_WITH_TIMEOUT(runs().size(), 3, 30000);  // the third runner has begun
        t.requestStop();
        // Long before the runner's 60 s: the stop ended it (how soon: bench/stop-latency).
        QVERIFY(t.wait(50000));
        QCOMPARE(rec.events.last(), QStringLiteral("platEnd GPU/CUDA12.2"));
        QVERIFY(rec.events.contains("start GPU/CUDA12.2 3"));
        QVERIFY(!rec.events.contains("end GPU/CUDA12.2 3"));
        QVERIFY(!rec.events.join(',').contains("CPU"));
        QCOMPARE(rec.progress, (Ints{10, 20}));
    }

    // Quitting right after a start (the thread not yet running its body) must still end
    // the run, or the wait at quit lasts the whole benchmark.
    void stopRightAfterStart()
    {
        QVERIFY(writeSealedQuestions(questions(), questionSet(3, 3)));
        setRunner("exec sleep 60\n");
        // Whether the stop arrives before the thread enters its body depends on scheduling, so
        // several rounds with a fresh thread give it more chances to do so. If a stop were lost,
        // the runner would sleep for 60 s and the 50 s wait would fail.
        for (int round = 0; round < 5; ++round) {
            BenchThread t(*m_catalog, m_env.settings());
        t.setGpus(m_catalog->gpus());
            t.setWindowHandle(kWindow);
            t.setDeviceTypes({DeviceType::CPU});
            t.start();
            t.requestStop();
            QVERIFY2(t.wait(50000), qPrintable(QString("round %1").arg(round)));
        }
    }

    // Entries with index 0 or without an index are skipped, while an entry that is no object ends
    // the loading: the string after index 3 keeps index 5 out. Of the entries, 2 and 3 remain.
    void loaderEdges()
    {
        const QByteArray json = R"({"version":"2.1","questions":[
            {"index":0,"type":"choice","question":"zero"},
            {"type":"choice","question":"no index"},
            {"index":2,"type":"Choice","question":"two","prompt":"P","answer":"B"},
            {"index":3,"type":"choice","question":"three"},
            "a string ends the walk",
            {"index":5,"type":"choice","question":"five"}]})";
        QVERIFY(writeSealedQuestions(questions(), json));
        BenchThread t(*m_catalog, m_env.settings());
        t.setGpus(m_catalog->gpus());
        t.setWindowHandle(kWindow);
        t.setDeviceTypes({DeviceType::CPU});
        t.start();
        QVERIFY(t.wait(60000));
        const QList<QuestionResult> &q = t.questions();
        QCOMPARE(q.size(), 2);
        QCOMPARE(q[0].index, 2);
        QCOMPARE(q[0].qtype, 1);  // "Choice" is not "choice"
        QCOMPARE(q[0].prompt, QStringLiteral("P"));
        QCOMPARE(q[0].answer, QStringLiteral("B"));
        QCOMPARE(q[0].qver, QStringLiteral("2.1"));
        QCOMPARE(q[1].index, 3);
        QCOMPARE(q[1].qtype, 0);
        QCOMPARE(runs().size(), 2);

        // A second run keeps the set even though the file is gone.
        QVERIFY(QFile::remove(questions()));
        // Attached only now, the Recorder sees the second run alone. The loaded signal comes again
        // although nothing can be read from disk, and progress starts over.
        Recorder rec(t);
        t.start();
        QVERIFY(t.wait(60000));
        QCOMPARE(t.questions().size(), 2);
        QCOMPARE(rec.events.first(), QStringLiteral("loaded"));
        QCOMPARE(rec.progress, (Ints{50, 100}));
    }

    // An existing file leads to the loaded signal even when it yields no question; a missing one
    // does not. In each case the platform starts and ends without launching a runner.
    void unusableQuestionSets_data()
    {
        QTest::addColumn<QByteArray>("content");  // empty: no file
        QTest::addColumn<bool>("loaded");
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("not sealed") << QByteArray("{\"questions\":[]}") << true;
        QTest::newRow("sealed array") << QByteArray("sealed:[1,2]") << true;
    }

    void unusableQuestionSets()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, loaded);
        QFile::remove(questions());
        // The prefix is this test's own marker, 7 characters long; mid(7) cuts it off and the rest
        // is sealed.
        if (content.startsWith("sealed:"))
            QVERIFY(writeSealedQuestions(questions(), content.mid(7)));
        else if (!content.isEmpty()) {
            QFile f(questions());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        BenchThread t(*m_catalog, m_env.settings());
        t.setGpus(m_catalog->gpus());
        t.setWindowHandle(kWindow);
        t.setDeviceTypes({DeviceType::CPU});
        Recorder rec(t);
        t.start();
        QVERIFY(t.wait(60000));
        const QStringList expected = loaded ? QStringList{"loaded", "platStart CPU/AVX2", "platEnd CPU/AVX2"}
                                            : QStringList{"platStart CPU/AVX2", "platEnd CPU/AVX2"};
        QCOMPARE(rec.events, expected);
        QVERIFY(runs().isEmpty());
    }

    // A runner that cannot start, or ends before its first record, hands its device class to
    // the next platform in order, with the system's reason; one that has sent a record keeps
    // the platform whatever its later questions do.
    void runnerThatCannotStartGivesWay_data()
    {
        QTest::addColumn<QString>("failing");    // the folder of the runner that fails
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("nextGpu");       // the probes find a GPU of another platform
        QTest::addColumn<bool>("firstRecord");   // a record arrives while question 1 runs
        QTest::addColumn<QString>("reason");     // in the failure; empty: no failure
        QTest::addColumn<QStringList>("ran");    // platforms whose questions began
        const QByteArray loader = "echo \"$0: error while loading shared libraries: libcuda.so.1: cannot open shared "
                                  "object file: No such file or directory\" >&2; exit 127\n";
        const QStringList cudaThenVulkan{"GPU/CUDA13", "GPU/Vulkan"};
        QTest::newRow("loader's message, exit 127") << "cuda13" << loader << true << false
                                                    << "libcuda.so.1: cannot open shared object file" << cudaThenVulkan;
        QTest::newRow("dies before its first record")
            << "cuda13" << QByteArray("echo 'llama.cpp says much' >&2; echo 'ggml_cuda_init: no device' >&2; exit 1\n")
            << true << false << "ggml_cuda_init: no device" << cudaThenVulkan;
        // The shell sends itself SIGSEGV and so ends by a signal, with nothing on stderr to quote
        // as the reason.
        QTest::newRow("crashes before its first record") << "cuda13" << QByteArray("kill -SEGV $$\n") << true << false
                                                         << "the runner crashed" << cudaThenVulkan;
        QTest::newRow("no other GPU platform") << "cuda13" << loader << false << false << "libcuda.so.1"
                                               << QStringList{"GPU/CUDA13"};
        QTest::newRow("failing after a record keeps the platform") << "cuda13" << QByteArray("exit 1\n") << true << true
                                                                   << "" << QStringList{"GPU/CUDA13"};
        // With no text on stderr, the exit status has to serve as the reason. The fallback stays
        // within the CPU class.
        QTest::newRow("CPU build too: AVX512 to AVX2") << "avx512" << QByteArray("exit 126\n") << false << false
                                                       << "the runner exited with status 126"
                                                       << QStringList{"CPU/AVX512", "CPU/AVX2"};
    }

    void runnerThatCannotStartGivesWay()
    {
        QFETCH(QString, failing);
        QFETCH(QByteArray, body);
        QFETCH(bool, nextGpu);
        QFETCH(bool, firstRecord);
        QFETCH(QString, reason);
        QFETCH(QStringList, ran);
        QVERIFY(writeSealedQuestions(questions(), questionSet(2, 2)));
        const QByteArray logging = "echo \"$(basename $(dirname $0)) $*\" >> '" + QFile::encodeName(runLog()) + "'\n";
        writeScript(m_env.binDir() + "/" + failing + "/tokenmill", body);
        writeScript(m_env.binDir() + "/vulkan/tokenmill", logging);
        const bool cpu = failing == QLatin1String("avx512");
        plat::overrideIsa(true, cpu);

        BenchThread t(*m_catalog, m_env.settings());
        t.setGpus({GpuInfo{ComputePlat::CUDA13, "RTX", Q_INT64_C(24) << 30, quint64(20) << 30}});
        QList<QSet<ComputePlat>> asked;
        // Answers the thread's search for another GPU; the set names the platforms to leave out.
        // Each call is kept, so the test can check that there was exactly one. The locals are
        // captured by reference and must outlive the run.
        t.setGpuFinder([&](const QSet<ComputePlat> &skip) {
            asked << skip;
            return nextGpu ? QList<GpuInfo>{GpuInfo{ComputePlat::Vulkan, "Radeon", Q_INT64_C(16) << 30, quint64(12) << 30}}
                           : QList<GpuInfo>{};
        });
        t.setWindowHandle(kWindow);
        t.setDeviceTypes({cpu ? DeviceType::CPU : DeviceType::GPU});
        Recorder rec(t);
        // The direct connection notes the record while the start of question 1 is being emitted,
        // before that question can end. The runner then fails all the same, but its platform is
        // kept.
        QObject::connect(&t, &BenchThread::sig_questionStart, &t, [&t, firstRecord](DeviceType, ComputePlat, int q) {
            if (firstRecord && q == 1)
                t.noteRecord();
        }, Qt::DirectConnection);
        QStringList failures;
        QObject::connect(&t, &BenchThread::sig_runnerFailed, &t,
                         [&failures](DeviceType d, ComputePlat p, const QString &why) {
                             failures << QString("%1/%2 %3").arg(d == DeviceType::GPU ? "GPU" : "CPU", platformName(p), why);
                         }, Qt::DirectConnection);
        t.start();
        QVERIFY(t.wait(60000));
        // Done before the comparisons, because a failing QCOMPARE returns from the function at
        // once and would leave the scripts and the AVX512 override to later tests.
        QFile::remove(m_env.binDir() + "/" + failing + "/tokenmill");
        QFile::remove(m_env.binDir() + "/vulkan/tokenmill");
        plat::overrideIsa(true, false);

        QStringList began;
        for (const QString &e : rec.events)
            if (e.startsWith("platStart "))
                began << e.mid(10);
        QCOMPARE(began, ran);
        if (reason.isEmpty()) {
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
            // The filter is case-sensitive, so "start GPU/CUDA13" matches the question starts but
            // not "platStart GPU/CUDA13".
            QCOMPARE(rec.events.filter("start " + ran.first()).size(), 2);  // every question on it
        } else {
            QCOMPARE(failures.size(), 1);
            QVERIFY2(failures.first().startsWith(ran.first() + " ") && failures.first().contains(reason),
                     qPrintable(failures.first()));
            // The failed platform is asked about once; the next runs every question.
            QCOMPARE(rec.events.filter("start " + ran.first()).size(), 1);
            if (ran.size() > 1)
                QCOMPARE(rec.events.filter("end " + ran.last()).size(), 2);
        }
        if (!cpu && !reason.isEmpty())
            QCOMPARE(asked, (QList<QSet<ComputePlat>>{{ComputePlat::CUDA13}}));
        QCOMPARE(rec.progress.last(), 100);
        // The thread's GPU list changes only when a runner failed and the search found something.
        // With an empty answer, or when a record had arrived, CUDA13 stays listed.
        QCOMPARE(t.gpus().first().plat, nextGpu && !reason.isEmpty() ? ComputePlat::Vulkan : ComputePlat::CUDA13);
    }

    void noPlatformOrMissingRunner()
    {
        QVERIFY(writeSealedQuestions(questions(), questionSet(2, 2)));
        BenchThread t(*m_catalog, m_env.settings());
        t.setGpus(m_catalog->gpus());
        t.setWindowHandle(kWindow);
        Recorder rec(t);
        t.start();  // no device classes chosen
        QVERIFY(t.wait(60000));
        QCOMPARE(rec.events, QStringList{"loaded"});

        // A runner that cannot be started (its interpreter is missing) ends its platform at
        // the first question, with the system's reason; the platform counts as done.
        const QString bin = m_env.path("badbin");
        // The script exists and is executable, but the system cannot find the interpreter named in
        // its first line, so the start itself fails with "No such file or directory".
        QDir().mkpath(bin + "/avx2");
        QFile bad(bin + "/avx2/tokenmill");
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("#!/nonexistent/interpreter\n");
        bad.close();
        bad.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        m_env.writeConfig("[model]\nquestionfile=" + QFile::encodeName(questions()) + "\n[llama]\nbindir=" +
                          QFile::encodeName(bin) + "\n");
        BenchThread missing(*m_catalog, m_env.settings());
        missing.setGpus(m_catalog->gpus());
        missing.setWindowHandle(kWindow);
        missing.setDeviceTypes({DeviceType::CPU});
        Recorder missingRec(missing);
        QStringList failures;
        QObject::connect(&missing, &BenchThread::sig_runnerFailed, &missing,
                         [&failures](DeviceType, ComputePlat, const QString &why) { failures << why; },
                         Qt::DirectConnection);
        missing.start();
        QVERIFY(missing.wait(60000));
        // One failed start settles both questions: progress goes straight to 100, without the 50
        // that a first finished question would give.
        QCOMPARE(missingRec.progress, (Ints{100}));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(QLatin1String("No such file or directory")), qPrintable(failures.first()));
        QCOMPARE(missingRec.events.filter(QStringLiteral("start CPU/")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBenchThread)
#include "tst_benchthread.moc"
