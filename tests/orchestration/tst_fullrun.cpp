// A whole benchmark on the real runner: the staged tokenmill answers the shipped question
// set with a tiny generated model, every record comes through the real channel, and the
// run is scored. Also the console front end on the same installation.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <memory>
#include <csignal>
#include <dlfcn.h>
#include <sys/stat.h>

#include "orchestration/benchhandoff.h"
#include "orchestration/benchsession.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/plat.h"
#include "platform/copydata.h"
#include "questionfile.h"
#include "services/databasehandler.h"
#include "services/historystore.h"
#include "smallfolder.h"
#include "testenv.h"

namespace {
const QString kStage = QStringLiteral(ZYNTRA_TEST_STAGE_DIR);
const QString kMkModel = QStringLiteral(ZYNTRA_TEST_MKMODEL);
const QString kZyntrabench = QStringLiteral(ZYNTRA_TEST_ZYNTRABENCH);
const QString kZyntradesk = QStringLiteral(ZYNTRA_TEST_ZYNTRADESK);
// Under the offscreen platform the main window's handle is always 1.
constexpr uint32_t kOffscreenHandle = 1;
// A guard against a hang, not a speed check: a whole run on a loaded 2-core machine takes minutes.
constexpr int kWholeRunMs = 1500000;

// Pids of the processes named `name` whose parent is `parent`.
QList<qint64> childrenNamed(qint64 parent, const QByteArray &name)
{
    QList<qint64> found;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        QFile stat("/proc/" + entry + "/stat");
        if (!ok || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (text.mid(text.indexOf('(') + 1, close - text.indexOf('(') - 1) == name && rest.size() > 1 &&
            rest[1].toLongLong() == parent)
            found << pid;
    }
    return found;
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

bool copyDir(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &fi : QDir(from).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + fi.fileName();
        if (fi.isSymLink()) {
            if (!QFile::link(fi.symLinkTarget().section('/', -1), target))
                return false;
        } else if (!QFile::copy(fi.absoluteFilePath(), target)) {
            return false;
        }
    }
    return true;
}
// The processor's best CPU build is the one a run picks: on an AVX-512 machine the test
// places that build beside the AVX2 one for as long as the object lives.
class BestCpuBuild {
public:
    explicit BestCpuBuild(const QString &binDir) : m_dir(binDir + "/avx512")
    {
        if (hasAvx512() && !QFileInfo::exists(m_dir))
            m_own = copyDir(kStage + "/bin/avx512", m_dir);
    }
    ~BestCpuBuild()
    {
        if (m_own)
            QDir(m_dir).removeRecursively();
    }

private:
    QString m_dir;
    bool m_own = false;
};

// Keeps what a finished run hands on, as the desktop's services would store and report it.
class KeepingHandoff : public BenchHandoff {
public:
    QList<QJsonObject> stored, reported;
    void storeHistory(const BenchSummary &, const QJsonObject &document) override { stored << document; }
    bool startCollect(std::function<void()>) override { return false; }
    QString nvidiaSmiOutput() const override { return {}; }
    QStringList cpuNames() const override { return {}; }
    QStringList gpuNames() const override { return {}; }
    void reportResults(const QJsonObject &document) override { reported << document; }
};
}  // namespace

class TestFullRun : public QObject {
    Q_OBJECT
    IPCManager m_receiver;
    TestEnv m_env;
    std::unique_ptr<plat> m_catalog; // built from the installation's settings in initTestCase

    // zyntrabench placed in the installation (it uses the one it lies in, as the desktop
    // program does); empty, with the reason, when it cannot run the model's set here.
    QString consoleProgram(LlmModel model, QString &why)
    {
        const ModelInfo m = m_catalog->modelInfo(model);
        if (!QFileInfo(kZyntrabench).isExecutable())
            why = QStringLiteral("zyntrabench is not built");
        else if (m_catalog->availableMemory() < m.cpuMinimumMemory)
            why = QStringLiteral("not enough available memory for the model's minimum");
        const QString program = m_env.programDir() + "/zyntrabench";
        QFile::remove(program);
        if (why.isEmpty() && !QFile::copy(kZyntrabench, program))
            why = QStringLiteral("cannot copy zyntrabench into the installation");
        return why.isEmpty() ? program : QString();
    }

    void startDesktop(QProcess &p, const QString &program)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(m_env.path("."));
        p.start(program, QStringList());
        QVERIFY(p.waitForStarted(60000));
    }

    // The CPU build the programs pick on this processor; both are installed.
    static ComputePlat cpuBuild() { return hasAvx512() ? ComputePlat::AVX512 : ComputePlat::AVX2; }

    QString shippedSet() const { return m_env.programDir() + "/assets/questions.dat"; }
    void restoreShippedSet()
    {
        QFile json(QStringLiteral(ZYNTRA_TEST_QUESTIONS_JSON));
        QVERIFY(json.open(QIODevice::ReadOnly));
        QVERIFY(writeSealedQuestions(shippedSet(), json.readAll()));
    }

    // One run on the CPU; records reach `session` through the listening IPCManager.
    void runOnCpu(BenchSession &session)
    {
        // The bench needs no real memory figures here; the runner does not ask.
        m_catalog->overrideMemory(Q_INT64_C(64) << 30, Q_INT64_C(32) << 30);
        session.listenTo(m_receiver);
        session.setWindowHandle(m_receiver.windowHandle());
        QSignalSpy finished(&session, &BenchSession::sig_benchmarkFinished);
        QSignalSpy notRunnable(&session, &BenchSession::sig_notRunnable);
        session.start(LlmModel::QianWen, {DeviceType::CPU});
        QVERIFY(finished.wait(kWholeRunMs));
        disconnect(&m_receiver, nullptr, &session, nullptr);
        QCOMPARE(notRunnable.size(), 0);
        m_catalog->overrideMemory(std::nullopt, std::nullopt);
    }

    // zyntrabench on this machine's real GPU drivers: Vulkan's lavapipe (a CPU-type device)
    // shown to the probe and to llama.cpp, and a catalogue that fits the tiny model into its
    // 2 GiB heap. The caller puts the installation's settings back afterwards.
    void runConsoleOnLavapipe(QProcess &p, const QString &device)
    {
        m_env.writeConfig("[catalog]\nqianwen_gpu_recommended=1048576\nqianwen_gpu_minimum=1048576\n");
        const QString program = m_env.programDir() + "/zyntrabench";
        QFile::remove(program);
        QVERIFY(QFile::copy(kZyntrabench, program));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZYNTRA_PROBE_CPU_DEVICES", "1");
        env.insert("GGML_VK_VISIBLE_DEVICES", "0");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_env.path("."));
        p.start(program, {"--model", "qianwen", "--device", device});
        QVERIFY(p.waitForFinished(kWholeRunMs));
    }

