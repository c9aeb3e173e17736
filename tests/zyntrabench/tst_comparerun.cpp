// zyntrabench compare and ab on the real runner: an installation of the staged runner
// builds, a short sealed question set and a tiny generated model. Two repetition runs of
// the same build minutes apart show no difference in any figure; a run while a busy loop
// holds every processor this test may use is slower in generation, and the gate says so.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <csignal>
#include <sched.h>
#include <sys/prctl.h>

#include "desktoptestenv.h"
#include "questionfile.h"

namespace {
const QString kStage = QStringLiteral(ZYNTRA_TEST_STAGE_DIR);
const QString kMkModel = QStringLiteral(ZYNTRA_TEST_MKMODEL);
const QString kZyntrabench = QStringLiteral(ZYNTRA_TEST_ZYNTRABENCH);

bool copyDir(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &fi : QDir(from).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + fi.fileName();
        if (fi.isSymLink() ? !QFile::link(fi.symLinkTarget().section('/', -1), target)
                           : !QFile::copy(fi.absoluteFilePath(), target))
            return false;
    }
    return true;
}

int allowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Verdict per "device figure" of a compare --output json.
QMap<QString, QString> verdicts(const QByteArray &json)
{
    QMap<QString, QString> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).object()["figures"].toArray())
        out.insert(v["device"].toString() + " " + v["figure"].toString(), v["verdict"].toString());
    return out;
}
} // namespace

class TestCompareRun : public QObject {
    Q_OBJECT
    TestEnv m_env;
    QString m_program;
    std::vector<std::unique_ptr<QProcess>> m_loops;

