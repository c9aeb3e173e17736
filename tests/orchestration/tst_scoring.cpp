/*
 * Feeds made-up runner records to the scoring code and checks the figures, the stored summary, the
 * reported document and the end-of-run decisions against numbers worked out by hand. Tests build
 * records with rec and a matching question set, then drive a BenchSession in a fixed order:
 * setRun, rebuildQuestionMaps, platform starts, attributions and records, and last computeScores
 * or onBenchThreadFinished. A RecordingHandoff takes the services' place and logs its calls, so
 * that their order can be compared. The scoring functions are also called on plain values with the
 * same data rows. The sessions share one plat object, whose GPU list is emptied before each test.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <memory>
#include <cstring>
#include <optional>

#include "orchestration/settings.h"
#include "orchestration/benchhandoff.h"
#include "orchestration/benchscore.h"
#include "orchestration/benchsession.h"
#include "orchestration/plat.h"
#include "testenv.h"

using Records = QList<ProgressRecord>;
// QTest data tables carry their cells as QVariant, so a column type of our own must be a declared
// metatype before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Records)
using Attribution = std::optional<DeviceAttribution>;
Q_DECLARE_METATYPE(Attribution)

namespace {

// One runner message for one question. The tokens per second that the score uses come from tokens
// over (totalMs - loadMs), while the document's "speed" uses predictMs, so a test that checks
// "speed" has to pass the last argument.
ProgressRecord rec(int plat, int qid, int qtype, bool correct, int tokens, int totalMs, double loadMs,
                   double deviation = 0, double cosine = 0, double predictMs = 0)
{
    ProgressRecord r;
    // Clears the whole record before the fields are set, so that those without a parameter are
    // zero and the answer text is empty rather than stack rubbish.
    std::memset(&r, 0, sizeof r);
    r.plat = plat;
    r.type = 1;
    r.qid = qid;
    r.qtype = qtype;
    r.correct = correct;
    r.n_tokens_total = tokens;
    r.t_total_ms = totalMs;
    r.t_load_ms = loadMs;
    r.overview_deviation = deviation;
    r.overview_cosine_similarity = cosine;
    r.t_predict_ms = predictMs;
    return r;
}

// Indexes start at 1 and must match the qid given to rec. The choice questions (qtype 0) come
// first and overview questions (qtype 1) follow: questionSet(10, 8) makes 1 to 8 choices and 9 and
// 10 overviews.
QList<QuestionResult> questionSet(int n, int choices)
{
    QList<QuestionResult> set;
    for (int i = 1; i <= n; ++i) {
        QuestionResult q;
        q.index = i;
        q.qtype = i <= choices ? 0 : 1;
        set << q;
    }
    return set;
}

// The services' side of the seam as a test sees it: which hand-offs happened, in order.
class RecordingHandoff : public BenchHandoff {
public:
    QStringList calls;
    QJsonObject document;
    // What startCollect answers; true tells the session that the collection is under way and that
    // the callback will follow.
    bool collectStarts = true;
    std::function<void()> collectDone;

    BenchSummary stored;
    // Logs the score with the call, so one comparison of the list checks both that a run was
    // stored and with which figure. The summary is kept because it can hold fewer devices than the
    // session's own.
    void storeHistory(const BenchSummary &s, const QJsonObject &) override
    {
        calls << QString("store %1").arg(s.score);
        stored = s;
    }
    // Keeps the callback instead of running it. The test decides when the collection ends and can
    // change the session in between.
    bool startCollect(std::function<void()> finished) override
    {
        calls << "collect";
        collectDone = std::move(finished);
        return collectStarts;
    }
    // Empty until a collection was started, so a document that carries "smi output" proves that
    // the tool's output was read after that start.
    QString nvidiaSmiOutput() const override { return collectDone ? "smi output" : QString(); }
    // The blanks around the names are deliberate: the expected values have none, which checks the
    // trimming.
    QStringList cpuNames() const override { return {"  Test CPU @ 3GHz  "}; }
    QStringList gpuNames() const override { return {" Adapter "}; }
    void reportResults(const QJsonObject &doc) override
    {
        calls << "report";
        document = doc;
    }
};

}  // namespace

class TestScoring : public QObject {
    Q_OBJECT
    TestEnv m_env;
    std::unique_ptr<plat> m_catalog; // built from the installation's settings in initTestCase

private slots:
    void initTestCase()
    {
        m_env.init();
        m_catalog = std::make_unique<plat>(m_env.settings());
        // Fixes the memory sizes so that results do not depend on the machine running the tests.
        // The 64-bit constant is needed because 32 << 30 does not fit an int.
        m_catalog->overrideMemory(Q_INT64_C(32) << 30, Q_INT64_C(16) << 30);
    }

    // QTest runs this before each test function and each data row. Without it the GPU that
    // equalScoresKeepCpu sets would leak into later tests through the shared catalogue.
    void init() { m_catalog->setGpus({}); }

    // The rows fit raw speed = 6400 * choice speed + 1600 * overview speed, and raw load =
    // 80000000 / average load in ms. "choice speed 50" has 200 tokens in 6000 - 2000 ms, so 50 t/s
    // and 320000; its load of 1000 ms gives 80000. "overview 36" has 200 tokens in 4000 ms, again
    // 50 t/s, times (1 - 0.2) for the deviation and 0.9 for the similarity, so 36 and 57600.
    void workedExamples_data()
    {
        QTest::addColumn<int>("nq");
        QTest::addColumn<int>("choices");
        QTest::addColumn<Records>("records");
        QTest::addColumn<double>("accuracy");
        QTest::addColumn<double>("choiceRaw");
        QTest::addColumn<double>("overviewRaw");
        QTest::addColumn<double>("rawSpeed");
        QTest::addColumn<double>("rawLoad");
        QTest::addColumn<int>("score");
        const int A = int(ComputePlat::AVX2);
        // Records without times still count for accuracy, but give neither a speed nor a load
        // part; the zero load must not end in a division by zero.
        QTest::newRow("accuracy 3 of 4")
            << 4 << 4
            << Records{rec(A, 1, 0, true, 0, 0, 0), rec(A, 2, 0, true, 0, 0, 0), rec(A, 3, 0, false, 0, 0, 0),
                       rec(A, 4, 0, true, 0, 0, 0)}
            << 0.75 << 0.0 << 0.0 << 0.0 << 0.0 << 0;
        // choice_sum_t_load_ms truncates at each step: 1000 + 1000, not 2000.8.
        QTest::newRow("choice speed 50")
            << 2 << 2 << Records{rec(A, 1, 0, true, 100, 3000, 1000.4), rec(A, 2, 0, true, 100, 3000, 1000.4)}
            << 1.0 << 50.0 << 0.0 << 320000.0 << 80000000.0 / 1000 << 320000 + 80000;
        QTest::newRow("overview 36")
            << 1 << 0 << Records{rec(A, 1, 1, false, 200, 5000, 1000, 0.2, 0.9)}
            << 0.0 << 0.0 << 36.0 << 57600.0 << 80000.0 << 57600 + 80000;
        Records full;
        for (int i = 1; i <= 8; ++i)
            full << rec(A, i, 0, true, 100, 4000, 2000);
        // Both kinds together: 50 * 6400 + 36 * 1600 = 377600 for speed and 80000000 / 2000 =
        // 40000 for load. The two overview records are marked not correct and accuracy is still
        // 1.0, as it covers choice questions only.
        full << rec(A, 9, 1, false, 200, 6000, 2000, 0.2, 0.9) << rec(A, 10, 1, false, 200, 6000, 2000, 0.2, 0.9);
        QTest::newRow("score 417600") << 10 << 8 << full << 1.0 << 50.0 << 36.0 << 377600.0 << 40000.0 << 417600;
        // With no record at all the averages have nothing to divide by and must come out as 0, not
        // as NaN.
        QTest::newRow("no message arrived") << 3 << 2 << Records{} << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0;
    }

    void workedExamples()
    {
        QFETCH(int, nq);
        QFETCH(int, choices);
        QFETCH(Records, records);
        QFETCH(double, accuracy);
        QFETCH(double, choiceRaw);
        QFETCH(double, overviewRaw);
        QFETCH(double, rawSpeed);
        QFETCH(double, rawLoad);
        QFETCH(int, score);
        BenchSession s(*m_catalog, m_env.settings());
        s.setRun(LlmModel::QianWen, {DeviceType::CPU});
        // Must come before the records, which are filed under the question with their qid.
        s.rebuildQuestionMaps(questionSet(nq, choices));
        for (const ProgressRecord &r : records)
            s.notifyScore(r);
        s.computeScores();
        const DeviceResult &d = s.deviceResults()[DeviceType::CPU];
        QCOMPARE(d.accuracy, accuracy);
        QCOMPARE(d.choice_raw_speed_score, choiceRaw);
        QCOMPARE(d.overview_raw_speed_score, overviewRaw);
        QCOMPARE(d.raw_speed_score, rawSpeed);
        QCOMPARE(d.raw_load_score, rawLoad);
        QCOMPARE(d.score, score);
        QCOMPARE(s.summary().score, score);
        // Only records with a load time count as valid questions. Looking at the first record is
        // enough because the load times within a row are either all zero or all above zero.
        QCOMPARE(d.n_valid_questions, int(records.size() > 0 && records[0].t_load_ms > 0 ? records.size() : 0));
        if (QByteArray(QTest::currentDataTag()) == "choice speed 50") {
            QCOMPARE(d.choice_sum_t_load_ms, 2000);
            QCOMPARE(d.choice_sum_t_total_ms, 6000);
        }
        if (QByteArray(QTest::currentDataTag()) == "score 417600") {
            QCOMPARE(d.avg_t_load_ms, 2000.0);
            // The score of a single overview question is kept in the question's own result as well
            // as in the device's average.
            QCOMPARE(s.questionResults()[DeviceType::CPU][9].overview_raw_score, 36.0);
        }
    }

    // The same examples on the functions alone: no session, window, database or catalogue.
    void workedExamplesOnValues_data() { workedExamples_data(); }
    void workedExamplesOnValues()
    {
        QFETCH(int, nq);
        QFETCH(int, choices);
        QFETCH(Records, records);
        QFETCH(double, accuracy);
        QFETCH(double, choiceRaw);
        QFETCH(double, overviewRaw);
        QFETCH(double, rawSpeed);
        QFETCH(double, rawLoad);
        QFETCH(int, score);
        QMap<int, QuestionResult> questions;
        for (const QuestionResult &q : questionSet(nq, choices))
            questions.insert(q.index, q);
        // withRecord returns a changed copy of the question, which is put back under the same qid.
        // This is the step that notifyScore stands for in the session test.
        for (const ProgressRecord &r : records)
            questions[r.qid] = withRecord(questions.value(r.qid), r, DeviceType::CPU);
        // The overview scores are filled in before scoreDevice gets the map. Choice questions are
        // left out, since their speed is worked out from the device's sums.
        for (QuestionResult &q : questions)
            if (q.qtype != 0)
                q.overview_raw_score = overviewRawScore(q);
        const DeviceResult d = scoreDevice(DeviceResult(), DeviceType::CPU, LlmModel::QianWen, questions, {});
        QCOMPARE(d.accuracy, accuracy);
        QCOMPARE(d.choice_raw_speed_score, choiceRaw);
        QCOMPARE(d.overview_raw_speed_score, overviewRaw);
        QCOMPARE(d.raw_speed_score, rawSpeed);
        QCOMPARE(d.raw_load_score, rawLoad);
        QCOMPARE(d.score, score);
        const BenchSummary s =
            summarise(BenchSummary(), LlmModel::QianWen, {DeviceType::CPU}, {{DeviceType::CPU, d}}, "v1", {});
        QCOMPARE(s.score, score);
        QCOMPARE(s.bestDeviceType, DeviceType::CPU);
    }

    // Checks the choice of the best device and the source of the GPU's name. The device list names
    // the GPU first in both calls, so the CPU's win on equal scores cannot come from the order of
    // that list.
    void summaryOnValues()
    {
        MachineFacts machine;
        machine.cpuNames = {"  Test CPU  "};
        machine.gpuNames = {" Adapter "};
        machine.totalMemory = 32;
        DeviceResult cpu, gpu;
        cpu.score = 500;
        gpu.score = 900;
        BenchSummary s = summarise(BenchSummary(), LlmModel::OrionStar, {DeviceType::GPU, DeviceType::CPU},
                                   {{DeviceType::CPU, cpu}, {DeviceType::GPU, gpu}}, "v2", machine);
        QCOMPARE(s.score, 900);
        QCOMPARE(s.bestDeviceType, DeviceType::GPU);
        QCOMPARE(s.cpuName, QStringLiteral("Test CPU"));
        QCOMPARE(s.gpuName, QStringLiteral("Adapter")); // no checked GPU: the adapter's name
        QCOMPARE(s.totalMemory, qint64(32));
        // A checked GPU now takes precedence over the adapter names, and its trimmed name and its
        // memory go into the summary.
        machine.gpus = {GpuInfo{ComputePlat::OpenCL, " Radeon ", 8, 4}};
        gpu.score = 500; // equal: the CPU, first in order, keeps it
        s = summarise(BenchSummary(), LlmModel::OrionStar, {DeviceType::GPU, DeviceType::CPU},
                      {{DeviceType::CPU, cpu}, {DeviceType::GPU, gpu}}, "v2", machine);
        QCOMPARE(s.bestDeviceType, DeviceType::CPU);
        QCOMPARE(s.gpuName, QStringLiteral("Radeon"));
        QCOMPARE(s.gpuMemory, qint64(8));
    }

    void equalScoresKeepCpu()
    {
        BenchSession s(*m_catalog, m_env.settings());
        s.setRun(LlmModel::OrionStar, {DeviceType::GPU, DeviceType::CPU});
        s.rebuildQuestionMaps(questionSet(1, 1));
        // 80000000 / 16000 ms of load gives 5000 on both devices.
        s.notifyAttribution({int(ComputePlat::OpenCL), "OpenCL", "Radeon", 25, 25});
        // 20000 - 16000 ms leaves 4000 ms for 10 tokens, but the answer is wrong, so no speed is
        // credited and the score is the load part alone. This makes the two devices exactly equal.
        s.notifyScore(rec(int(ComputePlat::OpenCL), 1, 0, false, 10, 20000, 16000));
        s.notifyScore(rec(int(ComputePlat::AVX2), 1, 0, false, 10, 20000, 16000));
        // computeScores takes the GPU's name and memory from the catalogue, so the list has to be
        // set before that call; the records themselves do not need it.
        m_catalog->setGpus({GpuInfo{ComputePlat::OpenCL, " Radeon ", 8 << 20, 4 << 20}});
        s.computeScores();
        QCOMPARE(s.deviceResults()[DeviceType::GPU].score, 5000);
        QCOMPARE(s.deviceResults()[DeviceType::CPU].score, 5000);
        QCOMPARE(s.summary().bestDeviceType, DeviceType::CPU);
        QCOMPARE(s.summary().score, 5000);
        QCOMPARE(s.summary().gpuName, QStringLiteral("Radeon"));
        // The device result keeps the name as the catalogue has it, blanks included; only the
        // summary's name is trimmed.
        QCOMPARE(s.deviceResults()[DeviceType::GPU].devicename, QStringLiteral(" Radeon "));
        QCOMPARE(s.deviceResults()[DeviceType::GPU].totalmem, qint64(8 << 20));
        QCOMPARE(s.deviceResults()[DeviceType::CPU].totalmem, Q_INT64_C(32) << 30);
    }

    void answerText_data()
    {
        QTest::addColumn<QByteArray>("raw");  // bytes placed at the start of the block
        QTest::addColumn<QString>("answer");
        // The length is given because the constructor would otherwise stop at the zero byte, and
        // "junk" would never reach the code under test.
        QTest::newRow("up to the zero") << QByteArray("B. yes\0junk", 11) << "B. yes";
        QTest::newRow("cut sequence dropped") << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8") << QString::fromUtf8("你好");
        // 2998 letters and the 2 bytes of an unfinished character make 3000 bytes. The unfinished
        // character must vanish, not turn into a replacement sign.
        QTest::newRow("full block, no zero") << QByteArray(2998, 'a') + "\xe4\xb8" << QString(2998, 'a');
    }

    void answerText()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, answer);
        BenchSession s(*m_catalog, m_env.settings());
        s.setRun(LlmModel::QianWen, {DeviceType::CPU});
        s.rebuildQuestionMaps(questionSet(1, 1));
        ProgressRecord r = rec(int(ComputePlat::AVX512), 1, 0, true, 1, 1, 1);
        std::memset(r.bot_answer, 0, sizeof r.bot_answer);
        // Copies the bytes as they are, without adding a terminator; a row must therefore not be
        // longer than the answer block.
        std::memcpy(r.bot_answer, raw.constData(), size_t(raw.size()));
        s.notifyScore(r);
        QCOMPARE(s.questionResults()[DeviceType::CPU][1].bot_answer, answer);
    }

    void resultDocument()
    {
        RecordingHandoff h;
        // The same run in a session of the given settings.
        const auto documentOf = [this, &h](const Settings &settings) {
            BenchSession s(*m_catalog, settings);
            s.setHandoff(&h);
            s.setRun(LlmModel::QianWen, {DeviceType::GPU, DeviceType::CPU});
            s.rebuildQuestionMaps(questionSet(2, 1));
            // Only the CPU platform is started although the run asks for both devices, so that the
            // GPU entry shows how a platform that never ran is reported.
            s.onPlatStarted(DeviceType::CPU, ComputePlat::AVX2);
            // 3 ms of load: 80000000 / 3 = 26666666.67, written "2.66667e+07".
            s.notifyScore(rec(int(ComputePlat::AVX2), 1, 0, true, 30, 1003, 3, 0, 0, 500));
            // Has to precede buildResultDocument, which writes out the figures computed here.
            s.computeScores();
            QJsonObject doc;
            s.buildResultDocument(doc);
            return doc;
        };
        const QJsonObject doc = documentOf(m_env.settings());

        QCOMPARE(doc["model"].toInt(), 1);
        const QJsonArray scores = doc["scores"].toArray();
        QCOMPARE(scores.size(), 2);
        // The CPU entry comes first although the run listed the GPU first.
        const QJsonObject cpu = scores[0].toObject();
        const QJsonObject gpu = scores[1].toObject();
        QCOMPARE(cpu["devicetype"].toInt(), 0);
        QCOMPARE(cpu["errno"].toInt(), 0);
        QCOMPARE(gpu["errno"].toInt(), 1);  // its platform never started
        QCOMPARE(cpu["platform"].toString(), QStringLiteral("AVX2"));
        QCOMPARE(cpu["devicename"].toString(), QStringLiteral("Test CPU @ 3GHz"));
        QCOMPARE(cpu["totalmem"].toString(), QString::number(Q_INT64_C(32) << 30));
        // Most figures are written as text with six significant digits, while "accuracy" and
        // "speed" stay JSON numbers. A reader of the document depends on this difference.
        QCOMPARE(cpu["raw_load_score"].toString(), QStringLiteral("2.66667e+07"));
        QCOMPARE(cpu["avg_t_load_ms"].toString(), QStringLiteral("3"));
        // 30 tokens in 1003 - 3 = 1000 ms give 30 t/s.
        QCOMPARE(cpu["choice_raw_speed_score"].toString(), QStringLiteral("30"));
        QCOMPARE(cpu["overview_raw_speed_score"].toString(), QStringLiteral("0"));
        // This rate uses the prediction time alone: 30 tokens in 500 ms are 60 t/s, twice the
        // figure that the score is built on.
        QCOMPARE(cpu["speed"].toInt(), 60);
        QVERIFY(cpu["accuracy"].isDouble());
        QVERIFY(!cpu.contains("sum_n_eval") && !cpu.contains("sum_t_sample_ms"));
        QVERIFY(!cpu.contains("questions-stylish"));
        QCOMPARE(doc["nvidia_smi"].toString(), QString());

        // "questions" is a string that itself holds JSON, so it is parsed a second time. The
        // second question got no record and is still listed, as not correct and with errno 1.
        const QJsonArray questions = QJsonDocument::fromJson(cpu["questions"].toString().toUtf8()).array();
        QCOMPARE(questions.size(), 2);
        QCOMPARE(questions[0].toObject()["correct"].toString(), QString::fromUtf8("是"));
        QCOMPARE(questions[0].toObject()["errno"].toInt(), 0);
        QCOMPARE(questions[1].toObject()["correct"].toString(), QString::fromUtf8("否"));
        QCOMPARE(questions[1].toObject()["errno"].toInt(), 1);

        Settings debug = m_env.settings();
        debug.debugMode = true;
        const QJsonObject debugDoc = documentOf(debug);
        const QJsonObject debugCpu = debugDoc["scores"].toArray()[0].toObject();
        // Debug mode adds the questions as a real array beside the string form, with the same
        // content.
        QCOMPARE(debugCpu["questions-stylish"].toArray(), questions);
        QVERIFY(debugCpu.contains("questions"));
    }

    // The NVIDIA tool can take seconds; a new run started meanwhile must not be
    // reported in place of the failed one.
    void reportAfterCollectionIsOfTheFailedRun()
    {
        BenchSession s(*m_catalog, m_env.settings());
        RecordingHandoff h;
        s.setHandoff(&h);
        s.setRun(LlmModel::QianWen, {DeviceType::GPU});
        s.rebuildQuestionMaps(questionSet(1, 1));
        s.onPlatStarted(DeviceType::GPU, ComputePlat::CUDA11_7);
        s.notifyScore(rec(int(ComputePlat::CUDA11_7), 1, 0, false, 0, 0, 0));  // answered, scored 0
        // Must be registered before the call that logs it. QTest also fails the test if the
        // message does not come, so this checks that the failure was noticed.
        QTest::ignoreMessage(QtDebugMsg, "platform error!");
        s.onBenchThreadFinished();
        // The report has to wait: it needs the tool's output, which is there only once the
        // callback has run. Nothing is stored, as the run scored 0.
        QCOMPARE(h.calls, QStringList{"collect"});

        // Replaces the session's run while the callback is still pending. A report built from the
        // session's current state would now show the other model and a CPU entry.
        s.setRun(LlmModel::OrionStar, {DeviceType::CPU});
        s.rebuildQuestionMaps(questionSet(2, 2));
        h.collectDone();
        QCOMPARE(h.calls, (QStringList{"collect", "report"}));
        const QJsonArray scores = h.document["scores"].toArray();
        QCOMPARE(scores.size(), 1);
        QCOMPARE(scores[0].toObject()["devicetype"].toInt(), 1);
        QCOMPARE(scores[0].toObject()["platform"].toString(), QStringLiteral("CUDA11.7"));
        // 1 is QianWen, the model of the failed run, although the session has moved on to
        // OrionStar.
        QCOMPARE(h.document["model"].toInt(), 1);
        QCOMPARE(h.document["nvidia_smi"].toString(), QStringLiteral("smi output"));
    }

    // A GPU platform's figures count as a GPU score only when the runner put its layers on
    // a GPU; otherwise the GPU result fails with its reason and stays out of the history.
    void gpuAttribution_data()
    {
        QTest::addColumn<int>("gpuPlat");
        QTest::addColumn<Attribution>("attribution");
        QTest::addColumn<bool>("gpuScored");
        const int vk = int(ComputePlat::Vulkan), cl = int(ComputePlat::OpenCL);
        QTest::newRow("Vulkan, every layer on the GPU") << vk << Attribution({vk, "Vulkan", "Radeon", 25, 25}) << true;
        // 40 of 41 layers are enough: a part left on the CPU does not fail the result, whereas 0
        // layers do, even with a GPU back end.
        QTest::newRow("OpenCL, most layers on the GPU") << cl << Attribution({cl, "OpenCL", "Arc", 40, 41}) << true;
        QTest::newRow("OpenCL fell back to the CPU") << cl << Attribution({cl, "CPU", "Test CPU", 0, 25}) << false;
        QTest::newRow("GPU back end, no layer taken") << vk << Attribution({vk, "Vulkan", "Radeon", 0, 25}) << false;
        QTest::newRow("no attribution") << cl << Attribution() << false;
        // An attribution counts only for the platform it names, so one left by another platform
        // cannot vouch for this one.
        QTest::newRow("another platform's attribution") << cl << Attribution({vk, "Vulkan", "Radeon", 25, 25}) << false;
    }

    void gpuAttribution()
    {
        QFETCH(int, gpuPlat);
        QFETCH(Attribution, attribution);
        QFETCH(bool, gpuScored);
        BenchSession s(*m_catalog, m_env.settings());
        RecordingHandoff h;
        s.setHandoff(&h);
        s.setRun(LlmModel::QianWen, {DeviceType::GPU, DeviceType::CPU});
        s.rebuildQuestionMaps(questionSet(1, 1));
        s.onPlatStarted(DeviceType::GPU, ComputePlat(gpuPlat));
        if (attribution)
            s.notifyAttribution(*attribution);
        // 300 tokens in 1500 ms are 200 t/s, so 1280000 + 160000 = 1440000 points. The CPU record
        // below gives 20 t/s and 128000 + 160000 = 288000. The GPU thus wins whenever it is
        // scored, and the best device shows whether it was.
        s.notifyScore(rec(gpuPlat, 1, 0, true, 300, 2000, 500, 0, 0, 1000));
        s.onPlatStarted(DeviceType::CPU, ComputePlat::AVX2);
        s.notifyAttribution({int(ComputePlat::AVX2), "CPU", "Test CPU", 0, 25});
        s.notifyScore(rec(int(ComputePlat::AVX2), 1, 0, true, 30, 2000, 500, 0, 0, 1000));
        s.onBenchThreadFinished();

        const DeviceResult gpu = s.summary().deviceResults.value(DeviceType::GPU);
        const DeviceResult cpu = s.summary().deviceResults.value(DeviceType::CPU);
        QCOMPARE(gpu.score > 0, gpuScored);
        QCOMPARE(gpu.failReason.isEmpty(), gpuScored);
        QVERIFY(cpu.score > 0);  // the CPU result of the same run is unaffected
        QVERIFY(cpu.failReason.isEmpty());
        QCOMPARE(s.summary().bestDeviceType, gpuScored ? DeviceType::GPU : DeviceType::CPU);

        QCOMPARE(h.calls.first(), QString("store %1").arg(std::max(gpu.score, cpu.score)));
        // The stored summary loses a failed GPU from both the results and the list of types, while
        // the session's own summary and the reported document keep it with its reason.
        QCOMPARE(h.stored.deviceResults.contains(DeviceType::GPU), gpuScored);
        QCOMPARE(h.stored.deviceTypes.contains(DeviceType::GPU), gpuScored);
        QVERIFY(h.stored.deviceResults.contains(DeviceType::CPU));

        const QJsonArray scores = h.document["scores"].toArray();
        const QJsonObject gpuDoc = scores[1].toObject();
        QCOMPARE(gpuDoc["devicetype"].toInt(), 1);
        // 0 is a scored device, 1 a platform that never started and 2 a result refused for the
        // reason given beside it.
        QCOMPARE(gpuDoc["errno"].toInt(), gpuScored ? 0 : 2);
        QCOMPARE(gpuDoc["reason"].toString(), gpuScored ? QString() : QStringLiteral("gpu_not_used"));
        QCOMPARE(gpuDoc["score"].toInt(), gpu.score);
        QCOMPARE(gpuDoc["speed"].toInt(), gpuScored ? 300 : 0);
        // The back end is reported even when the GPU result failed, for example "CPU" after a
        // fallback. It is left out only when there is no attribution for this platform.
        if (attribution && attribution->plat == gpuPlat)
            QCOMPARE(gpuDoc["backend"].toString(), QString::fromStdString(attribution->backend));
        else
            QVERIFY(!gpuDoc.contains("backend"));
        QCOMPARE(scores[0].toObject()["backend"].toString(), QStringLiteral("CPU"));
    }

    void endOfRun_data()
    {
        QTest::addColumn<int>("record");   // 0 none arrived, 1 one that scores 0, 2 one that scores
        QTest::addColumn<int>("gpuPlat");  // -1: CPU only
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("scored run stored and reported") << 2 << -1 << false << QStringList{"store 5000", "report"};
        QTest::newRow("nothing scored: reported only") << 1 << -1 << false << QStringList{"report"};
        QTest::newRow("no record arrived: failed, nothing") << 0 << -1 << false << QStringList{};
        // Only a failed CUDA platform starts the collection, and the report follows it. Without
        // any record the run ends before that, as the row after this one shows.
        QTest::newRow("CUDA failed: report after collection") << 1 << int(ComputePlat::CUDA12_2) << false
                                                            << QStringList{"collect", "report"};
        QTest::newRow("CUDA without any record: nothing") << 0 << int(ComputePlat::CUDA12_2) << false
                                                          << QStringList{};
        QTest::newRow("OpenCL failed: no collection") << 1 << int(ComputePlat::OpenCL) << false
                                                      << QStringList{"report"};
        QTest::newRow("stopped: nothing") << 2 << -1 << true << QStringList{};
    }

    void endOfRun()
    {
        QFETCH(int, record);
        QFETCH(int, gpuPlat);
        QFETCH(bool, stopped);
        QFETCH(QStringList, calls);
        BenchSession s(*m_catalog, m_env.settings());
        RecordingHandoff h;
        s.setHandoff(&h);
        const QList<DeviceType> types = gpuPlat >= 0 ? QList<DeviceType>{DeviceType::GPU, DeviceType::CPU}
                                                     : QList<DeviceType>{DeviceType::CPU};
        s.setRun(LlmModel::QianWen, types);
        s.rebuildQuestionMaps(questionSet(1, 1));
        if (gpuPlat >= 0)
            s.onPlatStarted(DeviceType::GPU, ComputePlat(gpuPlat));
        s.onPlatStarted(DeviceType::CPU, ComputePlat::AVX2);
        if (record == 2)
            s.notifyScore(rec(int(ComputePlat::AVX2), 1, 0, false, 10, 20000, 16000));
        else if (record == 1)
            s.notifyScore(rec(gpuPlat >= 0 ? gpuPlat : int(ComputePlat::AVX2), 1, 0, false, 0, 0, 0));
        if (stopped)
            s.requestStopBench();
        // Set up after the stop request, so the one cancelled signal counted below must come from
        // onBenchThreadFinished and not from the request itself.
        QSignalSpy finished(&s, &BenchSession::sig_benchmarkFinished);
        QSignalSpy cancelled(&s, &BenchSession::sig_benchmarkCancelled);
        if (record == 1)
            QTest::ignoreMessage(QtDebugMsg, "platform error!");
        if (record == 0)
            QTest::ignoreMessage(QtDebugMsg,
                                 "[bench] no runner record arrived: the run failed and is neither stored nor reported");
        s.onBenchThreadFinished();
        // Ends the collection if one was started; without this call the report would never appear
        // in the list.
        if (h.collectDone)
            h.collectDone();
        QCOMPARE(h.calls, calls);
        // A run that failed without any record still counts as finished. Only a stopped run emits
        // the cancelled signal, and then it emits that one alone.
        QCOMPARE(finished.size(), stopped ? 0 : 1);
        QCOMPARE(cancelled.size(), stopped ? 1 : 0);
        QCOMPARE(s.receivedAnyRecord(), record != 0);
        // A stopped run keeps 0 although its record would have given 80000000 / 16000 = 5000.
        QCOMPARE(s.summary().score, record == 2 && !stopped ? 5000 : 0);
        if (h.calls.contains("collect"))
            QCOMPARE(h.document["nvidia_smi"].toString(), QStringLiteral("smi output"));
    }
};

// Runs with a QCoreApplication only, so no display is needed. The moc file is included because the
// class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestScoring)
#include "tst_scoring.moc"
