// The "what this PC can run" rule on hand-worked rows: memory fit per device class,
// the rate scaled by bytes of weights, the verdict buckets, and no advice without a
// measurement.
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "orchestration/modeladvice.h"

using namespace modeladvice;

namespace {

constexpr qint64 kGiB = Q_INT64_C(1) << 30;

// The pointer leads into a.rows, so it holds as long as the caller keeps that DeviceAdvice alive
// and unchanged. A size and quantisation with no row give nullptr, which rows() checks before
// reading any field.
const Row *rowOf(const DeviceAdvice &a, const char *size, const char *quant)
{
    for (const Row &r : a.rows)
        if (r.size == QLatin1String(size) && r.quant == QLatin1String(quant))
            return &r;
    return nullptr;
}

// The phases member is left as constructed, so the rate has to come from the two sums: 1200 tokens
// over 100000 ms is 12 t/s. A score of 0 stands for an aborted run, and a totalmem of 0 for a
// device that reported no memory of its own.
DeviceResult measured(int score, int nEval, int tEvalMs, qint64 totalmem)
{
    DeviceResult r;
    r.started = true;
    r.score = score;
    r.sum_n_eval = nEval;
    r.sum_t_eval_ms = tEvalMs;
    r.totalmem = totalmem;
    return r;
}

} // namespace

