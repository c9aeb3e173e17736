/*
 * Turns lists of measured values into centres with 95 % intervals, and intervals into verdicts.
 * With enough values medianInterval and ratioOfMedians sort thousands of resampled statistics and
 * cut both tails; with fewer they use Student's t. hodgesLehmannShift instead lets the
 * Mann–Whitney distribution decide which sorted differences bound the shift. Each bootstrap call
 * seeds its own generator, so no state passes between calls and their order does not matter. An
 * Interval with an empty method means unknown, and the functions that read one test that before
 * its bounds.
 */
#include "orchestration/uncertainty.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// splitmix64: a small generator whose sequence is the same on every compiler and library,
// unlike the standard distributions.
class Resampler {
public:
    explicit Resampler(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        // The additions and multiplications rely on unsigned 64-bit wrap-around. Changing a
        // constant or a shift changes every bootstrap interval.
        quint64 z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // An index in [0, n); the modulo's bias is below 1e-16 for the sizes used here.
    qsizetype index(qsizetype n) { return qsizetype(next() % quint64(n)); }

private:
    quint64 m_state;
};

// Expects sorted, non-empty input, since with n = 0 the index n / 2 - 1 would wrap. 1, 2, 4, 9
// give (2 + 4) / 2 = 3.
double sortedMedian(const std::vector<double> &v)
{
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return sortedMedian(v);
}

// One resample's median, drawn with replacement from `from` into `scratch`.
double resampleMedian(Resampler &r, const QList<double> &from, std::vector<double> &scratch)
{
    // The buffer is resized on each draw because ratioOfMedians uses one buffer for two samples
    // that may differ in length.
    scratch.resize(size_t(from.size()));
    for (double &x : scratch)
        x = from.at(r.index(from.size()));
    std::sort(scratch.begin(), scratch.end());
    return sortedMedian(scratch);
}

// The 2.5 % and 97.5 % points of the sorted bootstrap statistics.
Interval percentileInterval(std::vector<double> stats, const char *method)
{
    std::sort(stats.begin(), stats.end());
    const size_t b = stats.size();
    // With 4000 statistics lo is 100 and hi is 3900 - 1 = 3899, so 100 values are left out at each
    // end.
    const size_t lo = size_t(std::floor(0.025 * double(b)));
    const size_t hi = size_t(std::ceil(0.975 * double(b))) - 1;
    return Interval{stats[lo], stats[std::min(hi, b - 1)], QString::fromLatin1(method)};
}

struct MeanSd {
    double mean = 0;
    double sd = 0;
};

MeanSd meanSd(const QList<double> &v)
{
    MeanSd m;
    for (double x : v)
        m.mean += x;
    m.mean /= double(v.size());
    double squares = 0;
    for (double x : v)
        squares += (x - m.mean) * (x - m.mean);
    // Dividing by n - 1 gives the sample deviation; a single value would divide by zero and gets 0
    // instead.
    m.sd = v.size() > 1 ? std::sqrt(squares / double(v.size() - 1)) : 0;
    return m;
}

QList<double> logs(const QList<double> &v)
{
    QList<double> out;
    for (double x : v)
        out.append(std::log(x));
    return out;
}

// Guards the logarithms and the division by a median. NaN fails x > 0, but an empty list passes,
// so callers check the size first.
bool allPositive(const QList<double> &v)
{
    return std::all_of(v.cbegin(), v.cend(), [](double x) { return x > 0 && std::isfinite(x); });
}

// Counts of U = 0 … m·n over the C(m+n, m) orderings, by the recurrence
// N(i, j, u) = N(i-1, j, u-j) + N(i, j-1, u), kept as fractions of each total.
std::vector<double> mannWhitneyDistribution(int m, int n)
{
    // row[j] holds the distribution for (i, j); i grows from 0.
    std::vector<std::vector<double>> row(size_t(n) + 1, std::vector<double>{1.0});
    // Only the previous row is kept. Fractions are used because the counts outgrow 64 bits well
    // before 50 a side. For m = n = 2 the result is 1/6, 1/6, 2/6, 1/6, 1/6.
    for (int i = 1; i <= m; ++i) {
        std::vector<std::vector<double>> next(size_t(n) + 1);
        next[0] = {1.0};
        for (int j = 1; j <= n; ++j) {
            // P(i, j, u) = i/(i+j) P(i-1, j, u-j) + j/(i+j) P(i, j-1, u)
            std::vector<double> p(size_t(i) * size_t(j) + 1, 0.0);
            // The weights add up to 1, so every distribution built here still sums to 1, up to
            // rounding.
            const double wi = double(i) / (i + j), wj = double(j) / (i + j);
            const std::vector<double> &left = row[size_t(j)]; // (i-1, j)
            for (size_t u = 0; u < left.size(); ++u)
                p[u + size_t(j)] += wi * left[u];
            const std::vector<double> &down = next[size_t(j) - 1]; // (i, j-1)
            for (size_t u = 0; u < down.size(); ++u)
                p[u] += wj * down[u];
            next[size_t(j)] = std::move(p);
        }
        row = std::move(next);
    }
    return row[size_t(n)];
}

constexpr int kExactMannWhitney = 50;

// The largest c with P(U ≤ c) ≤ 2.5 %; -1 when even U = 0 is more likely than that.
int mannWhitneyCritical(int m, int n)
{
    if (m <= kExactMannWhitney && n <= kExactMannWhitney) {
        const std::vector<double> p = mannWhitneyDistribution(m, n);
        double cumulative = 0;
        // Stays -1 for three values against three: U = 0 alone has probability 1/20, which is
        // above 2.5 %.
        int c = -1;
        for (size_t u = 0; u < p.size(); ++u) {
            cumulative += p[u];
            // The slack keeps rounding from rejecting an exact 2.5 %, as with sizes 1 and 39,
            // where P(U = 0) = 1/40. For 5 and 5, P(U ≤ 2) = 4/252 passes and P(U ≤ 3) = 7/252
            // does not, so c = 2.
            if (cumulative > 0.025 + 1e-12)
                break;
            c = int(u);
        }
        return c;
    }
    // Normal approximation with a continuity correction of 0.5. Sizes 60 and 60 give mean 1800 and
    // sd 190.5, hence c = 1426.
    const double mean = double(m) * n / 2, sd = std::sqrt(double(m) * n * (m + n + 1) / 12.0);
    return int(std::floor(mean - 1.959964 * sd - 0.5));
}

} // namespace

