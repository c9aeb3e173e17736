// The figures runs are compared by: where each comes from (the document's phases, else
// the runner's timings in the summary, else unknown) and the per-cent change.
#include <QtTest>
#include <cmath>

#include "orchestration/runfigures.h"

using namespace runfigures;

class TestRunFigures : public QObject {
    Q_OBJECT

private slots:
    void sources()
    {
        DeviceResult r;
        r.started = true;
        r.score = 700;
        r.sum_n_eval = 1200;
        r.sum_t_eval_ms = 100000; // 12 t/s
        r.sum_n_p_eval = 4000;
        r.sum_t_p_eval_ms = 20000; // 200 t/s
        // Phases win; a phase figure of 0 (nothing measured) falls back or stays unknown.
        const Figures withPhases =
            deviceFigures(r, QJsonObject{{"gen_tps", 14.5}, {"prompt_tps", 0}, {"ttft_ms", 180}, {"load_ms", 0}},
                          QJsonObject{{"avg_t_load_ms", 950.0}});
        QCOMPARE(withPhases.score, 700.0);
        QCOMPARE(withPhases.generationRate, 14.5);
        QCOMPARE(withPhases.promptRate, 200.0);
        QCOMPARE(withPhases.timeToFirstTokenMs, 180.0);
        QCOMPARE(withPhases.loadMs, 950.0);
        const Figures bare = deviceFigures(r, QJsonObject(), QJsonObject());
        QCOMPARE(bare.generationRate, 12.0);
        QVERIFY(std::isnan(bare.timeToFirstTokenMs));
        QVERIFY(std::isnan(bare.loadMs));
        r.started = false;
        QVERIFY(!deviceFigures(r, QJsonObject(), QJsonObject()).present);
    }

    void change_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<QString>("text");
        QTest::newRow("up 10 %")      << 1000.0 << 1100.0 << "+10.0 %";
        QTest::newRow("down 20 %")    << 200.0 << 160.0 << "−20.0 %";
        QTest::newRow("same")         << 5.0 << 5.0 << "0.0 %";
        QTest::newRow("from zero")    << 0.0 << 5.0 << "—";
        QTest::newRow("unknown")      << qQNaN() << 5.0 << "—";
    }
    void change()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(QString, text);
        QCOMPARE(formatChange(percentChange(from, to)), text);
    }
};

QTEST_GUILESS_MAIN(TestRunFigures)
#include "tst_runfigures.moc"
