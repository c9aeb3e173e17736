// The history page on a real SQLite file, offscreen: runs stored through runner
// records show newest first, two compare with the hand-computed differences, a
// delete removes only the chosen run, the charts' empty and one-run states, lazy
// loading of many runs, and the CSV and PNG exports.
#include <QChart>
#include <QChartView>
#include <QJsonArray>
#include <QLabel>
#include <QLineSeries>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QBarSeries>
#include <QBarSet>
#include <QTableWidget>
#include <QValueAxis>
#include <QTest>
#include <QTranslator>
#include <cstring>
#include <memory>

#include "desktoptestenv.h"
#include "orchestration/benchhandoff.h"
#include "orchestration/benchsession.h"
#include "orchestration/plat.h"
#include "services/databasehandler.h"
#include "services/historylistmodel.h"
#include "services/historystore.h"
#include "shell/historycharts.h"
#include "shell/historypage.h"

namespace {

// The desktop's store of a finished run, without the reporter.
class StoringHandoff : public BenchHandoff {
public:
    // Keeps a reference, so the database must outlive this object. The test that uses it declares
    // both it and the session as locals, and m_db lives until cleanup().
    explicit StoringHandoff(DatabaseHandler &database) : m_database(database) {}
    void storeHistory(const BenchSummary &s, const QJsonObject &document) override
    {
        // The same function the other tests call directly, so a run driven through a session and a
        // run built by hand enter the database by one path.
        storeFinishedRun(m_database, s, document);
    }
    // The callback is dropped without being called, so nothing may wait for it.
    bool startCollect(std::function<void()>) override { return false; }
    QString nvidiaSmiOutput() const override { return {}; }
    QStringList cpuNames() const override { return {QStringLiteral("Test CPU")}; }
    QStringList gpuNames() const override { return {}; }
    void reportResults(const QJsonObject &) override {}

private:
    DatabaseHandler &m_database;
};

// Replaces the page's question with a preset reply, so a delete runs straight through without
// anybody to press a button. The inherited constructor takes the same store as the real page.
class AnsweringPage : public HistoryPage {
public:
    using HistoryPage::HistoryPage;
    bool answer = true;
    // Counts the questions put to the user. Tests compare it after each delete to prove that the
    // page asked exactly once.
    int asked = 0;

protected:
    bool confirmDelete() override
    {
        ++asked;
        return answer;
    }
};

// The rates the page shows follow from these sums: tokens divided by milliseconds, times 1000. For
// example 1200 tokens in 100000 ms give 12 t/s, and 4000 prompt tokens in 20000 ms give 200 t/s.
DeviceResult cpuResult(int score, int nEval, int tEvalMs, int nPEval, int tPEvalMs)
{
    DeviceResult r;
    r.started = true;
    r.devicetype = int(DeviceType::CPU);
    r.platform = int(ComputePlat::AVX2);
    r.score = score;
    r.sum_n_eval = nEval;
    r.sum_t_eval_ms = tEvalMs;
    r.sum_n_p_eval = nPEval;
    r.sum_t_p_eval_ms = tPEvalMs;
    return r;
}

// Times are seconds since the epoch in UTC. The start is set 600 s before the end, and the run's
// score is simply the score of its one device.
BenchSummary summaryOf(const DeviceResult &cpu, qint64 ended)
{
    BenchSummary s;
    s.score = cpu.score;
    s.model = LlmModel::QianWen;
    s.endtime = ended;
    s.starttime = ended - 600;
    s.deviceTypes = {DeviceType::CPU};
    s.deviceResults.insert(DeviceType::CPU, cpu);
    return s;
}

// Holds phases but no "repetitions" entry, so a run stored with it counts as a single pass and its
// comparison cannot reach a verdict. Device type 0 has to match the CPU result in the summary for
// the phases to be found again.
QJsonObject phasesDocument(double ttft, double load)
{
    const QJsonObject phases{{"ttft_ms", ttft}, {"load_ms", load}};
    return QJsonObject{{"scores", QJsonArray{QJsonObject{{"devicetype", 0}, {"phases", phases}}}}};
}

// A run of five repetitions around the given medians; noiseCv > 0 adds the machine's noise
// as the desktop stores it.
QJsonObject repetitionDocument(double score, double gen, double prompt, double ttft, const QList<double> &load,
                               double noiseCv = 0)
{
    // Spreads five passes by 1 % either side of the centre, out of order: 1000 gives 990, 1000,
    // 1010, 995, 1005, with the median 1000. Two centres 5 % apart still do not overlap: 180 spans
    // 178.2 to 181.8 and 171 spans 169.3 to 172.7.
    const auto values = [](double centre) {
        return QJsonObject{{"values", QJsonArray{centre * 0.99, centre, centre * 1.01, centre * 0.995, centre * 1.005}}};
    };
    // Load times are passed in whole rather than spread around a centre, because the test needs
    // two ranges that overlap.
    QJsonArray loads;
    for (double v : load)
        loads.append(v);
    const QJsonObject device{{"devicetype", 0},      {"score", values(score)},    {"gen_tps", values(gen)},
                             {"prompt_tps", values(prompt)}, {"ttft_ms", values(ttft)},
                             {"load_ms", QJsonObject{{"values", loads}}}};
    // The load phase is 900 ms whatever the list of loads says. Two such runs therefore show a
    // change of 0.0 %, although the medians of their passes, 920 and 930 ms, differ; the passes
    // serve the verdict.
    QJsonObject document{{"scores", QJsonArray{QJsonObject{{"devicetype", 0}, {"phases", QJsonObject{{"ttft_ms", ttft}, {"load_ms", 900.0}}}}}},
                         {"repetitions", QJsonObject{{"count", 5}, {"devices", QJsonArray{device}}}}};
    // Without noise the key is left out altogether rather than written as zero, which gives the
    // case of a run whose machine was not measured.
    if (noiseCv > 0)
        document.insert("metadata", QJsonObject{{"noise", QJsonObject{{"loop_cv", noiseCv}}}});
    return document;
}

// A cell without an item reads as empty text, so a wrong row or column fails the comparison
// instead of dereferencing null.
QString cell(QTableWidget *t, int row, int column)
{
    return t->item(row, column) ? t->item(row, column)->text() : QString();
}

// Finds a row by its exact text in the first column, so the tests do not depend on the order of
// the rows. Gives -1 when there is none; passed on to cell(), that reads as empty text.
int rowOf(QTableWidget *t, const QString &name)
{
    for (int r = 0; r < t->rowCount(); ++r)
        if (cell(t, r, 0) == name)
            return r;
    return -1;
}

} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the test of the
// same name. The members are rebuilt around every test and every data row, so no run stored by one
// is seen by the next.
class TestHistoryPage : public QObject {
    Q_OBJECT

private slots:
    // Order matters: the environment supplies the settings the database opens with, and the store
    // works on the open database. A failed check here makes Qt Test skip the test itself.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_env->init();
        m_db = std::make_unique<DatabaseHandler>();
        m_db->open(m_env->settings());
        QVERIFY(m_db->isOpen());
        m_store = std::make_unique<HistoryStore>(*m_db);
    }
    void cleanup()
    {
        // Taken down in the reverse order of init(), so that nothing outlives what it refers to.
        m_store.reset();
        m_db.reset();
        m_env.reset();
    }

    void runsFromRecordsShowNewestFirst()
    {
        plat catalog(m_env->settings());
        BenchSession session(catalog, m_env->settings());
        StoringHandoff handoff(*m_db);
        session.setHandoff(&handoff);
        QList<QuestionResult> questions;
        // The indexes 0 and 1 are the question ids the progress records below refer to.
        for (int i = 0; i < 2; ++i) {
            QuestionResult q;
            q.index = i;
            q.qtype = 0;
            questions << q;
        }
        QList<int> scores;
        for (int run = 0; run < 3; ++run) {
            // The calls follow the course of a real run: set up, map the questions, start the
            // thread and the platform, feed the records, then end both in reverse order. The same
            // session is reused, so setRun() must also clear what the run before left behind.
            session.setRun(LlmModel::QianWen, {DeviceType::CPU});
            session.rebuildQuestionMaps(questions);
            session.onBenchThreadStarted();
            session.onPlatStarted(DeviceType::CPU, ComputePlat::AVX2);
            for (int qid = 0; qid < 2; ++qid) {
                ProgressRecord r;
                // Zeroes the whole record first, so that fields not set below hold no stray bytes.
                std::memset(&r, 0, sizeof r);
                r.plat = int(ComputePlat::AVX2);
                r.type = kProgressRecordTypeQuestion;
                r.qid = qid;
                r.correct = true;
                r.n_tokens_total = 100;
                r.t_load_ms = 1000;
                // Total times of 3000, 3500 and 4000 ms give three different scores, which is what
                // lets the rows be told apart later.
                r.t_total_ms = 3000 + 500 * run; // each run slower than the one before
                r.t_predict_ms = 1500;
                // Two questions of 30 tokens in 1000 ms make 60 tokens in 2000 ms, the 30.0 t/s
                // expected in the CPU column for each run.
                r.n_eval = 30;
                r.t_eval_ms = 1000;
                session.notifyScore(r);
            }
            session.onPlatEnd(DeviceType::CPU, ComputePlat::AVX2);
            session.onBenchThreadFinished();
            scores << session.summary().score;
        }
        // Guards the checks that follow: with two equal scores, a list in the wrong order could
        // still pass.
        QVERIFY(scores[0] > scores[1] && scores[1] > scores[2]);

        AnsweringPage page(*m_store);
        page.refresh();
        HistoryListModel *model = page.model();
        QCOMPARE(model->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            // The scores were collected oldest first and the rows run newest first, so row 0 pairs
            // with scores[2] and row 2 with scores[0].
            QCOMPARE(model->entry(row)->score, scores[2 - row]);
            QCOMPARE(model->index(row, HistoryListModel::ScoreColumn).data().toInt(), scores[2 - row]);
            QCOMPARE(model->index(row, HistoryListModel::DevicesColumn).data().toString(), QStringLiteral("CPU"));
            QCOMPARE(model->index(row, HistoryListModel::CpuColumn).data().toString(),
                     QStringLiteral("%1 · 30.0 t/s").arg(scores[2 - row]));
            QCOMPARE(model->index(row, HistoryListModel::GpuColumn).data().toString(), QStringLiteral("—"));
        }

        // Deleting the newest run removes only it; the latest run kept for start-up stays.
        page.selectRows({0});
        // Calls the slot directly. The delete is finished when it returns, and the page has
        // reloaded its own model, so no refresh() is needed before the checks.
        page.onDeleteBtnClicked();
        QCOMPARE(page.asked, 1);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->entry(0)->score, scores[1]);
        QCOMPARE(model->entry(1)->score, scores[0]);
        BenchSummary latest;
        QVERIFY((*m_db).selectLatestHistory(latest));
        QCOMPARE(latest.score, scores[2]);
    }

    // Refuses once, then agrees. The second delete works without selecting again, so a refusal
    // must leave the selection as it was as well as the run.
    void deleteAsksFirst()
    {
        storeFinishedRun((*m_db), summaryOf(cpuResult(100, 10, 1000, 10, 100), 1000), {});
        AnsweringPage page(*m_store);
        page.refresh();
        page.selectRows({0});
        page.answer = false;
        page.onDeleteBtnClicked();
        QCOMPARE(page.asked, 1);
        QCOMPARE(m_store->count(), 1);
        page.answer = true;
        page.onDeleteBtnClicked();
        QCOMPARE(page.asked, 2);
        QCOMPARE(m_store->count(), 0);
        // With its last run gone the page must fall back to the empty state by itself.
        QCOMPARE(page.detail()->currentIndex(), int(HistoryPage::EmptyDetail));
    }

    // Runs of five passes each: the verdict of their intervals decides, and only a decided
    // change is coloured better or worse. Every pass of the newer run is 10 % faster in
    // score and generation, 20 % slower in prompt, 5 % quicker to the first token; the load
    // times overlap. On a machine whose own speed varies by 5 %, what two runs can tell
    // apart is about 14 %: the 10 % and 5 % changes are not told as real, the 20 % one still
    // is, and the table states the floor under them.
    void comparisonSaysTheVerdict_data()
    {
        // The column names and types must match the QFETCH calls in the test. The two lists run
        // parallel to the names array there, one entry for each compared figure.
        QTest::addColumn<double>("noiseCv");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QStringList>("colours");
        const QString blue = QLatin1String(historycharts::kAccent), red = QStringLiteral("#e5484d"),
                      grey = QStringLiteral("#999999");
        // The passes of the two runs lie wholly apart for all but the load time, so four changes
        // are decided. Fewer milliseconds to the first token is an improvement, hence −5.0 % in
        // the better colour.
        QTest::newRow("passes alone")
            << 0.0
            << QStringList{"+10.0 % · 更快", "+10.0 % · 更快", "−20.0 % · 更慢", "−5.0 % · 更快", "0.0 % · 未见差异"}
            << QStringList{blue, blue, red, blue, grey};
        // Same runs, but the floor of about 14 % now hides the changes of 10 % and 5 %. The load
        // time keeps its wording, because its passes overlap with or without the noise.
        QTest::newRow("machine noise 5 %")
            << 0.05
            << QStringList{"+10.0 % · 在本机波动内", "+10.0 % · 在本机波动内", "−20.0 % · 更慢", "−5.0 % · 在本机波动内",
                           "0.0 % · 未见差异"}
            << QStringList{grey, grey, red, grey, grey};
    }
    void comparisonSaysTheVerdict()
    {
        QFETCH(double, noiseCv);
        QFETCH(QStringList, changes);
        QFETCH(QStringList, colours);
        // Only this older run carries the noise; the newer one is stored without it. The floor
        // must therefore appear even when just one of the two runs has a measurement.
        storeFinishedRun(*m_db, summaryOf(cpuResult(1000, 1200, 100000, 4000, 20000), 1766000000),
                         repetitionDocument(1000, 12, 200, 180, {880, 900, 920, 940, 960}, noiseCv));
        storeFinishedRun(*m_db, summaryOf(cpuResult(1100, 1320, 100000, 4000, 25000), 1766090000),
                         repetitionDocument(1100, 13.2, 160, 171, {890, 910, 930, 950, 970}));
        AnsweringPage page(*m_store);
        page.refresh();
        QCOMPARE(page.table()->model()->index(0, HistoryListModel::PassesColumn).data().toInt(), 5);
        page.resize(920, 606);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.selectRows({0, 1});
        QTableWidget *t = page.comparisonTable();
        // Pictures are saved only when the variable names a folder; an ordinary run writes none.
        const QString shots = qEnvironmentVariable("ZYNTRA_SCREENSHOT_DIR");
        const QString shot = noiseCv > 0 ? QStringLiteral("/offscreen-history-noise-floor") : QStringLiteral("/offscreen-history-verdicts");
        if (!shots.isEmpty())
            page.grab().save(shots + shot + QStringLiteral(".png"));
        const char *names[] = {"CPU 分数", "CPU 生成速度 (t/s)", "CPU 提示速度 (t/s)", "CPU 首字时间 (ms)", "CPU 加载时间 (ms)"};
        for (int i = 0; i < 5; ++i) {
            const int row = rowOf(t, QString::fromUtf8(names[i]));
            QVERIFY2(row >= 0, names[i]);
            QCOMPARE(cell(t, row, 3), changes[i]);
            // The colour is checked apart from the text, since the wording alone would not show
            // whether an undecided change is painted as better or worse.
            QCOMPARE(t->item(row, 3)->foreground().color(), QColor(colours[i]));
        }
        // Without noise there are exactly the five compared figures. With it the table gains a
        // closing row for the floor, which is why the last row is read below.
        if (noiseCv == 0) {
            QCOMPARE(t->rowCount(), 5);
            return;
        }
        QCOMPARE(cell(t, t->rowCount() - 1, 0), QStringLiteral("本机自身速度波动 5.0 %，低于约 14 % 的差异无法区分"));

        // The same in English.
        QTranslator english;
        // Installed before the second page is built, so that page takes its texts in English from
        // the start.
        QVERIFY(english.load(QStringLiteral(ZYNTRA_STAGE_DIR "/assets/benchmark_en_US.qm")));
        QCoreApplication::installTranslator(&english);
        AnsweringPage inEnglish(*m_store);
        inEnglish.refresh();
        inEnglish.resize(920, 606);
        inEnglish.show();
        QVERIFY(QTest::qWaitForWindowExposed(&inEnglish));
        inEnglish.selectRows({0, 1});
        if (!shots.isEmpty())
            inEnglish.grab().save(shots + shot + QStringLiteral("-en.png"));
        // Removed before the checks, because a failing check returns at once and the tests after
        // this one expect Chinese texts. The cells were filled while the translator was installed
        // and keep that wording.
        QCoreApplication::removeTranslator(&english);
        t = inEnglish.comparisonTable();
        QVERIFY2(cell(t, 0, 3).endsWith(QStringLiteral("within noise")), qPrintable(cell(t, 0, 3)));
        QCOMPARE(cell(t, t->rowCount() - 1, 0),
                 QStringLiteral("This machine's own speed varies by 5.0 %; differences below ~14 % cannot be told apart"));
    }

    // Older: 1000 points, 1200 tokens in 100 s (12 t/s), 4000 prompt tokens in 20 s
    // (200 t/s), first token 180 ms, load 900 ms. Newer: 1100, 13.2 t/s, 160 t/s,
    // 171 ms, 990 ms: +10 %, +10 %, −20 %, −5 % (better: a shorter time), +10 % (worse).
    // Values that show the same are no change, whatever the digits behind them: 3.2 and
    // 2.9 ms both show as 3 ms. Two runs in one minute differ by their seconds.
    void comparisonChangeFollowsShownValues()
    {
        DatabaseHandler &db = *m_db;
        storeFinishedRun(db, summaryOf(cpuResult(1000, 1200, 100000, 4000, 20000), 1766000000), phasesDocument(3.2, 900));
        // Ends 30 s after the first run, within the same minute. Taken from the raw digits the
        // first token would have changed by about −9.4 % (2.9 against 3.2).
        storeFinishedRun(db, summaryOf(cpuResult(1000, 1200, 100000, 4000, 20000), 1766000030), phasesDocument(2.9, 900));
        AnsweringPage page(*m_store);
        page.refresh();
        page.selectRows({0, 1});
        QTableWidget *t = page.comparisonTable();
        const int row = rowOf(t, QString::fromUtf8("CPU 首字时间 (ms)"));
        QVERIFY(row >= 0);
        QCOMPARE(cell(t, row, 1), QStringLiteral("3"));
        QCOMPARE(cell(t, row, 2), QStringLiteral("3"));
        // Compares only the beginning, since the verdict follows the figure in the same cell.
        QVERIFY2(cell(t, row, 3).startsWith(QStringLiteral("0.0 %")), qPrintable(cell(t, row, 3)));
        QCOMPARE(t->item(row, 3)->foreground().color(), QColor(QStringLiteral("#999999")));
        // The columns are the earlier and the later run; the line above names their times.
        QCOMPARE(t->horizontalHeaderItem(1)->text(), QString::fromUtf8("较早"));
        QCOMPARE(t->horizontalHeaderItem(2)->text(), QString::fromUtf8("较新"));
        const QString hint = page.hintLabel()->text();
        // Looks for two times with seconds on one line of the hint. A format of hours and minutes
        // would not match, and would give both runs the same time.
        const QRegularExpression times(QStringLiteral("(\\d\\d:\\d\\d:\\d\\d).*(\\d\\d:\\d\\d:\\d\\d)"));
        const QRegularExpressionMatch m = times.match(hint);
        QVERIFY2(m.hasMatch() && m.captured(1) != m.captured(2), qPrintable(hint));
    }

    void comparisonShowsHandComputedDifferences()
    {
        DatabaseHandler &db = *m_db;
        storeFinishedRun(db, summaryOf(cpuResult(1000, 1200, 100000, 4000, 20000), 1766000000), phasesDocument(180, 900));
        // 1320 tokens in 100 s are 13.2 t/s, and 4000 prompt tokens in 25 s are 160 t/s; the first
        // differs from the older run by its token count, the second by its time.
        storeFinishedRun(db, summaryOf(cpuResult(1100, 1320, 100000, 4000, 25000), 1766090000), phasesDocument(171, 990));
        AnsweringPage page(*m_store);
        page.refresh();
        page.selectRows({0, 1});
        QCOMPARE(page.detail()->currentIndex(), int(HistoryPage::ComparisonDetail));
        QTableWidget *t = page.comparisonTable();
        const struct {
            const char *name, *older, *newer, *change;
            const char *colour;
        } expected[] = {
            // One pass each: the change is shown, but claims neither better nor worse.
            {"CPU 分数", "1000", "1100", "+10.0 % · 各一次：无法判断", "#999999"},
            {"CPU 生成速度 (t/s)", "12.0", "13.2", "+10.0 % · 各一次：无法判断", "#999999"},
            {"CPU 提示速度 (t/s)", "200", "160", "−20.0 % · 各一次：无法判断", "#999999"},
            {"CPU 首字时间 (ms)", "180", "171", "−5.0 % · 各一次：无法判断", "#999999"},
            {"CPU 加载时间 (ms)", "900", "990", "+10.0 % · 各一次：无法判断", "#999999"},
        };
        QCOMPARE(t->rowCount(), 5);
        for (const auto &e : expected) {
            const int row = rowOf(t, QString::fromUtf8(e.name));
            QVERIFY2(row >= 0, e.name);
            QCOMPARE(cell(t, row, 1), QLatin1String(e.older));
            QCOMPARE(cell(t, row, 2), QLatin1String(e.newer));
            // The shown text uses the typographic minus sign, not the ASCII hyphen the CSV export
            // writes.
            QCOMPARE(cell(t, row, 3), QString::fromUtf8(e.change));
            QCOMPARE(t->item(row, 3)->foreground().color(), QColor(QLatin1String(e.colour)));
        }
        // The bars: each rate as a share of the faster run (12 of 13.2 t/s is 91 %).
        auto *bars = qobject_cast<QBarSeries *>(page.comparisonView()->chart()->series().first());
        QVERIFY(bars && bars->count() == 2);
        // Set 0 is the older run and set 1 the newer; position 0 is generation and position 1 the
        // prompt. The scale is separate for each rate: 12 / 13.2 rounds to 91, and 160 / 200 gives
        // 80 with the older run at 100.
        QCOMPARE(bars->barSets().at(0)->at(0), 91.0);
        QCOMPARE(bars->barSets().at(1)->at(0), 100.0);
        QCOMPARE(bars->barSets().at(0)->at(1), 100.0);
        QCOMPARE(bars->barSets().at(1)->at(1), 80.0);
        // The older run is the base whichever was chosen first.
        page.selectRows({1, 0});
        QCOMPARE(cell(t, rowOf(t, QStringLiteral("CPU 分数")), 3), QStringLiteral("+10.0 % · 各一次：无法判断"));
        // A new selection must replace the bars of the one before, not add a second series beside
        // them.
        QVERIFY(page.comparisonView()->chart()->series().size() == 1);

        // A third choice replaces the first one.
        storeFinishedRun(db, summaryOf(cpuResult(1200, 1200, 100000, 4000, 20000), 1766190000), {});
        // The run went straight into the database, so the page learns of it only here. Every row
        // moves down by one: row 0 is now 1200, row 1 is 1100 and row 2 is 1000.
        page.refresh();
        page.selectRows({1, 2, 0});
        // The page's own list and the table's highlighting are kept in step; checking just one
        // would miss a third row that stays highlighted.
        QCOMPARE(page.selectedRuns().size(), 2);
        QCOMPARE(page.table()->selectionModel()->selectedRows().size(), 2);
        QVERIFY(!page.openButton()->isEnabled());

        // One run opens on the result page.
        QSignalSpy shown(&page, &HistoryPage::sig_showRun);
        page.selectRows({0});
        QVERIFY(page.openButton()->isEnabled());
        page.onOpenBtnClicked();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().value<BenchSummary>().score, 1200);
        // A run with phases opens with them, as the result page showed it after the run.
        page.selectRows({2});
        page.onOpenBtnClicked();
        const BenchSummary opened = shown.last().first().value<BenchSummary>();
        // Row 2 is the run stored with a first token of 180 ms. The run opened before it had an
        // empty document, so it could not show whether phases are restored.
        QCOMPARE(opened.deviceResults.value(DeviceType::CPU).phases.ttft_ms, 180.0);
    }

    void chartStates()
    {
        AnsweringPage page(*m_store);
        page.refresh();
        QCOMPARE(page.detail()->currentIndex(), int(HistoryPage::EmptyDetail));
        QVERIFY(!page.emptyLabel()->text().isEmpty());
        // The button is found by its object name, so a rename there has to be repeated here. With
        // no runs there is nothing to export.
        QVERIFY(!page.findChild<QPushButton *>(QStringLiteral("history_export_csv_btn"))->isEnabled());

        storeFinishedRun((*m_db), summaryOf(cpuResult(84929, 10, 1000, 10, 100), 1766000000), {});
        page.resize(920, 606);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.refresh();
        QCOMPARE(page.detail()->currentIndex(), int(HistoryPage::TrendDetail));
        QChart *chart = page.trendView()->chart();
        const QString shots = qEnvironmentVariable("ZYNTRA_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            page.grab().save(shots + QStringLiteral("/offscreen-history-one-run.png"));
        QVERIFY(!chart->series().isEmpty());
        auto *line = qobject_cast<QLineSeries *>(chart->series().first());
        QVERIFY(line);
        QCOMPARE(line->count(), 1);
        QCOMPARE(line->at(0).y(), 84929.0);
        // A line through one point has no length, so without its mark the chart would look empty.
        QVERIFY(line->pointsVisible());
        QVERIFY(page.hintLabel()->text().contains(QStringLiteral("只有一次")));
    }

    // Every label of a value axis names its own value, whatever the scale of the figures:
    // a first token of 0.16 s, of 8.1 s, a rate of 7.5 t/s.
    void valueAxisLabelsAreDistinct_data()
    {
        QTest::addColumn<double>("ttftMs");
        QTest::newRow("0.16 s") << 160.0;
        QTest::newRow("0.9 s") << 900.0;
        QTest::newRow("8.1 s") << 8120.0;
        QTest::newRow("7.5 s") << 7500.0;
        QTest::newRow("95 s") << 95000.0;
    }

    void valueAxisLabelsAreDistinct()
    {
        QFETCH(double, ttftMs);
        const QJsonArray workloads{QJsonObject{
            {"devicetype", 1}, {"device", "GPU"}, {"platform", "Vulkan"}, {"workload", "long-context"}, {"table", "1"},
            {"steps", QJsonArray{QJsonObject{{"step", 1024}, {"status", "measured"}, {"ttft_ms", ttftMs}}}}}};
        // No chart view takes this chart, so the test owns it and must delete it.
        std::unique_ptr<QChart> chart(historycharts::ttftChart(workloads, QFont()));
        const QList<QAbstractAxis *> axes = chart->axes(Qt::Vertical);
        QCOMPARE(axes.size(), 1);
        const auto *values = qobject_cast<QValueAxis *>(axes.first());
        QVERIFY(values);
        QStringList labels;
        for (int i = 0; i < values->tickCount(); ++i) {
            // Works out the ticks as the axis places them, evenly from minimum to maximum. An axis
            // from 0 to 0.2 with five ticks and one decimal would print 0.1 for both 0.05 and 0.1,
            // the kind of repeat the set below reveals by being smaller than the list.
            const double v = values->min() + i * (values->max() - values->min()) / (values->tickCount() - 1);
            labels << QString::asprintf(values->labelFormat().toLatin1().constData(), v);
        }
        QCOMPARE(QSet<QString>(labels.cbegin(), labels.cend()).size(), labels.size());
        // The axis is in seconds and the input in milliseconds: 8120 ms needs a maximum of at
        // least 8.12.
        QVERIFY2(values->max() >= ttftMs / 1000, qPrintable(labels.join(' ')));
    }

    // Many runs: the page reads one page of rows; the rest come as the list scrolls.
    void manyRunsLoadLazily()
    {
        QSqlDatabase db = (*m_db).database();
        // One transaction around all 500 inserts; otherwise SQLite would commit each row by
        // itself, which is much slower.
        QVERIFY(db.transaction());
        for (int i = 0; i < 500; ++i)
            HistoryStore::insertRow(db, summaryOf(cpuResult(1000 + i, 10, 1000, 10, 100), 1766000000 + i * 60), {}, nullptr);
        QVERIFY(db.commit());
        AnsweringPage page(*m_store);
        page.refresh();
        page.resize(920, 606);
        // The total counts what is stored, while rowCount() counts what has been loaded so far.
        QCOMPARE(page.model()->totalRuns(), 500);
        QVERIFY(page.model()->rowCount() < 100);
        QCOMPARE(page.model()->entry(0)->score, 1499);
        // Past a few dozen runs the marks would merge into the line: it is drawn alone.
        auto *line = qobject_cast<QLineSeries *>(page.trendView()->chart()->series().value(0));
        QVERIFY(line);
        // The chart holds every run even though the table has loaded fewer than 100, so it must
        // not take its points from the rows loaded so far.
        QCOMPARE(line->count(), 500);
        QVERIFY(!line->pointsVisible());
        page.table()->scrollToBottom();
        // The page is not shown here, so scrolling may not fetch everything; the loop loads the
        // remainder and ends once the model reports no more. Row 499 is then the oldest run, with
        // score 1000.
        while (page.model()->canFetchMore(QModelIndex()))
            page.model()->fetchMore(QModelIndex());
        QCOMPARE(page.model()->rowCount(), 500);
        QCOMPARE(page.model()->entry(499)->score, 1000);
    }

    void exports()
    {
        DatabaseHandler &db = *m_db;
        storeFinishedRun(db, summaryOf(cpuResult(1000, 1200, 100000, 4000, 20000), 1766000000), {});
        storeFinishedRun(db, summaryOf(cpuResult(1100, 1320, 100000, 4000, 25000), 1766090000), {});
        AnsweringPage page(*m_store);
        page.refresh();
        page.resize(920, 606);
        const QString dir = m_env->path(QStringLiteral("out"));
        QDir().mkpath(dir);

        // Nothing is selected, so every run is written. With two rows selected the same call
        // further down writes their comparison instead.
        QVERIFY(page.exportCsv(dir + QStringLiteral("/all.csv")));
        QFile all(dir + QStringLiteral("/all.csv"));
        QVERIFY(all.open(QIODevice::ReadOnly));
        // Trimming drops the final newline, which would otherwise yield an empty fourth piece
        // after the header and two runs.
        const QList<QByteArray> lines = all.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QByteArray("run_id,ended_utc,model,device,platform,score,generation_tps,prompt_tps,ttft_ms,load_ms"));
        // Newest first, so run 2 leads. 1766090000 is 20:33:20 UTC on that day, whatever the local
        // time zone. The last two fields are empty rather than 0 because the run was stored
        // without phases.
        QCOMPARE(lines[1], QByteArray("2,2025-12-18T20:33:20Z,qianwen,CPU,AVX2,1100,13.2,160,,"));

        page.selectRows({0, 1});
        QVERIFY(page.exportCsv(dir + QStringLiteral("/comparison.csv")));
        QFile cmp(dir + QStringLiteral("/comparison.csv"));
        QVERIFY(cmp.open(QIODevice::ReadOnly));
        // (160 − 200) / 200 is −20 %, written with a plain hyphen so that other programs can read
        // it as a number. The newline in the pattern proves that the change is the last field.
        QVERIFY(cmp.readAll().contains("CPU,prompt_tps,200,160,-20\n"));

        QVERIFY(page.exportChartPng(dir + QStringLiteral("/chart.png")));
        QImage png(dir + QStringLiteral("/chart.png"));
        QVERIFY(!png.isNull());
        // Large enough to share: at least 1200 pixels wide, twice the page's chart.
        QVERIFY2(png.width() >= 1200 && png.width() >= 2 * page.comparisonView()->width(), qPrintable(QString::number(png.width())));
        // Written beside and renamed: nothing else is left in the folder.
        QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 3);

        QString error;
        // The parent folder does not exist, and the export must not create it but return false
        // with a message. The error argument is optional; the calls above leave it out.
        QVERIFY(!page.exportCsv(m_env->path(QStringLiteral("missing/dir/x.csv")), &error));
        QVERIFY(!error.isEmpty());
    }

private:
    // Declared in the order they depend on each other, so even without cleanup() the store would
    // be destroyed first and the environment last.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<DatabaseHandler> m_db;
    std::unique_ptr<HistoryStore> m_store;
};

QTEST_MAIN(TestHistoryPage)
#include "tst_historypage.moc"
