// The interval, shift and verdict functions on fixed samples whose answers were worked by
// hand: the t-interval from the t table, the bootstrap of a median of five or seven values
// from the binomial chance that a resample's median falls at or below each order value
// (for five values 0.058 below the smallest-but-one and 0.942 below the largest, so the
// 95 % interval is [min, max]; for seven [2nd, 6th]), the Moses interval from the
// Mann–Whitney counts (five a side: 4 of 252 orderings have U ≤ 2, 7 have U ≤ 3).
#include <QtTest>
#include <cmath>

#include "orchestration/repetitions.h"
#include "orchestration/uncertainty.h"

namespace {
const double kNone = qQNaN();

bool near(double a, double b, double tolerance = 1e-3)
{
    return (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= tolerance;
}
} // namespace

class TestUncertainty : public QObject {
    Q_OBJECT

private slots:
    void medianIntervals_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<QString>("method");
        const QString t = kMethodTMean, boot = kMethodBootstrapMedian;
        QTest::newRow("n = 1: no interval") << QList<double>{41.0} << kNone << kNone << QString();
        // mean 11, s = √2, se = 1, t(1) = 12.706
        QTest::newRow("n = 2") << QList<double>{10, 12} << -1.706 << 23.706 << t;
        // mean 6, s = √3, se = 1, t(2) = 4.303
        QTest::newRow("n = 3, ties") << QList<double>{5, 8, 5} << 1.697 << 10.303 << t;
        QTest::newRow("n = 3, zero spread") << QList<double>{7, 7, 7} << 7.0 << 7.0 << t;
        // mean 2.5, s = 1.2910, se = 0.6455, t(3) = 3.182
        QTest::newRow("n = 4") << QList<double>{4, 1, 3, 2} << 0.446 << 4.554 << t;
        QTest::newRow("n = 5") << QList<double>{3, 1, 5, 2, 4} << 1.0 << 5.0 << boot;
        // a resample's median is 10 unless three of five draws are 12: chance 0.058
        QTest::newRow("n = 5, ties") << QList<double>{10, 10, 12, 10, 10} << 10.0 << 12.0 << boot;
        QTest::newRow("n = 5, zero spread") << QList<double>{3, 3, 3, 3, 3} << 3.0 << 3.0 << boot;
        QTest::newRow("n = 7") << QList<double>{7, 1, 6, 2, 5, 3, 4} << 2.0 << 6.0 << boot;
    }

    void medianIntervals()
    {
        QFETCH(QList<double>, values);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(QString, method);
        const Interval i = medianInterval(values);
        QCOMPARE(i.method, method);
        QVERIFY2(near(i.low, low) && near(i.high, high), qPrintable(QStringLiteral("[%1, %2]").arg(i.low).arg(i.high)));
        // The same values give the same interval, run after run.
        const Interval again = medianInterval(values);
        QVERIFY(near(again.low, i.low, 0) && near(again.high, i.high, 0));
    }

    void halfWidth()
    {
        QCOMPARE(halfWidthFraction(Interval{90, 110, kMethodTMean}, 100), 0.1);
        QVERIFY(std::isinf(halfWidthFraction(Interval{}, 100)));
        QVERIFY(std::isinf(halfWidthFraction(Interval{1, 2, kMethodTMean}, 0)));
    }

    void ratios_data()
    {
        QTest::addColumn<QList<double>>("a");
        QTest::addColumn<QList<double>>("b");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("higherBetter");
        QTest::addColumn<QString>("lowerBetter");
        QTest::newRow("one run each")
            << QList<double>{10} << QList<double>{11} << kNone << kNone << kNone << QString()
            << "one run each: cannot tell" << "one run each: cannot tell";
        QTest::newRow("one run against five")
            << QList<double>{10} << QList<double>{11, 12, 11, 12, 11} << kNone << kNone << kNone << QString()
            << "too few runs: cannot tell" << "too few runs: cannot tell";
        QTest::newRow("zero spread, five each")
            << QList<double>{10, 10, 10, 10, 10} << QList<double>{12, 12, 12, 12, 12} << 1.2 << 1.2 << 1.2
            << QString(kMethodBootstrapRatio) << "faster" << "slower";
        QTest::newRow("same values, five each")
            << QList<double>{10, 11, 12, 13, 14} << QList<double>{14, 13, 12, 11, 10} << 1.0 << 10.0 / 14 << 14.0 / 10
            << QString(kMethodBootstrapRatio) << "no difference shown" << "no difference shown";
        // log a = {0, .1, .2}, log b = {1, 1.1, 1.2}: difference 1, se = √(.02/3) = 0.08165,
        // Welch df 4, t(4) = 2.776, half 0.2267 → e^(1 ± 0.2267)
        QTest::newRow("three each, Welch on logs")
            << QList<double>{1, std::exp(0.1), std::exp(0.2)}
            << QList<double>{std::exp(1.0), std::exp(1.1), std::exp(1.2)} << std::exp(1.0) << 2.1670 << 3.4098
            << QString(kMethodWelchLog) << "faster" << "slower";
        QTest::newRow("two each, zero spread")
            << QList<double>{20, 20} << QList<double>{10, 10} << 0.5 << 0.5 << 0.5 << QString(kMethodWelchLog)
            << "slower" << "faster";
    }