    struct Result {
        int exitCode = -1;
        QByteArray out, err;
    };
    Result run(const QStringList &args)
    {
        QProcess p;
        p.setWorkingDirectory(m_env.path("."));
        p.start(m_program, args);
        Result r;
        if (!p.waitForFinished(1800000))
            return r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // One competing busy loop per processor this test may run on; ended by their pids.
    void startLoad()
    {
        for (int i = 0; i < allowedProcessors(); ++i) {
            auto p = std::make_unique<QProcess>();
            // A test that is ended early (a time limit, a crash) must not leave them spinning.
            p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
            p->start("/bin/sh", {"-c", "while :; do :; done"});
            QVERIFY(p->waitForStarted(10000));
            m_loops.push_back(std::move(p));
        }
    }
    void stopLoad()
    {
        for (auto &p : m_loops) {
            p->kill();
            p->waitForFinished(10000);
        }
        m_loops.clear();
    }

private slots:
    void initTestCase()
    {
        if (!QFileInfo(kStage + "/bin/avx2/tokenmill").isExecutable() || !QFileInfo(kMkModel).isExecutable() ||
            !QFileInfo(kZyntrabench).isExecutable())
            QSKIP("the staged zyntrabench and tokenmill, or zyntra-mkmodel, are not built");
        // Every staged CPU runner: the catalogue picks the best one this processor runs.
        for (const char *cpu : {"avx2", "avx512"})
            if (QFileInfo::exists(kStage + "/bin/" + cpu))
                QVERIFY(copyDir(kStage + "/bin/" + cpu, m_env.binDir() + "/" + cpu));
        m_program = m_env.programDir() + "/zyntrabench";
        QVERIFY(QFile::copy(kZyntrabench, m_program));
        // Three short choice questions keep a pass to seconds.
        QVERIFY(writeSealedQuestions(m_env.programDir() + "/assets/questions.dat", questionSet(3, 3)));
        QDir().mkpath(m_env.programDir() + "/models");
        QProcess mk;
        mk.start(kMkModel, {"--out", m_env.programDir() + "/models/Qwen1_5-7B-Chat-q4_0.gguf", "--arch", "qwen2",
                            "--answer", "A", "--tokens", "12"});
        QVERIFY(mk.waitForFinished(120000));
        QCOMPARE(mk.exitCode(), 0);
        m_env.writeConfig(""); // describes the tiny model, so the check before the first runner takes it
    }

    void cleanup() { stopLoad(); }

    void sameBuildThenCompetingLoad()
    {
        const QStringList repeat{"--device", "cpu", "--repeat", "5", "--no-store", "--out"};
        for (const char *name : {"a.json", "b.json"})
            QCOMPARE(run(repeat + QStringList{m_env.path(name)}).exitCode, 0);
        startLoad();
        QCOMPARE(run(repeat + QStringList{m_env.path("loaded.json")}).exitCode, 0);
        stopLoad();

        const Result same = run({"compare", m_env.path("a.json"), m_env.path("b.json"), "--output", "json"});
        QCOMPARE(same.exitCode, 0);
        const QJsonObject doc = QJsonDocument::fromJson(same.out).object();
        const QJsonObject first = doc["figures"].toArray().at(0).toObject();
        QCOMPARE(first["ratio_interval"]["method"].toString(), QStringLiteral("percentile bootstrap of the ratio of medians"));
        QVERIFY(first["smallest_detectable"].toDouble() > 0);
        // Two runs minutes apart agree only on a machine that is itself steady; each says in
        // its noise block whether it was. A busy shared machine changes speed by more than
        // the passes of one run scatter, and then a difference is real, if not the build's.
        // On such a machine the loops this test adds are one load among others, and the
        // passes can scatter more than the slowdown they cause.
        QString busy;
        for (const char *side : {"a", "b"}) {
            const QJsonObject noise = doc[side]["noise"].toObject();
            const double cv = noise["loop_cv"].toDouble();
            const double load = std::max(noise["load_average"]["start"][0].toDouble(), noise["load_average"]["end"][0].toDouble());
            if (cv > 0.10 || load > allowedProcessors() / 2.0)
                busy += QStringLiteral(" %1: loop CV %2 %, load average %3 on %4 processors;")
                            .arg(side).arg(cv * 100, 0, 'f', 1).arg(load, 0, 'f', 1).arg(allowedProcessors());
        }

        const Result loaded = run({"compare", m_env.path("a.json"), m_env.path("loaded.json"), "--output", "json"});
        QCOMPARE(loaded.exitCode, 0);
        const QString slowdown = verdicts(loaded.out).value("CPU gen_tps");
        if (slowdown != "slower" && !busy.isEmpty())
            QSKIP(qPrintable("the machine was not idle, and its own noise hid the added load (" + slowdown + "):" + busy));
        QCOMPARE(slowdown, QStringLiteral("slower"));
        // The gate fails on it and names it; md and csv carry the same verdicts.
        const Result gate = run({"compare", m_env.path("a.json"), m_env.path("loaded.json"), "--fail-if-slower", "5"});
        QCOMPARE(gate.exitCode, 1);
        QVERIFY2(gate.err.contains("CPU generation: at least "), gate.err.constData());
        QVERIFY(gate.out.contains("| CPU | ") && gate.out.contains(" | generation | ") && gate.out.contains("| slower |"));
        QVERIFY(gate.out.contains("(machine noise: loop CV "));
        const Result csv = run({"compare", m_env.path("a.json"), m_env.path("loaded.json"), "--output", "csv"});
        QCOMPARE(csv.exitCode, 0);
        QCOMPARE(csv.out.count('\n'), 6);
        QVERIFY(csv.out.contains("\nCPU,") && csv.out.contains(",slower,"));

        if (!busy.isEmpty())
            QSKIP(qPrintable("the machine was not idle, so two runs need not agree:" + busy));
        const QMap<QString, QString> idle = verdicts(same.out);
        QCOMPARE(idle.size(), 5);
        for (auto it = idle.cbegin(); it != idle.cend(); ++it)
            QVERIFY2(it.value() == "no difference shown", qPrintable(it.key() + ": " + it.value()));
    }

    void badRuns_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("one run") << QStringList{"compare", "x.json"} << QByteArray("compare needs two runs, A and B");
        QTest::newRow("neither file nor id") << QStringList{"compare", "nothing-here", "latest"}
                                             << QByteArray("'nothing-here' is neither a file");
        QTest::newRow("not a document") << QStringList{"compare", "garbage.json", "garbage.json"}
                                        << QByteArray("is not a result document");
        QTest::newRow("no stored run") << QStringList{"compare", "latest", "latest"} << QByteArray("there is no stored run");
        QTest::newRow("bad gate") << QStringList{"compare", "a", "b", "--fail-if-slower", "x"}
                                  << QByteArray("invalid value 'x' for option '--fail-if-slower'");
        QTest::newRow("ab without sides") << QStringList{"ab", "--config-a", "."}
                                          << QByteArray("ab needs --config-a and --config-b");
    }

    void badRuns()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, err);
        QFile garbage(m_env.path("garbage.json"));
        QVERIFY(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
        garbage.write("{not json");
        garbage.close();
        const Result r = run(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(err), r.err.constData());
    }

    // Two passes a side of the same installation, interleaved from a random start.
    void abInterleaves()
    {
        const Result r = run({"ab", "--config-a", m_env.programDir(), "--config-b", m_env.programDir(), "--passes", "2",
                              "--output", "json", "--", "--device", "cpu"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY2(r.err.contains("Passes interleaved A B A B") || r.err.contains("Passes interleaved B A B A"),
                 r.err.constData());
        QVERIFY(r.err.contains("zyntrabench ab: pass 4 of 4 ("));
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QVERIFY(doc["protocol"].toString().startsWith("Passes interleaved"));
        const QJsonArray figures = doc["figures"].toArray();
        QCOMPARE(figures.size(), 5);
        for (const QJsonValue &f : figures) {
            QCOMPARE(f["n_a"].toInt(), 2);
            QCOMPARE(f["n_b"].toInt(), 2);
            QCOMPARE(f["ratio_interval"]["method"].toString(),
                     QStringLiteral("Welch t-interval of the ratio of geometric means"));
        }
    }
};

QTEST_GUILESS_MAIN(TestCompareRun)
#include "tst_comparerun.moc"
