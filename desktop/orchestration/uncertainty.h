// How sure a figure is, and whether two sets of passes differ: the interval of a median,
// the ratio of two medians with its interval, the Hodges–Lehmann shift, and the verdict a
// comparison gives. Plain functions of the values; every resampling starts from a fixed
// seed, so the same values always give the same document.
#pragma once

#include <QList>
#include <QString>
#include <QtNumeric>

// From this many values on, intervals come from the percentile bootstrap; below it from
// Student's t (of the mean, or of the mean log for a ratio), which is named in the result.
constexpr int kBootstrapMinimum = 5;
constexpr int kBootstrapResamples = 4000;
constexpr quint64 kBootstrapSeed = 0x7a796e747261ULL;

// The 97.5 % quantile of Student's t with `df` degrees of freedom (df ≥ 1); tabled to 30,
// then a close approximation.
double tQuantile975(int df);

struct Interval {
    double low = qQNaN();
    double high = qQNaN();
    QString method; // kMethod… below; empty when there is no interval
    bool known() const { return !method.isEmpty(); }
};

inline constexpr const char kMethodBootstrapMedian[] = "percentile bootstrap of the median";
inline constexpr const char kMethodTMean[] = "t-interval of the mean";
inline constexpr const char kMethodBootstrapRatio[] = "percentile bootstrap of the ratio of medians";
inline constexpr const char kMethodWelchLog[] = "Welch t-interval of the ratio of geometric means";
inline constexpr const char kMethodMoses[] = "Moses interval of the Hodges-Lehmann shift";

// 95 % interval of the median of `values`: bootstrap for kBootstrapMinimum values or more,
// else the t-interval of the mean (which then is the centre it is about); none for one value.
Interval medianInterval(const QList<double> &values);
// Half the interval's width as a fraction of `centre`; +inf without an interval or centre.
double halfWidthFraction(const Interval &interval, double centre);

struct RatioEstimate {
    double ratio = qQNaN(); // median(b) / median(a), or the ratio of geometric means (Welch)
    Interval interval;      // 95 %
};
// B over A. Needs two values on each side and positive figures; else nothing is known.
RatioEstimate ratioOfMedians(const QList<double> &a, const QList<double> &b);

struct ShiftEstimate {
    double shift = qQNaN(); // median of all differences b - a
    Interval interval;      // 95 %; unknown when the sizes are too small to bound it
};
// The Hodges–Lehmann shift of b against a, with the distribution-free interval from the
// Mann–Whitney distribution (exact up to 50 values a side, normal beyond).
ShiftEstimate hodgesLehmannShift(const QList<double> &a, const QList<double> &b);
// Number of the m·n orderings of two samples of sizes m and n with U ≤ u, over the total:
// P(U ≤ u) under no difference, without ties.
double mannWhitneyCdf(int m, int n, int u);

enum class Verdict { Faster, Slower, NoDifference, OneRunEach, TooFewRuns };
// "faster", "slower", "no difference shown", "one run each: cannot tell", "too few runs: cannot tell".
QString verdictText(Verdict v);
// From the interval of B/A; for a figure where lower is better (times) a ratio below 1 is faster.
Verdict ratioVerdict(int passesA, int passesB, const Interval &ratio, bool higherIsBetter);
// The smallest change of B against A (as a fraction) these passes could have told apart:
// half the ratio interval's width on the log scale. NaN without an interval.
double smallestDetectable(const Interval &ratio);
// The slowdown (as a fraction, 0.05 = 5 %) that B shows against A for certain: how far the
// whole ratio interval lies on the slow side of 1, in speed terms; 0 when it does not.
double certainSlowdown(const Interval &ratio, bool higherIsBetter);