class TestModelAdvice : public QObject {
    Q_OBJECT

private slots:
    // Worked by hand: the 7B parameter count is the q4_0 file's 4511907072 bytes at
    // 4.5 bits (8021168128), the 14B one the Q4_K_M file's 8812625280 bytes at 4.85
    // bits; memory needed is the weights × 1.88 (CPU) or × 1.40 (GPU).
    void rows_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("device");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("quant");
        QTest::addColumn<qint64>("weights");
        QTest::addColumn<qint64>("needed");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<double>("expectedRate");
        QTest::addColumn<int>("verdict");
        // The enums go through the data table as int, which needs no metatype declaration, and
        // rows() casts them back.
        const int qw = int(LlmModel::QianWen), orion = int(LlmModel::OrionStar);
        const int cpu = int(DeviceType::CPU), gpu = int(DeviceType::GPU);
        const int fluent = int(Verdict::Fluent), usable = int(Verdict::Usable), slow = int(Verdict::Slow),
                  none = int(Verdict::DoesNotFit);
        //                                   model  device rate  memory      size   quant     weights                  needed                   fits   rate                 verdict
        QTest::newRow("measured row itself") << qw << cpu << 12.0 << 32 * kGiB << "7B" << "Q4_0" << Q_INT64_C(4511907072) << Q_INT64_C(8482385296) << true << 12.0 << usable;
        // Weights are rounded to the nearest byte (8021168128 × 4.85 / 8 = 4862833177.6), while
        // needed memory is rounded up: the row above has 4511907072 × 1.88 = 8482385295.36 and
        // expects ...296.
        QTest::newRow("7B Q4_K_M")           << qw << cpu << 12.0 << 32 * kGiB << "7B" << "Q4_K_M" << Q_INT64_C(4862833178) << Q_INT64_C(9142126375) << true << 12.0 * 4.5 / 4.85 << usable;
        // F16 takes 16 bits where the measured Q4_0 takes 4.5, so the rate falls to 12 × 4.5 / 16
        // = 3.375 t/s. It fits in 32 GiB, yet lands below the 8 t/s that Usable starts at.
        QTest::newRow("7B F16 slow")         << qw << cpu << 12.0 << 32 * kGiB << "7B" << "F16" << Q_INT64_C(16042336256) << Q_INT64_C(30159592162) << true << 3.375 << slow;
        // Between sizes the rate scales by the bytes of the two files, not by parameter count: 12
        // × 4511907072 / 8812625280 is about 6.1 t/s.
        QTest::newRow("14B Q4_K_M")          << qw << cpu << 12.0 << 32 * kGiB << "14B" << "Q4_K_M" << Q_INT64_C(8812625280) << Q_INT64_C(16567735527) << true << 12.0 * 4511907072.0 / 8812625280.0 << slow;
        // A row that does not fit still carries its scaled rate, here about 1.9 t/s; the verdict
        // alone says that it cannot run.
        QTest::newRow("14B F16 too big")     << qw << cpu << 12.0 << 32 * kGiB << "14B" << "F16" << Q_INT64_C(29072578243) << Q_INT64_C(54656447097) << false << 12.0 * 4511907072.0 / (8812625280.0 * 16 / 4.85) << none;
        // OrionStar is measured on the 14B Q4_K_M file, so its rate scales up for the smaller 7B
        // weights: 30 × 8812625280 / 4511907072 is about 58.6 t/s.
        QTest::newRow("from 14B down to 7B") << orion << gpu << 30.0 << 16 * kGiB << "7B" << "Q4_0" << Q_INT64_C(4511907072) << Q_INT64_C(6316669901) << true << 30.0 * 8812625280.0 / 4511907072.0 << fluent;
        // Memory exactly equal to the need counts as a fit. This row and the next pin the
        // comparison to the byte, with 6316669901 accepted and 6316669900 refused.
        QTest::newRow("GPU at its limit")    << qw << gpu << 50.0 << Q_INT64_C(6316669901) << "7B" << "Q4_0" << Q_INT64_C(4511907072) << Q_INT64_C(6316669901) << true << 50.0 << fluent;
        QTest::newRow("GPU one byte short")  << qw << gpu << 50.0 << Q_INT64_C(6316669900) << "7B" << "Q4_0" << Q_INT64_C(4511907072) << Q_INT64_C(6316669901) << false << 50.0 << none;
        // The 8522491136 bytes of weights alone would go into 8 GiB (8589934592); the 1.40 GPU
        // factor is what rules the row out. Its rate, about 26.5 t/s, would otherwise count as
        // Fluent.
        QTest::newRow("8 GiB GPU, Q8_0")     << qw << gpu << 50.0 << 8 * kGiB << "7B" << "Q8_0" << Q_INT64_C(8522491136) << Q_INT64_C(11931487591) << false << 50.0 * 4.5 / 8.5 << none;
    }
    void rows()
    {
        QFETCH(int, model);
        QFETCH(int, device);
        QFETCH(double, rate);
        QFETCH(qint64, memory);
        QFETCH(QString, size);
        QFETCH(QString, quant);
        QFETCH(qint64, weights);
        QFETCH(qint64, needed);
        QFETCH(bool, fits);
        QFETCH(double, expectedRate);
        QFETCH(int, verdict);
        const DeviceAdvice a = adviseDevice(LlmModel(model), DeviceType(device), rate, memory);
        // The count is the same for each data row, including those where little fits: models too
        // big for the device stay in the list with fits set to false.
        QCOMPARE(a.rows.size(), 10);
        const Row *r = rowOf(a, size.toLatin1().constData(), quant.toLatin1().constData());
        QVERIFY(r);
        QCOMPARE(r->weightBytes, weights);
        QCOMPARE(r->neededBytes, needed);
        QCOMPARE(r->fits, fits);
        // The tolerance is relative because the expected value may multiply and divide in another
        // order than the code under test, which changes the last digits of a double.
        QVERIFY(qAbs(r->rate - expectedRate) < 1e-9 * expectedRate);
        QCOMPARE(int(r->verdict), verdict);
    }

    void verdictBuckets_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("verdict");
        // Both thresholds belong to the better bucket: 20 is already Fluent and 8 is already
        // Usable. The values just below them catch a comparison that turns strict.
        QTest::newRow("20 fluent")    << 20.0 << int(Verdict::Fluent);
        QTest::newRow("19.99 usable") << 19.99 << int(Verdict::Usable);
        QTest::newRow("8 usable")     << 8.0 << int(Verdict::Usable);
        QTest::newRow("7.99 slow")    << 7.99 << int(Verdict::Slow);
    }
    void verdictBuckets()
    {
        QFETCH(double, rate);
        QFETCH(int, verdict);
        QCOMPARE(int(verdictFor(rate)), verdict);
    }

    void onlyMeasuredDevicesGetAdvice()
    {
        BenchSummary s;
        s.model = LlmModel::QianWen;
        s.totalMemory = 32 * kGiB;
        s.deviceResults.insert(DeviceType::CPU, measured(5000, 1200, 100000, 0)); // 12 t/s, memory from the summary
        // The sums alone would give 60 t/s here, so the zero score is what must keep the GPU out
        // of the list.
        s.deviceResults.insert(DeviceType::GPU, measured(0, 1200, 20000, 8 * kGiB)); // aborted: no score
        QList<DeviceAdvice> list = adviseRun(s);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].device, DeviceType::CPU);
        QCOMPARE(list[0].measuredRate, 12.0);
        // The CPU result has totalmem 0, so the 32 GiB must come from the summary's totalMemory.
        QCOMPARE(list[0].memory, 32 * kGiB);
        QVERIFY(list[0].rows.constFirst().measured);

        s.deviceResults[DeviceType::CPU].phases.gen_tps = 15; // the run's phases win over the sums
        // value(0) yields a default entry when the list is empty, so a missing device shows up as
        // a failed comparison instead of an out-of-range access.
        QCOMPARE(adviseRun(s).value(0).measuredRate, 15.0);
        // Cleared so that the next check depends on the sums again; a gen_tps left at 15 would
        // still supply a rate.
        s.deviceResults[DeviceType::CPU].phases.gen_tps = 0;

        s.deviceResults[DeviceType::CPU].sum_t_eval_ms = 0; // no generation timed
        QVERIFY(adviseRun(s).isEmpty());
        // Memory of 0 and a rate that is not a number each leave the advice without rows. NaN
        // needs its own check because every ordered comparison with it is false.
        QVERIFY(adviseDevice(LlmModel::QianWen, DeviceType::CPU, 12, 0).rows.isEmpty());
        QVERIFY(adviseDevice(LlmModel::QianWen, DeviceType::CPU, qQNaN(), kGiB).rows.isEmpty());
    }

    void textsAreEstimates()
    {
        // The larger rate is shown as a whole number and the smaller one with one decimal, both
        // marked as estimates.
        QCOMPARE(rateText(11.6), QStringLiteral("约 12 t/s（估计）"));
        QCOMPARE(rateText(6.14), QStringLiteral("约 6.1 t/s（估计）"));
        const DeviceAdvice a = adviseDevice(LlmModel::QianWen, DeviceType::CPU, 12, 12 * kGiB);
        // With 12 GiB (12884901888 bytes) the 7B Q4_K_M needs 9142126375 and fits, at 12 × 4.5 /
        // 4.85, about 11 t/s. The 14B needs 16567735527, so the line reports too little memory for
        // it.
        QCOMPARE(shortLine(a), QStringLiteral("CPU 可运行：7B Q4_K_M 约 11 t/s（估计） 可用 · 14B Q4_K_M 内存不足"));
        // 8.5 GiB: the 7B Q4_K_M (9142126375 bytes needed) does not fit, its Q4_0 does.
        const DeviceAdvice tight = adviseDevice(LlmModel::QianWen, DeviceType::CPU, 12, Q_INT64_C(9126805504));
        QCOMPARE(shortLine(tight), QStringLiteral("CPU 可运行：7B Q4_0 约 12 t/s（估计） 可用 · 14B Q4_K_M 内存不足"));
    }

    // The measured extended figures of one device: the deepest document that ran and the
    // most answers at once; a depth that did not run and the other device's figures count
    // for nothing.
    void workloadLineTellsWhatWasMeasured_data()
    {
        // The last argument matters to concurrent steps, where the total and per-sequence rates
        // differ; long-context steps leave it at 0.
        const auto step = [](int n, double ttft, double gen, double each = 0) {
            return QJsonObject{{"step", n}, {"status", "measured"}, {"ttft_ms", ttft}, {"gen_tps", gen},
                               {"gen_tps_per_sequence", each}};
        };
        const QJsonObject tooLong{{"step", 8192}, {"status", "context"}, {"reason", "too long"}};
        const auto entry = [](int device, const char *workload, const QJsonArray &steps) {
            return QJsonObject{{"devicetype", device}, {"workload", workload}, {"steps", steps}};
        };
        QTest::addColumn<QJsonArray>("workloads");
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("line");
        const QJsonArray both{entry(0, "long-context", {step(1024, 700, 40), step(8192, 5840, 35)}),
                              entry(0, "concurrent", {step(1, 90, 41, 41), step(8, 320, 196.4, 24.55)}),
                              entry(1, "long-context", {step(1024, 210, 90), tooLong})};
        // The deepest step wins, so 8192 becomes 8k and 5840 ms becomes 5.8 seconds. For eight
        // sequences, 196.4 t/s rounds to 196 and 24.55 each to 25.
        QTest::newRow("CPU, both")       << both << 0 << "8k 上下文首字约 5.8 秒 · 8 路同时共约 196 t/s（每路 25 t/s）";
        QTest::newRow("GPU, 8k not run") << both << 1 << "1k 上下文首字约 0.2 秒";
        // A single sequence shows nothing about answers running at once, so a concurrent workload
        // that stops at step 1 adds no text.
        QTest::newRow("one sequence")    << QJsonArray{entry(0, "concurrent", {step(1, 90, 41, 41)})} << 0 << "";
        QTest::newRow("nothing ran")     << QJsonArray{entry(0, "long-context", {tooLong})} << 0 << "";
        QTest::newRow("no workloads")    << QJsonArray() << 0 << "";
    }
    void workloadLineTellsWhatWasMeasured()
    {
        QFETCH(QJsonArray, workloads);
        QFETCH(int, device);
        QFETCH(QString, line);
        QCOMPARE(workloadLine(workloads, DeviceType(device)), line);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestModelAdvice)
#include "tst_modeladvice.moc"