private slots:
    void initTestCase()
    {
        if (!QFileInfo(kStage + "/bin/avx2/tokenmill").isExecutable() || !QFileInfo(kMkModel).isExecutable())
            QSKIP("the staged tokenmill (bin/avx2) or zyntra-mkmodel is not built");
        if (!hasAvx2())
            QSKIP("this processor cannot run the AVX2 runner");
        // An installation of its own: runner build, sealed shipped questions, a tiny model
        // under the real file name (the runner finds both relative to itself).
        // Every CPU build that is staged: on a processor with AVX-512 the desktop picks that one.
        for (const char *build : {"avx2", "avx512"})
            if (QFileInfo::exists(kStage + "/bin/" + build))
                QVERIFY(copyDir(kStage + "/bin/" + build, m_env.binDir() + "/" + build));
        restoreShippedSet();
        // The runner's workload table, where it looks for it beside the question set.
        QVERIFY(QFile::copy(kStage + "/assets/workloads.json", m_env.programDir() + "/assets/workloads.json"));
        QDir().mkpath(m_env.programDir() + "/models");
        QProcess mk;
        mk.start(kMkModel, {"--out", m_env.programDir() + "/models/Qwen1_5-7B-Chat-q4_0.gguf", "--arch", "qwen2",
                            "--answer", "A", "--tokens", "12"});
        QVERIFY(mk.waitForFinished(120000));
        QCOMPARE(mk.exitCode(), 0);
        m_env.writeConfig("");
        m_env.init();
        m_catalog = std::make_unique<plat>(m_env.settings());
        // The runner writes its llama.log into the working directory it inherits.
        QVERIFY(QDir::setCurrent(m_env.path(".")));
    }

    void wholeQuestionSetOnCpu()
    {
        BenchSession session(*m_catalog, m_env.settings());
        QVERIFY(m_receiver.listenOnOwnHandle());
        QElapsedTimer wall;
        wall.start();
        runOnCpu(session);
        const qint64 wallMs = wall.elapsed();
        m_receiver.stopListening();

        const auto questions = session.questionResults()[DeviceType::CPU];
        QCOMPARE(questions.size(), 10);
        for (const QuestionResult &q : questions) {
            QVERIFY2(q.received, qPrintable(QString("question %1").arg(q.index)));
            QCOMPARE(q.plat, cpuBuild());
            QVERIFY(q.t_load_ms > 0 && q.t_predict_ms > 0 && q.n_tokens_output > 0);
            QVERIFY(q.bot_answer.startsWith('A'));
        }
        const DeviceResult r = session.deviceResults()[DeviceType::CPU];
        QVERIFY(r.started);
        QCOMPARE(r.n_valid_questions, 10);
        QVERIFY(r.score > 0);
        // Figures, not speeds: how fast a loaded machine is says nothing here (bench/ has that).
        QVERIFY2(r.speed > 0, qPrintable(QString::number(r.speed)));
        // Milliseconds: one question's load fits inside the whole run's wall time.
        QVERIFY2(r.avg_t_load_ms > 0 && r.avg_t_load_ms < wallMs, qPrintable(QString::number(r.avg_t_load_ms)));
        QVERIFY(r.raw_load_score > 0);
        QCOMPARE(session.summary().score, r.score);
        QCOMPARE(session.summary().qver, QStringLiteral("1.0.0"));
    }

    // [model] questionfile names a set other than the shipped one: the runner answers and
    // grades that set, the one the desktop counted, not the file beside it.
    void configuredQuestionSetReachesTheRunner()
    {
        const QString own = m_env.path("own-questions.dat");
        QJsonArray list;
        for (int index : {201, 202, 203})
            list.append(QJsonObject{{"index", index}, {"type", "choice"}, {"answer", "A"},
                                    {"prompt", "You answer with one letter."},
                                    {"question", QString("Question %1 of the own set: A, B or C?").arg(index)}});
        QVERIFY(writeSealedQuestions(own, QJsonDocument(QJsonObject{{"version", "7.7.7"}, {"questions", list}}).toJson()));
        m_env.writeConfig("[model]\nquestionfile=" + QFile::encodeName(own) + "\n");
        BestCpuBuild best(m_env.binDir());
        BenchSession session(*m_catalog, m_env.settings());
        QVERIFY(m_receiver.listenOnOwnHandle());
        runOnCpu(session);
        m_receiver.stopListening();
        m_env.writeConfig("");

        const auto questions = session.questionResults()[DeviceType::CPU];
        QCOMPARE(questions.keys(), (QList<int>{201, 202, 203}));
        for (const QuestionResult &q : questions) {
            QVERIFY2(q.received, qPrintable(QString("question %1").arg(q.index)));
            QVERIFY(q.bot_answer.startsWith('A'));
            QVERIFY(q.correct);  // graded against the own set's answer
        }
        QCOMPARE(session.summary().qver, QStringLiteral("7.7.7"));
    }

    // A desktop killed with SIGKILL leaves its endpoint file behind; the next owner of the same
    // handle takes it over and gets every record of a run. A live one is never taken.
    void runThroughTheEndpointOfAKilledDesktop()
    {
        if (!QFileInfo(kZyntradesk).isExecutable())
            QSKIP("zyntradesk is not built");
        m_env.writeConfig("[report]\nhost=https://127.0.0.1:9\n[update]\nhost=127.0.0.1:9\n"
                          "[catalog]\nhost=127.0.0.1:9\n");
        const QString program = m_env.programDir() + "/zyntradesk";
        QFile::remove(program);
        QVERIFY(QFile::copy(kZyntradesk, program));
        const QString endpoint = QString::fromStdString(copydata::endpoint_path(kOffscreenHandle));

        QProcess killed;
        startDesktop(killed, program);
        QTRY_VERIFY_WITH_TIMEOUT(copydata::endpoint_answers(kOffscreenHandle), 300000);
        killed.kill();
        QVERIFY(killed.waitForFinished(60000));
        QVERIFY(QFileInfo::exists(endpoint));
        QVERIFY(!copydata::is_window(kOffscreenHandle));

        QVERIFY(m_receiver.listen(kOffscreenHandle));
        // A short run keeps the test quick; every one of its records must arrive.
        QVERIFY(writeSealedQuestions(shippedSet(), questionSet(3, 3)));
        const ino_t ours = inodeOf(endpoint);

        // Another desktop started now finds the endpoint live and leaves it alone.
        QProcess other;
        startDesktop(other, program);
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += other.readAll()).contains("[ipc] endpoint in use:"), 300000);
        other.kill();
        other.waitForFinished(60000);
        QCOMPARE(inodeOf(endpoint), ours);

        BenchSession session(*m_catalog, m_env.settings());
        runOnCpu(session);
        m_receiver.stopListening();
        restoreShippedSet();
        const auto questions = session.questionResults()[DeviceType::CPU];
        QCOMPARE(questions.size(), 3);
        for (const QuestionResult &q : questions)
            QVERIFY2(q.received, qPrintable(QString("question %1").arg(q.index)));
    }

    // A question too long for the answer budget ends its runner at once with an empty answer,
    // and the run goes on with the next question (before, the runner spun until the time limit).
    void unfitQuestionDoesNotHoldUpTheRun()
    {
        const QString set = shippedSet();
        QString words = QStringLiteral("a");
        for (int i = 1; i < 2100; ++i)
            words += QStringLiteral(" a");
        const QJsonArray list{QJsonObject{{"index", 1}, {"type", "choice"}, {"prompt", "p"}, {"question", words},
                                          {"answer", "A"}},
                              QJsonObject{{"index", 2}, {"type", "choice"}, {"prompt", "p"}, {"question", "q2"},
                                          {"answer", "A"}}};
        QVERIFY(writeSealedQuestions(
            set, QJsonDocument(QJsonObject{{"version", "1.0.0"}, {"questions", list}}).toJson(QJsonDocument::Compact)));
        m_env.writeConfig("[common]\ntimeout=300000\n");
        BenchSession session(*m_catalog, m_env.settings());
        QVERIFY(m_receiver.listenOnOwnHandle());
        runOnCpu(session);
        m_receiver.stopListening();
        m_env.writeConfig("");
        restoreShippedSet();

        const auto questions = session.questionResults()[DeviceType::CPU];
        QCOMPARE(questions.size(), 2);
        QVERIFY(questions[1].received);  // a runner ended by the limit sends no record
        QCOMPARE(questions[1].bot_answer, QString());
        QCOMPARE(questions[1].n_tokens_output, 0);
        QVERIFY(questions[2].received);
        QVERIFY(questions[2].bot_answer.startsWith('A'));
    }

    // "[bench] repeat" runs the set that many times in one start: one run is stored and
    // reported, the central repetition's, with the spread of all of them; without the
    // setting (zyntrabench's session) one pass.
    void desktopRepetitions_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<bool>("useSetting");
        QTest::addColumn<int>("passes");
        QTest::addColumn<QStringList>("workloads"); // the extended tests after the questions
        QTest::addColumn<bool>("tableMissing");     // the runner cannot load its workload table
        QTest::newRow("three") << "[bench]\nrepeat=3\n" << true << 3 << QStringList() << false;
        QTest::newRow("setting not used, extended")
            << "[bench]\nrepeat=3\n" << false << 1 << QStringList{"long-context", "concurrent"} << false;
        QTest::newRow("three, extended") << "[bench]\nrepeat=3\n" << true << 3 << QStringList{"concurrent"} << false;
        QTest::newRow("extended, no workload table") << "" << false << 1 << QStringList{"long-context", "concurrent"} << true;
    }
    void desktopRepetitions()
    {
        QFETCH(QString, config);
        QFETCH(bool, useSetting);
        QFETCH(int, passes);
        QFETCH(QStringList, workloads);
        QFETCH(bool, tableMissing);
        const QString table = m_env.programDir() + "/assets/workloads.json";
        if (tableMissing)
            QVERIFY(QFile::remove(table));
        m_env.writeConfig(config.toUtf8());
        QVERIFY(writeSealedQuestions(shippedSet(), questionSet(2, 2)));
        BenchSession session(*m_catalog, m_env.settings());
        KeepingHandoff handoff;
        session.setHandoff(&handoff);
        session.useRepeatSetting(useSetting);
        session.setWorkloads(workloads, false);
        QSignalSpy started(&session, &BenchSession::sig_benchmarkStarted);
        QSignalSpy workloadStarts(&session, &BenchSession::sig_workloadStarted);
        QVERIFY(m_receiver.listenOnOwnHandle());
        runOnCpu(session);
        m_receiver.stopListening();
        m_env.writeConfig("");
        restoreShippedSet();
        if (tableMissing)
            QVERIFY(QFile::copy(kStage + "/assets/workloads.json", table));

        QCOMPARE(started.size(), passes);
        QCOMPARE(handoff.stored.size(), 1);
        QCOMPARE(handoff.reported.size(), 1);
        const QJsonObject doc = handoff.reported.first();
        QVERIFY(doc["score"].toInt() > 0);
        if (tableMissing) {
            // The questions scored: the device keeps its result, stored and reported as a run
            // without workloads, and the summary says why its extended tests did not run, in
            // the runner's words. The second workload is not tried.
            QCOMPARE(workloadStarts.size(), 1);
            QVERIFY(!doc.contains("workloads") && !handoff.stored.first().contains("workloads"));
            const QJsonObject cpu = doc["scores"].toArray().first().toObject();
            QCOMPARE(cpu["errno"].toInt(), 0);
            QVERIFY(!cpu.contains("reason") && !cpu.contains("start_failures"));
            QVERIFY(session.summary().deviceResults.value(DeviceType::CPU).failReason.isEmpty());
            const QList<WorkloadsNotRun> notRun = session.summary().workloadsNotRun;
            QCOMPARE(notRun.size(), 1);
            QCOMPARE(notRun.first().device, DeviceType::CPU);
            QCOMPARE(notRun.first().platform, int(cpuBuild()));
            QVERIFY2(notRun.first().reason.contains("failed to load workload table") &&
                         notRun.first().reason.contains("/assets/workloads.json': cannot open"),
                     qPrintable(notRun.first().reason));
            return;
        }
        QVERIFY(session.summary().workloadsNotRun.isEmpty());
        // The workloads ran after the questions of every pass, and their figures travel with
        // the summary to the result page and the history, and in the stored and reported document.
        QCOMPARE(workloadStarts.size(), passes * workloads.size());
        const QJsonArray entries = doc["workloads"].toArray();
        QCOMPARE(entries.size(), workloads.size());
        QCOMPARE(session.summary().workloads, entries);
        QCOMPARE(handoff.stored.first()["workloads"].toArray(), entries);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QJsonObject e = entries[i].toObject();
            QCOMPARE(e["workload"].toString(), workloads[i]);
            QCOMPARE(e["platform"].toString(), platformName(int(cpuBuild())));
            QVERIFY(!e["steps"].toArray().isEmpty());
            for (const QJsonValue &step : e["steps"].toArray()) {
                const QJsonObject st = step.toObject();
                // Measured, or not run with its reason (the tiny model's context is short).
                if (st["status"].toString() != QLatin1String("measured")) {
                    QVERIFY(!st["reason"].toString().isEmpty());
                    continue;
                }
                QVERIFY(st["gen_tps"].toDouble() > 0 && st["ttft_ms"].toDouble() > 0);
                if (passes > 1) {
                    QCOMPARE(st["runs"].toInt(), passes);
                    QCOMPARE(st["repetitions"]["gen_tps"]["values"].toArray().size(), passes);
                }
            }
        }
        if (passes == 1) {
            QVERIFY(!doc.contains("repetitions"));
            return;
        }
        const QJsonObject reps = doc["repetitions"].toObject();
        QCOMPARE(reps["count"].toInt(), passes);
        const QJsonObject cpu = reps["devices"].toArray().first().toObject();
        QCOMPARE(cpu["score"]["values"].toArray().size(), passes);
        // The document's own figures are those of the central repetition.
        QCOMPARE(doc["score"].toDouble(), cpu["score"]["median"].toDouble());
        QCOMPARE(session.summary().score, doc["score"].toInt());
        QVERIFY(doc["endtime"].toInteger() >= doc["starttime"].toInteger());
        QCOMPARE(handoff.stored.first()["repetitions"], doc["repetitions"]);
        // The machine's noise, timed before the first pass and after each, is kept with the
        // stored run for later comparisons and shown; it is not reported.
        const QJsonObject noise = handoff.stored.first()["metadata"].toObject()["noise"].toObject();
        QCOMPARE(noise["loop"].toObject()["samples"].toArray().size(), passes + 1);
        QVERIFY(noise["loop_cv"].toDouble() > 0);
        QCOMPARE(session.summary().noise["loop_cv"], noise["loop_cv"]);
        QVERIFY(!doc.contains("metadata"));
    }

    void consoleFrontEnd_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("cpu scores") << "qianwen" << "cpu" << 0;
        QTest::newRow("gpu: nothing runnable") << "qianwen" << "gpu" << 2;
        // Without its model file nothing runs: the file is named before any runner starts.
        QTest::newRow("missing model named") << "orionstar" << "cpu" << 1;
    }

    void consoleFrontEnd()
    {
        QFETCH(QString, model);
        QFETCH(QString, device);
        QFETCH(int, exitCode);
        const LlmModel llm = model == "qianwen" ? LlmModel::QianWen : LlmModel::OrionStar;
        QString why;
        const QString program = consoleProgram(llm, why);
        if (program.isEmpty())
            QSKIP(qPrintable(why));
        if (model == "orionstar")
            QFile::remove(m_catalog->modelInfo(llm).localPath);
        QProcess p;
        p.setWorkingDirectory(m_env.path("."));
        p.start(program, {"--model", model, "--device", device});
        QVERIFY(p.waitForFinished(kWholeRunMs));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == exitCode, err.constData());
        if (exitCode == 1) {
            QVERIFY(p.readAllStandardOutput().isEmpty());
            QVERIFY2(err.contains("zyntrabench: error: the model file Orion-14B-Chat-Int4_Q4_K_M.gguf is missing: "
                                  "expected at " +
                                  QFile::encodeName(m_catalog->modelInfo(llm).localPath)),
                     err.constData());
            QVERIFY(err.contains("--model-file"));
            QVERIFY(!err.contains("[1/"));
            QVERIFY(!QFileInfo::exists(m_env.path("llama.log")) || !err.contains("tokenmill"));
            return;
        }
        if (exitCode != 0)
            return;
        const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QVERIFY(doc["score"].toInt() > 0);
        const QJsonObject cpu = doc["scores"].toArray().at(0).toObject();
        QCOMPARE(cpu["platform"].toString(), platformName(cpuBuild()));
        QCOMPARE(QJsonDocument::fromJson(cpu["questions"].toString().toUtf8()).array().size(), 10);
        // One progress line per question when standard error is not a terminal; the
        // internal per-question lines and destructor traces only with --verbose.
        QVERIFY2(err.contains("[10/10] CPU " + platformName(cpuBuild()).toLatin1() + "  "), err.constData());
        QVERIFY2(!err.contains("qid:") && !err.contains("~BenchThread"), err.constData());
        // Stored like a desktop run, in the same memcache.dat the desktop program opens on.
        DatabaseHandler db;
        db.open(m_env.settings().dataDir + QStringLiteral("memcache.dat"));
        BenchSummary stored;
        QVERIFY(db.selectLatestHistory(stored));
        QCOMPARE(stored.score, doc["score"].toInt());
        QCOMPARE(stored.deviceResults.value(DeviceType::CPU).score, cpu["score"].toInt());
        // What produced it: the runner names its own build, and energy is a figure or "not available".
        const QJsonObject runner = doc["metadata"]["runners"].toArray().at(0).toObject();
        QCOMPARE(runner["platform"].toString(), platformName(cpuBuild()));
        QVERIFY(runner["llama_commit"].toString().size() >= 7 && runner["threads"].toInt() > 0);
        QVERIFY(cpu["energy"].isObject() || cpu["energy"].toString() == QStringLiteral("not available"));
        const QJsonObject phases = cpu["phases"].toObject();
        QCOMPARE(phases["n_questions"].toInt(), 10);
        QVERIFY(phases["gen_tps"].toDouble() > 0 && phases["prompt_tps"].toDouble() > 0);
        QVERIFY(phases["ttft_ms"].toDouble() > 0 && phases["load_ms"].toDouble() > 0);
    }

    // The data folder on a real small file system, full or read-only: zyntrabench --report
    // says the run and its report were not stored, exits 1 and never claims a queued report;
    // the run waits in a pending file that the next start stores.
    void consoleStoreFailure_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("full: 4 KiB left") << false;
        QTest::newRow("read-only") << true;
    }
    void consoleStoreFailure()
    {
        QFETCH(bool, readOnly);
        QString why;
        const QString program = consoleProgram(LlmModel::QianWen, why);
        if (program.isEmpty())
            QSKIP(qPrintable(why));
        const QString dataDir = m_env.settings().dataDir;
        int runsBefore = 0;
        {
            DatabaseHandler db;
            db.open(m_env.settings());
            runsBefore = HistoryStore(db).count();
        }
        SmallFolder folder(dataDir);
        if (!folder.mounted())
            QSKIP(qPrintable(folder.whyNot()));
        BestCpuBuild best(m_env.binDir());
        // A report server on loopback that never answers: nothing may be sent anyway.
        m_env.writeConfig("[report]\nhost=https://127.0.0.1:9\n");
        {
            DatabaseHandler db;  // the user's file, made before the disk filled up
            db.open(m_env.settings());
            QVERIFY(db.isOpen());
        }
        QVERIFY(readOnly ? folder.setReadOnly(true) : folder.fill(4096));
        QProcess p;
        p.setWorkingDirectory(m_env.path("."));
        p.start(program, {"--device", "cpu", "--report"});
        QVERIFY(p.waitForFinished(240000));
        QFile::remove(m_env.configFile());
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == 1, err.constData());
        QVERIFY2(err.contains("zyntrabench: error: the run and its report could not be stored in the local database"),
                 err.constData());
        QVERIFY2(err.contains("the report was not queued and is not sent"), err.constData());
        QVERIFY2(!err.contains("it stays queued"), err.constData());
        const int at = err.indexOf("; kept in '");
        QVERIFY2(at > 0, err.constData());
        const QString kept = QString::fromLocal8Bit(err.mid(at + 11, err.indexOf('\'', at + 11) - at - 11));
        QVERIFY2(QFileInfo(kept).fileName().startsWith("pending-"), qPrintable(kept));
        QVERIFY(QFileInfo::exists(kept));
        QVERIFY(!p.readAllStandardOutput().isEmpty());  // the result is still printed

        // The next start, with room again.
        QVERIFY(readOnly ? folder.setReadOnly(false) : folder.drain());
        {
            DatabaseHandler db;
            db.open(m_env.settings());
            QCOMPARE(storePendingRuns(db), 1);
            QCOMPARE(HistoryStore(db).count(), 1);
            int id = 0;
            QString body;
            db.selectLatestScore(id, body);
            QVERIFY(body.startsWith(QStringLiteral("{\"gpv\":\"")));
        }
        QVERIFY(!QFileInfo::exists(kept));
        folder.unmount();
        DatabaseHandler db;
        db.open(m_env.settings());
        QCOMPARE(HistoryStore(db).count(), runsBefore);  // the folder under the mount is untouched
    }

    void consoleCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("usage: zyntrabench") << QByteArray();
        QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("zyntrabench 1.") << QByteArray();
        QTest::newRow("unknown option") << QStringList{"--fast"} << 2 << QByteArray()
                                        << QByteArray("unknown option '--fast'\nusage: zyntrabench");
        QTest::newRow("unreadable question set") << QStringList{"--device", "cpu"} << 1 << QByteArray()
                                                 << QByteArray("could not be read: ");
    }

    void consoleCommandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        if (!QFileInfo(kZyntrabench).isExecutable())
            QSKIP("zyntrabench is not built");
        // An installation whose question set is not a sealed text.
        const QString dir = m_env.path("unsealed");
        QDir().mkpath(dir + "/assets");
        if (!QFileInfo::exists(dir + "/zyntrabench"))
            QVERIFY(QFile::copy(kZyntrabench, dir + "/zyntrabench"));
        QFile bad(dir + "/assets/questions.dat");
        QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write("garbage");
        bad.close();
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start(dir + "/zyntrabench", args);
        QVERIFY(p.waitForFinished(300000));
        QCOMPARE(p.exitCode(), exitCode);
        const QByteArray stdoutText = p.readAllStandardOutput();
        const QByteArray stderrText = p.readAllStandardError();
        QVERIFY2(stdoutText.startsWith(out), stdoutText.constData());
        QVERIFY2(stderrText.contains(err), stderrText.constData());
        if (exitCode == 1)
            QVERIFY(stderrText.contains("the question set '" + QFile::encodeName(bad.fileName()) + "'"));
    }

    void consoleRepetitions()
    {
        QString why;
        const QString program = consoleProgram(LlmModel::QianWen, why);
        if (program.isEmpty())
            QSKIP(qPrintable(why));
        const QString out = m_env.path("runs.csv");
        QProcess p;
        p.setWorkingDirectory(m_env.path("."));
        p.start(program,
                {"--device", "cpu", "--repeat", "2", "--pause", "1", "--output", "csv", "--out", out, "--no-store"});
        QVERIFY(p.waitForFinished(kWholeRunMs));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains("[20/20] CPU " + platformName(cpuBuild()).toLatin1() + "  "),
                 err.constData()); // two passes of ten questions
        QVERIFY2(err.contains("zyntrabench: pausing 1 s before run 2 of 2\n"), err.constData());
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 4); // header, two runs, the empty rest after the last line end
        QVERIFY(lines.at(0).startsWith("run,devicetype,device,platform,devicename,score,"));
        QVERIFY(lines.at(1).startsWith("1,0,CPU," + platformName(cpuBuild()).toLatin1() + ','));
        QVERIFY(lines.at(2).startsWith("2,0,CPU," + platformName(cpuBuild()).toLatin1() + ','));
        QVERIFY(QDir(m_env.path(".")).entryList({"runs.csv*"}, QDir::Files).size() == 1); // no temporary left
    }

    // The console on the same fault: the score stands with exit 0, and standard error says,
    // once over the repetitions, that the extended tests could not run and why.
    void consoleExtendedTestsCannotRun()
    {
        QString why;
        const QString program = consoleProgram(LlmModel::QianWen, why);
        if (program.isEmpty())
            QSKIP(qPrintable(why));
        const QString table = m_env.programDir() + "/assets/workloads.json";
        QVERIFY(QFile::remove(table));
        QVERIFY(writeSealedQuestions(shippedSet(), questionSet(2, 2)));
        QProcess p;
        p.setWorkingDirectory(m_env.path("."));
        p.start(program, {"--device", "cpu", "--repeat", "2", "--workloads", "all", "--no-store"});
        QVERIFY(p.waitForFinished(kWholeRunMs));
        QVERIFY(QFile::copy(kStage + "/assets/workloads.json", table));
        restoreShippedSet();
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == 0, err.constData());
        const QByteArray said = "zyntrabench: the extended tests could not run on " + platformName(cpuBuild()).toLatin1() +
                                ": error: failed to load workload table '";
        QVERIFY2(err.count(said) == 1, err.constData());
        QVERIFY2(!err.contains("could not start") && !err.contains("result failed"), err.constData());
        const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QVERIFY(doc["score"].toInt() > 0 && !doc.contains("workloads"));
        const QJsonObject cpu = doc["scores"].toArray().first().toObject();
        QCOMPARE(cpu["errno"].toInt(), 0);
        // The document says it too, beside the score that stands.
        const QJsonArray notRun = cpu["workloads_not_run"].toArray();
        QCOMPARE(notRun.size(), 1);
        QCOMPARE(notRun[0]["platform"].toString(), platformName(cpuBuild()));
        QVERIFY2(notRun[0]["reason"].toString().startsWith("error: failed to load workload table '"),
                 qPrintable(notRun[0]["reason"].toString()));
    }

    // --out into a folder on a full small file system: exit 1 naming the file, no cut-off
    // file where the result should be, and the measured run kept in the history all the same.
    void consoleOutToFullFolder()
    {
        QString why;
        const QString program = consoleProgram(LlmModel::QianWen, why);
        if (program.isEmpty())
            QSKIP(qPrintable(why));
        SmallFolder folder(m_env.path("full"));
        if (!folder.mounted())
            QSKIP(qPrintable(folder.whyNot()));
        QVERIFY(folder.fill(4096));
        m_env.writeConfig("");  // describes the model, whatever the test before left
        const QString out = m_env.path("full/run.json");
        QProcess p;
        p.setWorkingDirectory(m_env.path("."));
        const QString dbFile = m_env.settings().dataDir + QStringLiteral("memcache.dat");
        qint64 before = 0;
        {
            DatabaseHandler db;
            db.open(dbFile);
            BenchSummary latest;
            if (db.selectLatestHistory(latest))
                before = latest.starttime;
        }
        p.start(program, {"--device", "cpu", "--out", out});
        QVERIFY(p.waitForFinished(kWholeRunMs));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == 1, err.constData());
        QVERIFY2(err.contains("zyntrabench: error: cannot write '" + QFile::encodeName(out) + "': "), err.constData());
        QVERIFY2(err.contains("zyntrabench: the run is stored in the local history"), err.constData());
        QVERIFY(p.readAllStandardOutput().isEmpty());
        QCOMPARE(QDir(m_env.path("full")).entryList(QDir::Files), QStringList());
        DatabaseHandler db;
        db.open(dbFile);
        BenchSummary stored;
        QVERIFY(db.selectLatestHistory(stored));
        QVERIFY(stored.score > 0);
        QVERIFY(stored.starttime > before);
    }

    // GPU platforms on this machine's real drivers: Vulkan on lavapipe (a CPU-type device,
    // shown to the probe and llama.cpp only on request) computes on its device and scores;
    // the OpenCL runner on PoCL drops the device and computes on the CPU, so after a probe
    // that listed a GPU the GPU result fails with its reason and the CPU result stands.
    void consoleGpuRuns_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("probe");  // empty: the real one
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("backend");
        QTest::newRow("Vulkan on lavapipe") << "vulkan" << QString() << "gpu" << 0 << "Vulkan";
        QTest::newRow("OpenCL falls back to the CPU")
            << "opencl" << "echo 'AMD Radeon RX 7900 XTX|25769803776|25769803776'; exit 1" << "all" << 1 << "CPU";
    }

    void consoleGpuRuns()
    {
        QFETCH(QString, platform);
        QFETCH(QString, probe);
        QFETCH(QString, device);
        QFETCH(int, exitCode);
        QFETCH(QString, backend);
        if (!QFileInfo(kZyntrabench).isExecutable() || !QFileInfo(kStage + "/bin/" + platform + "/tokenmill").isExecutable())
            QSKIP("zyntrabench or this platform's runner is not built");
        QVERIFY(copyDir(kStage + "/bin/" + platform, m_env.binDir() + "/" + platform));
        if (!probe.isEmpty()) {
            const QString name = QDir(m_env.binDir() + "/" + platform).entryList({"ocelot", "lynx"}).value(0);
            writeScript(m_env.binDir() + "/" + platform + "/" + name, probe.toUtf8() + "\n");
        }
        QProcess p;
        runConsoleOnLavapipe(p, device);
        if (QTest::currentTestFailed())
            return;
        QDir(m_env.binDir() + "/" + platform).removeRecursively();
        // Back to the installation's own settings, which still describe its model: without
        // them the next console run would refuse the tiny file under the catalogue name.
        m_env.writeConfig(QByteArray());
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == exitCode, err.constData());

        const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QJsonObject gpu, cpu;
        for (const QJsonValue &v : doc["scores"].toArray())
            (v.toObject()["devicetype"].toInt() == 1 ? gpu : cpu) = v.toObject();
        QCOMPARE(gpu["platform"].toString(), platformName(platform == "vulkan" ? ComputePlat::Vulkan : ComputePlat::OpenCL));
        QCOMPARE(gpu["backend"].toString(), backend);
        if (exitCode == 0) {
            QVERIFY(gpu["score"].toInt() > 0);
            QCOMPARE(gpu["errno"].toInt(), 0);
            QVERIFY(gpu["n_gpu_layers"].toInt() > 0);
            QCOMPARE(gpu["n_gpu_layers"].toInt(), gpu["n_layers"].toInt());
            QVERIFY(gpu["device_name"].toString().contains("llvmpipe"));
            QCOMPARE(doc["score"].toInt(), gpu["score"].toInt());
        } else {
            QCOMPARE(gpu["score"].toInt(), 0);
            QCOMPARE(gpu["errno"].toInt(), 2);
            QCOMPARE(gpu["reason"].toString(), QStringLiteral("gpu_not_used"));
            QVERIFY2(err.contains("zyntrabench: GPU result failed on OpenCL: The GPU did not take part in the computation"),
                     err.constData());
            // The progress lines of that platform name the processor that computed, not "GPU".
            QVERIFY2(err.contains("] CPU (") && err.contains(") OpenCL  ") && !err.contains("] GPU OpenCL"),
                     err.constData());
            QVERIFY(cpu["score"].toInt() > 0);
            QCOMPARE(cpu["errno"].toInt(), 0);
            QCOMPARE(doc["score"].toInt(), cpu["score"].toInt());
        }
    }

    // A CUDA probe that finds a GPU, but no CUDA runner beside it: the check moves on, and
    // a runner that cannot start is a failed device, not a zero score without a word.
    void consoleMissingRunner()
    {
        if (!QFileInfo(kZyntrabench).isExecutable())
            QSKIP("zyntrabench is not built");
        writeScript(m_env.binDir() + "/cuda12.2/cheetah", "echo 'NVIDIA GeForce RTX 4090|25769803776|24000000000'; exit 1\n");
        writeScript(m_env.binDir() + "/vulkan/lynx", "echo 'Radeon|25769803776|24000000000'; exit 1\n");
        const QString program = m_env.programDir() + "/zyntrabench";
        QFile::remove(program);
        QVERIFY(QFile::copy(kZyntrabench, program));
        QProcess p;
        p.setWorkingDirectory(m_env.path("."));
        p.start(program, {"--model", "qianwen", "--device", "gpu"});
        QVERIFY(p.waitForFinished(300000));
        // Neither folder has a runner: nothing is runnable for the GPU.
        QVERIFY2(p.exitCode() == 2, p.readAllStandardError().constData());
        // A runner file that cannot start (not a program): the device fails with a number,
        // beside a CPU result that stands.
        writeScript(m_env.binDir() + "/vulkan/tokenmill", "exit 0\n");
        QFile::resize(m_env.binDir() + "/vulkan/tokenmill", 0);
        p.start(program, {"--model", "qianwen", "--device", "all"});
        QVERIFY(p.waitForFinished(kWholeRunMs));
        QDir(m_env.binDir() + "/cuda12.2").removeRecursively();
        QDir(m_env.binDir() + "/vulkan").removeRecursively();
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == 1, err.constData());
        QVERIFY2(err.contains("zyntrabench: GPU result failed on Vulkan: no result arrived"), err.constData());
        QJsonObject gpu, cpu;
        for (const QJsonValue &v : QJsonDocument::fromJson(p.readAllStandardOutput()).object()["scores"].toArray())
            (v.toObject()["devicetype"].toInt() == 1 ? gpu : cpu) = v.toObject();
        QCOMPARE(gpu["platform"].toString(), QStringLiteral("Vulkan"));
        QCOMPARE(gpu["errno"].toInt(), 1);
        QCOMPARE(cpu["errno"].toInt(), 0);
        QVERIFY(cpu["score"].toInt() > 0);
    }

    // A CUDA folder whose runner the loader cannot start: a real runner that needs the
    // driver library this machine lacks, after a probe that lists an NVIDIA GPU. The console
    // names what is missing, and the GPU class goes on to Vulkan on lavapipe, which scores.
    void consoleRunnerCannotStart()
    {
        if (!QFileInfo(kZyntrabench).isExecutable() || !QFileInfo(kStage + "/bin/vulkan/tokenmill").isExecutable())
            QSKIP("zyntrabench or the Vulkan runner is not built");
        if (void *driver = dlopen("libcuda.so.1", RTLD_LAZY | RTLD_LOCAL)) {
            dlclose(driver);
            QSKIP("a CUDA driver is installed: the loader would find libcuda.so.1");
        }
        const QString cuda = m_env.binDir() + "/cuda13";
        QVERIFY(copyDir(kStage + "/bin/avx2", cuda));
        QProcess patch;
        patch.start("patchelf", {"--add-needed", "libcuda.so.1", cuda + "/tokenmill"});
        QVERIFY(patch.waitForFinished(60000));
        QCOMPARE(patch.exitCode(), 0);
        writeScript(cuda + "/cheetah", "echo 'driver|13000'; echo 'NVIDIA GeForce RTX 4090|25769803776|24000000000'; exit 1\n");
        QVERIFY(copyDir(kStage + "/bin/vulkan", m_env.binDir() + "/vulkan"));
        QProcess p;
        runConsoleOnLavapipe(p, "gpu");
        if (QTest::currentTestFailed())
            return;
        QDir(cuda).removeRecursively();
        QDir(m_env.binDir() + "/vulkan").removeRecursively();
        m_env.writeConfig(QByteArray());
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == 0, err.constData());
        QVERIFY2(err.contains("zyntrabench: GPU runner on CUDA13 could not start: CUDA driver library not found: "
                              "libcuda.so.1 ("),
                 err.constData());
        const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        const QJsonObject gpu = doc["scores"].toArray().first().toObject();
        QCOMPARE(gpu["platform"].toString(), QStringLiteral("Vulkan"));
        QCOMPARE(gpu["errno"].toInt(), 0);
        QVERIFY(gpu["score"].toInt() > 0);
        const QJsonArray failures = gpu["start_failures"].toArray();
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0].toObject()["platform"].toString(), QStringLiteral("CUDA13"));
        QVERIFY(failures[0].toObject()["reason"].toString().contains("libcuda.so.1: cannot open shared object file"));
    }

    void consoleInterrupt_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<int>("exitCode");  // -1: killed, no status of its own
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
        // No handler sees SIGKILL: the kernel ends the runner with its parent.
        QTest::newRow("SIGKILL") << int(SIGKILL) << -1;
    }

    void consoleInterrupt()
    {
        QFETCH(int, signo);
        QFETCH(int, exitCode);
        if (!QFileInfo(kZyntrabench).isExecutable())
            QSKIP("zyntrabench is not built");
        const ModelInfo m = m_catalog->modelInfo(LlmModel::OrionStar);
        if (m_catalog->availableMemory() < m.cpuMinimumMemory)
            QSKIP("not enough available memory for the model's minimum");
        // A model whose answer never ends keeps the runner busy until it is stopped.
        if (!QFileInfo::exists(m.localPath)) {
            QProcess mk;
            mk.start(kMkModel, {"--out", m.localPath, "--arch", "orion", "--cycle"});
            QVERIFY(mk.waitForFinished(120000));
            QCOMPARE(mk.exitCode(), 0);
        }
        m_env.writeConfig("");  // describes the model just made, so the check before the first runner takes it
        const QString program = m_env.programDir() + "/zyntrabench";
        if (!QFileInfo::exists(program))
            QVERIFY(QFile::copy(kZyntrabench, program));

        QProcess p;
        p.setWorkingDirectory(m_env.path("."));
        // The runner's log in that folder says when its model is loaded and the answer begins.
        const QString runnerLog = m_env.path("llama.log");
        QFile::remove(runnerLog);
        p.start(program, {"--model", "orionstar", "--device", "cpu"});
        QVERIFY(p.waitForStarted());
        // Every runner seen so far: QTRY_ checks its condition once more after the wait, and
        // on a loaded machine a runner seen by the wait may be gone (or not yet there) by then.
        QList<qint64> runners;
        const auto seeRunners = [&] {
            for (qint64 runner : childrenNamed(p.processId(), "tokenmill"))
                if (!runners.contains(runner))
                    runners << runner;
            return !runners.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(seeRunners(), 300000);
        const auto logSays = [&runnerLog](const char *text) {
            QFile f(runnerLog);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
        };
        QTRY_VERIFY_WITH_TIMEOUT(logSays("interactive mode on."), 300000);  // inside the generation
        seeRunners();
        ::kill(pid_t(p.processId()), signo);
        // Each runner leads its own group; none of them may be left. The answer never ends by
        // itself, so they are gone because the console ended them, however long that took.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (qint64 runner : runners)
                    if (!processGone(runner) || ::kill(-pid_t(runner), 0) == 0)
                        return false;
                return true;
            },
            60000));
        QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(60000));
        if (exitCode >= 0) {
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), exitCode);
            QVERIFY(p.readAllStandardError().contains("zyntrabench: stopped"));
        } else {
            QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        }
        QVERIFY(p.readAllStandardOutput().isEmpty());  // nothing scored
    }
};

QTEST_GUILESS_MAIN(TestFullRun)
#include "tst_fullrun.moc"