    void ratios()
    {
        QFETCH(QList<double>, a);
        QFETCH(QList<double>, b);
        QFETCH(double, ratio);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(QString, method);
        QFETCH(QString, higherBetter);
        QFETCH(QString, lowerBetter);
        const RatioEstimate r = ratioOfMedians(a, b);
        QVERIFY2(near(r.ratio, ratio), qPrintable(QString::number(r.ratio)));
        QCOMPARE(r.interval.method, method);
        if (method == QLatin1String(kMethodBootstrapRatio) && low != high) {
            // The bootstrap's ends are not hand-worked here; they lie within the extreme ratios.
            QVERIFY(r.interval.low >= low - 1e-9 && r.interval.high <= high + 1e-9);
            QVERIFY(r.interval.low < 1 && r.interval.high > 1);
        } else {
            QVERIFY2(near(r.interval.low, low) && near(r.interval.high, high),
                     qPrintable(QStringLiteral("[%1, %2]").arg(r.interval.low).arg(r.interval.high)));
        }
        const int na = int(a.size()), nb = int(b.size());
        QCOMPARE(verdictText(ratioVerdict(na, nb, r.interval, true)), higherBetter);
        QCOMPARE(verdictText(ratioVerdict(na, nb, r.interval, false)), lowerBetter);
    }

    void shifts_data()
    {
        QTest::addColumn<QList<double>>("a");
        QTest::addColumn<QList<double>>("b");
        QTest::addColumn<double>("shift");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // 25 differences 6…14; U ≤ 2 is the largest tail within 2.5 % → the 3rd and 23rd: 7 and 13
        QTest::newRow("five each") << QList<double>{1, 2, 3, 4, 5} << QList<double>{11, 12, 13, 14, 15} << 10.0
                                   << 7.0 << 13.0;
        // P(U = 0) = 1/70 ≤ 2.5 % < P(U ≤ 1): the smallest and largest of 16 differences, with ties
        QTest::newRow("four each, ties") << QList<double>{1, 2, 3, 4} << QList<double>{2, 3, 4, 5} << 1.0 << -2.0
                                         << 4.0;
        // P(U = 0) = 1/6: two a side cannot bound a 95 % interval
        QTest::newRow("two each") << QList<double>{1, 2} << QList<double>{3, 4} << 2.0 << kNone << kNone;
        QTest::newRow("zero spread") << QList<double>{5, 5, 5, 5, 5} << QList<double>{5, 5, 5, 5, 5} << 0.0 << 0.0
                                     << 0.0;
    }

    void shifts()
    {
        QFETCH(QList<double>, a);
        QFETCH(QList<double>, b);
        QFETCH(double, shift);
        QFETCH(double, low);
        QFETCH(double, high);
        const ShiftEstimate s = hodgesLehmannShift(a, b);
        QCOMPARE(s.shift, shift);
        QCOMPARE(s.interval.known(), !std::isnan(low));
        QVERIFY(near(s.interval.low, low) && near(s.interval.high, high));
    }

    void mannWhitneyCounts()
    {
        QVERIFY(near(mannWhitneyCdf(5, 5, 2), 4.0 / 252, 1e-12));
        QVERIFY(near(mannWhitneyCdf(5, 5, 3), 7.0 / 252, 1e-12));
        QVERIFY(near(mannWhitneyCdf(4, 4, 0), 1.0 / 70, 1e-12));
        QVERIFY(near(mannWhitneyCdf(3, 7, 21), 1.0, 1e-12));
    }

    void detectableAndGate()
    {
        QVERIFY(near(smallestDetectable(Interval{0.9, 1.1, kMethodTMean}), 0.10554, 1e-5));
        QVERIFY(std::isnan(smallestDetectable(Interval{})));
        // Rates: wholly below 1 by 10 %; times: wholly above 1.25, a speed of 1/1.25 = 20 % less.
        QVERIFY(near(certainSlowdown(Interval{0.8, 0.9, kMethodTMean}, true), 0.1, 1e-12));
        QVERIFY(near(certainSlowdown(Interval{1.25, 1.5, kMethodTMean}, false), 0.2, 1e-12));
        QCOMPARE(certainSlowdown(Interval{0.9, 1.1, kMethodTMean}, true), 0.0);
        QCOMPARE(certainSlowdown(Interval{0.8, 0.9, kMethodTMean}, false), 0.0);
    }