double tQuantile975(int df)
{
    static constexpr double table[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                                       2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                                       2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
    if (df < 1)
        return kInf;
    if (df <= 30)
        return table[df - 1];
    // Carries on from the table without a visible jump: 2.042 at df = 30, about 2.039 at 31,
    // falling towards the normal quantile 1.959964.
    return 1.959964 + 2.37 / df + 2.8 / (double(df) * df);
}

Interval medianInterval(const QList<double> &values)
{
    const qsizetype n = values.size();
    if (n < 2)
        return {};
    if (n >= kBootstrapMinimum) {
        Resampler r(kBootstrapSeed);
        std::vector<double> stats, scratch;
        stats.reserve(kBootstrapResamples);
        for (int k = 0; k < kBootstrapResamples; ++k)
            stats.push_back(resampleMedian(r, values, scratch));
        return percentileInterval(std::move(stats), kMethodBootstrapMedian);
    }
    const MeanSd m = meanSd(values);
    // For 10, 12, 14 the mean is 12 and sd 2, so half = 4.303 * 2 / √3 ≈ 4.97.
    const double half = tQuantile975(int(n) - 1) * m.sd / std::sqrt(double(n));
    return Interval{m.mean - half, m.mean + half, QString::fromLatin1(kMethodTMean)};
}

double halfWidthFraction(const Interval &interval, double centre)
{
    if (!interval.known() || centre == 0 || !std::isfinite(centre))
        return kInf;
    return (interval.high - interval.low) / 2 / std::fabs(centre);
}

RatioEstimate ratioOfMedians(const QList<double> &a, const QList<double> &b)
{
    RatioEstimate e;
    if (a.size() < 2 || b.size() < 2 || !allPositive(a) || !allPositive(b))
        return e;
    // Both sides must reach the minimum; five values against four take the Welch branch below.
    if (a.size() >= kBootstrapMinimum && b.size() >= kBootstrapMinimum) {
        e.ratio = medianOf({b.cbegin(), b.cend()}) / medianOf({a.cbegin(), a.cend()});
        Resampler r(kBootstrapSeed);
        std::vector<double> stats, scratch;
        stats.reserve(kBootstrapResamples);
        for (int k = 0; k < kBootstrapResamples; ++k) {
            // The draw from a is a statement of its own to fix the order in which the two samples
            // use the generator; within one expression it would be unspecified.
            const double ma = resampleMedian(r, a, scratch);
            stats.push_back(resampleMedian(r, b, scratch) / ma);
        }
        e.interval = percentileInterval(std::move(stats), kMethodBootstrapRatio);
        return e;
    }
    // Few passes: the ratio of geometric means, from the difference of the mean logs.
    const MeanSd la = meanSd(logs(a)), lb = meanSd(logs(b));
    const double va = la.sd * la.sd / double(a.size()), vb = lb.sd * lb.sd / double(b.size());
    const double se = std::sqrt(va + vb);
    e.ratio = std::exp(lb.mean - la.mean);
    double half = 0;
    // When all values on each side are equal, se is 0 and df would be 0 / 0, so the interval
    // shrinks to the ratio itself.
    if (se > 0) {
        // Welch's degrees of freedom: two sides of three values with equal variance give 4.
        // Rounding down takes the larger quantile and so the wider interval.
        const double df = (va + vb) * (va + vb) /
                          (va * va / double(a.size() - 1) + vb * vb / double(b.size() - 1));
        half = tQuantile975(int(std::floor(df))) * se;
    }
    // An interval symmetric in logs becomes the ratio divided and multiplied by the same factor,
    // so its lower bound cannot go negative.
    e.interval = Interval{std::exp(lb.mean - la.mean - half), std::exp(lb.mean - la.mean + half),
                          QString::fromLatin1(kMethodWelchLog)};
    return e;
}

double mannWhitneyCdf(int m, int n, int u)
{
    if (u < 0)
        return 0;
    const std::vector<double> p = mannWhitneyDistribution(m, n);
    double cumulative = 0;
    for (size_t k = 0; k < p.size() && int(k) <= u; ++k)
        cumulative += p[k];
    return std::min(cumulative, 1.0);
}

ShiftEstimate hodgesLehmannShift(const QList<double> &a, const QList<double> &b)
{
    ShiftEstimate e;
    if (a.isEmpty() || b.isEmpty())
        return e;
    std::vector<double> d;
    d.reserve(size_t(a.size() * b.size()));
    for (double y : b)
        for (double x : a)
            d.push_back(y - x);
    std::sort(d.begin(), d.end());
    e.shift = sortedMedian(d);
    const int c = mannWhitneyCritical(int(a.size()), int(b.size()));
    // c differences are dropped at each end: for 5 against 5, c = 2 and the bounds are d[2] and
    // d[22] of 25. The second test keeps the lower index below the upper.
    if (c >= 0 && size_t(c) < d.size() / 2)
        e.interval = Interval{d[size_t(c)], d[d.size() - 1 - size_t(c)], QString::fromLatin1(kMethodMoses)};
    return e;
}

QString verdictText(Verdict v)
{
    switch (v) {
    case Verdict::Faster:
        return QStringLiteral("faster");
    case Verdict::Slower:
        return QStringLiteral("slower");
    case Verdict::NoDifference:
        return QStringLiteral("no difference shown");
    case Verdict::OneRunEach:
        return QStringLiteral("one run each: cannot tell");
    case Verdict::TooFewRuns:
        break;
    }
    return QStringLiteral("too few runs: cannot tell");
}

Verdict ratioVerdict(int passesA, int passesB, const Interval &ratio, bool higherIsBetter)
{
    // One pass against several is not caught here; its interval is unknown, so it ends as
    // TooFewRuns.
    if (passesA <= 1 && passesB <= 1)
        return Verdict::OneRunEach;
    if (!ratio.known())
        return Verdict::TooFewRuns;
    if (ratio.low > 1)
        return higherIsBetter ? Verdict::Faster : Verdict::Slower;
    if (ratio.high < 1)
        return higherIsBetter ? Verdict::Slower : Verdict::Faster;
    return Verdict::NoDifference;
}

double smallestDetectable(const Interval &ratio)
{
    if (!ratio.known() || ratio.low <= 0)
        return qQNaN();
    // An interval from 0.96 to 1.04 gives √1.0833 - 1, about 4.1 %.
    return std::sqrt(ratio.high / ratio.low) - 1;
}

double certainSlowdown(const Interval &ratio, bool higherIsBetter)
{
    if (!ratio.known())
        return 0;
    if (higherIsBetter)
        return ratio.high < 1 ? 1 - ratio.high : 0;
    // For times the ratio is inverted into speed: a lower bound of 1.25 means at most 80 % of the
    // speed, a slowdown of 0.2.
    return ratio.low > 1 ? 1 - 1 / ratio.low : 0;
}