    // --until-ci and "auto": sure once every measured figure's interval is narrow enough,
    // from three repetitions on; a figure that is not is named with its half-width.
    void untilCi_data()
    {
        QTest::addColumn<QList<double>>("gen");
        QTest::addColumn<double>("target");
        QTest::addColumn<QStringList>("notReached");
        // every other figure is constant, so generation alone decides
        QTest::newRow("two runs are too few") << QList<double>{40, 40} << 0.05 << QStringList{
            "CPU score ±0.00 %", "CPU generation ±0.00 %", "CPU prompt ±0.00 %", "CPU first token ±0.00 %",
            "CPU load ±0.00 %"};
        QTest::newRow("three steady runs") << QList<double>{40, 40, 40} << 0.05 << QStringList{};
        // mean 40, s = 1, t(2) · s / √3 = 2.484 → 6.21 % of the median 40
        QTest::newRow("three, 6.21 % wide") << QList<double>{39, 40, 41} << 0.05 << QStringList{"CPU generation ±6.21 %"};
        QTest::newRow("three, within 7 %") << QList<double>{39, 40, 41} << 0.07 << QStringList{};
        // five: the bootstrap gives [min, max] = [38, 42], ±5.00 % of 40
        QTest::newRow("five, 5 % wide") << QList<double>{38, 39, 40, 41, 42} << 0.05 << QStringList{};
        QTest::newRow("five, over 4 %") << QList<double>{38, 39, 40, 41, 42} << 0.04 << QStringList{"CPU generation ±5.00 %"};
    }

    void untilCi()
    {
        QFETCH(QList<double>, gen);
        QFETCH(double, target);
        QFETCH(QStringList, notReached);
        QList<QJsonObject> runs;
        for (double g : gen) {
            const QJsonObject cpu{{"devicetype", 0}, {"platform", "AVX2"}, {"score", 1000.0},
                                  {"phases", QJsonObject{{"gen_tps", g}, {"prompt_tps", 100.0}, {"ttft_ms", 50.0},
                                                         {"load_ms", 300.0}}}};
            runs.append(QJsonObject{{"score", 1000}, {"scores", QJsonArray{cpu}}});
        }
        const UntilCiCheck check = untilCiCheck(runs, target);
        QCOMPARE(check.notReached, notReached);
        QCOMPARE(check.reached, notReached.isEmpty());
    }

    // Each figure carries its own mark: a generation rate that scatters marks the device
    // while its score, steady, does not set the score's "unstable".
    void marksPerFigure()
    {
        QList<QJsonObject> runs;
        const double gen[] = {40, 30, 41, 29, 40};
        for (double g : gen) {
            const QJsonObject cpu{{"devicetype", 0}, {"platform", "AVX2"}, {"score", 1000.0},
                                  {"phases", QJsonObject{{"gen_tps", g}, {"prompt_tps", 100.0}, {"ttft_ms", 50.0},
                                                         {"load_ms", 300.0}}}};
            runs.append(QJsonObject{{"score", 1000}, {"scores", QJsonArray{cpu}}});
        }
        const QList<DeviceRuns> devices = collectDeviceRuns(runs);
        QCOMPARE(devices.size(), 1);
        QVERIFY(!devices.at(0).unstable);
        QCOMPARE(devices.at(0).marks.size(), 1);
        QCOMPARE(QLatin1String(kFigures[devices.at(0).marks.at(0).figure].key), QLatin1String("gen_tps"));
        QVERIFY(devices.at(0).marks.at(0).reason.startsWith("generation CV "));
        const QJsonObject block = finalDocument(runs, {})["repetitions"].toObject();
        const QJsonObject device = block["devices"].toArray().at(0).toObject();
        QCOMPARE(device["headline"].toObject()["gen_tps"].toDouble(), 40.0); // the median, not the central run's
        QCOMPARE(device["marks"].toArray().size(), 1);
        const QJsonObject interval = device["gen_tps"].toObject()["interval"].toObject();
        QCOMPARE(interval["n"].toInt(), 5);
        QCOMPARE(interval["low"].toDouble(), 29.0);
        QCOMPARE(interval["high"].toDouble(), 41.0);
    }
};

QTEST_GUILESS_MAIN(TestUncertainty)
#include "tst_uncertainty.moc"
