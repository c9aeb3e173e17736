/*
 * Times a fixed amount of integer work on a set of processors and turns the spread of the timings
 * into a noise figure. NoiseFloor::measure comes first: its first call records the starting load
 * and CPU counters and sets the loop length that later calls reuse. Each call adds one sample of
 * rounds, from which loopCv and toJson compute. toJson also reads the closing load and counters at
 * the moment it is called, so it belongs after the last measurement.
 */
#include "orchestration/noisefloor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

constexpr double kRoundTargetMs = 100; // ten rounds make the second a measurement takes

// The fixed work: a multiply-add chain the compiler cannot fold away.
quint64 spin(quint64 iterations, quint64 seed)
{
    volatile quint64 sink = 0;
    // The seed changes only the starting value; the amount of work depends on the iteration count
    // alone.
    quint64 x = seed | 1;
    for (quint64 i = 0; i < iterations; ++i)
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    sink = x;
    return sink;
}

QList<double> loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    QList<double> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> fields = f.readAll().split(' ');
    // The first three fields are the load averages over 1, 5 and 15 minutes. An unreadable file
    // gives an empty list, which toJson reports as "not available".
    for (int i = 0; i < 3 && i < fields.size(); ++i)
        out.append(fields.at(i).toDouble());
    return out;
}

// user nice system idle iowait irq softirq steal … of the first line of /proc/stat.
QList<quint64> cpuTimes()
{
    QFile f(QStringLiteral("/proc/stat"));
    QList<quint64> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The kernel puts two spaces after "cpu"; without simplified() the split would produce an
    // empty field and shift every counter by one.
    const QByteArray line = f.readLine().simplified();
    const QList<QByteArray> fields = line.split(' ');
    if (fields.isEmpty() || fields.first() != "cpu")
        return out;
    for (int i = 1; i < fields.size(); ++i)
        out.append(fields.at(i).toULongLong());
    return out;
}

QJsonArray numbers(const QList<double> &v)
{
    QJsonArray a;
    for (double x : v)
        a.append(x);
    return a;
}

QString readSmall(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.read(256)).trimmed() : QString();
}

} // namespace

QString noiseFloorText(double loopCv)
{
    return QStringLiteral("this machine's own speed varies by %1 %; differences below ~%2 % cannot be told apart")
        .arg(loopCv * 100, 0, 'f', 1)
        .arg(std::round(noiseFloorDifference(loopCv) * 100), 0, 'f', 0);
}

double noiseFloorDifference(double loopCv)
{
    // The difference of two independent runs spreads √2 times as wide as one run, and 1.96 is the
    // 95 % bound of a normal distribution. Together they make about 2.77, so a CV of 0.01 gives
    // 0.028.
    return loopCv * 1.96 * std::sqrt(2.0);
}

double coefficientOfVariation(const QList<double> &values)
{
    if (values.size() < 2)
        return 0;
    double mean = 0;
    for (double v : values)
        mean += v;
    mean /= double(values.size());
    double squares = 0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    // Dividing by n - 1 gives the sample deviation: for 90 and 110 the mean is 100, the squares
    // sum to 200, and the result is √200 / 100, about 0.14. A zero mean returns 0 rather than
    // dividing by it.
    return mean != 0 ? std::sqrt(squares / double(values.size() - 1)) / std::fabs(mean) : 0;
}

QList<int> allowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    QList<int> out;
    // On failure the list stays empty, which the NoiseFloor constructor turns into a single
    // unplaced thread.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return out;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            out.append(c);
    return out;
}

namespace {

// What systemd-detect-virt says with `option`; empty when it cannot be asked.
QString detectVirt(const char *option)
{
    QProcess p;
    p.start(QStringLiteral("systemd-detect-virt"), {QLatin1String(option)});
    if (!p.waitForStarted(5000))
        return {};
    // A hung tool is killed and then waited for, so the process is given time to end before the
    // QProcess is destroyed.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    // The exit code is deliberately left out of the test: the tool prints "none" with a non-zero
    // code on bare hardware, and that is a valid answer.
    return p.exitStatus() == QProcess::NormalExit ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
}

} // namespace

// Asks three sources in turn, and the first that answers decides: systemd-detect-virt, then the
// DMI names, then the CPU flags. "none" from the tool is an answer too, so it ends the search with
// virtual set to false.
QJsonValue virtualisation()
{
    // A container is no virtual machine: its processors are the host's, so both are told.
    const QString vm = detectVirt("--vm");
    if (!vm.isEmpty()) {
        QJsonObject o{{QStringLiteral("virtual"), vm != QLatin1String("none")},
                      {QStringLiteral("kind"), vm},
                      {QStringLiteral("source"), QStringLiteral("systemd-detect-virt")}};
        const QString container = detectVirt("--container");
        if (!container.isEmpty())
            o.insert(QStringLiteral("container"), container);
        return o;
    }
    const QString vendor = readSmall(QStringLiteral("/sys/class/dmi/id/sys_vendor"));
    const QString product = readSmall(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (!vendor.isEmpty() || !product.isEmpty()) {
        static const QRegularExpression known(
            QStringLiteral("KVM|QEMU|VMware|VirtualBox|Xen|Virtual Machine|Bochs|Parallels|Amazon EC2|Google Compute"),
            QRegularExpression::CaseInsensitiveOption);
        const QString both = vendor + QLatin1Char(' ') + product;
        const QRegularExpressionMatch m = known.match(both);
        // On a match the kind is just the matched word; otherwise it is the vendor and product
        // text, which then describes the physical machine.
        return QJsonObject{{QStringLiteral("virtual"), m.hasMatch()},
                           {QStringLiteral("kind"), m.hasMatch() ? m.captured(0) : both.trimmed()},
                           {QStringLiteral("source"), QStringLiteral("DMI")}};
    }
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        const bool flagged = cpuinfo.readAll().contains(" hypervisor");
        return QJsonObject{{QStringLiteral("virtual"), flagged},
                           {QStringLiteral("kind"), flagged ? QStringLiteral("hypervisor") : QStringLiteral("none")},
                           {QStringLiteral("source"), QStringLiteral("cpu flags")}};
    }
    return QStringLiteral("not available");
}

NoiseFloor::NoiseFloor(QList<int> processors) : m_processors(std::move(processors))
{
    if (m_processors.isEmpty())
        m_processors = allowedProcessors();
    if (m_processors.isEmpty())
        m_processors = {-1}; // one unplaced thread
}

double NoiseFloor::timeRound() const
{
    // The clock covers thread creation and runs until the last join, so the slowest processor sets
    // the round's time.
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> threads;
    for (const int cpu : m_processors) {
        threads.emplace_back([cpu, n = m_iterations] {
            // -1 stands for no fixed processor and must not reach CPU_SET, which needs a valid
            // index.
            if (cpu >= 0) {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(cpu, &set);
                pthread_setaffinity_np(pthread_self(), sizeof set, &set);
            }
            // Adding 2 keeps the seed positive even for -1, which gives 1.
            spin(n, quint64(cpu + 2));
        });
    }
    for (std::thread &th : threads)
        th.join();
    return double(t.nsecsElapsed()) / 1e6;
}

void NoiseFloor::measure(const QString &when)
{
    if (m_samples.isEmpty()) {
        m_loadStart = loadAverage();
        m_statStart = cpuTimes();
        // The loop's length is fixed once, from a short trial, and kept for every measurement.
        m_iterations = 1 << 20;
        // timeRound reads m_iterations, so the trial count has to be set before this. If 1,048,576
        // iterations take 2 ms, the count is scaled by 100 / 2 to 52,428,800. The lower bound of
        // 0.01 ms keeps the division finite.
        const double trial = std::max(0.01, timeRound());
        m_iterations = quint64(double(m_iterations) * kRoundTargetMs / trial);
    }
    Sample s{when, {}};
    for (int r = 0; r < kRounds; ++r)
        s.roundsMs.append(timeRound());
    m_samples.append(s);
}

double NoiseFloor::loopCv() const
{
    // Rounds of all samples are pooled, so jitter within a measurement and drift between
    // measurements both count.
    QList<double> all;
    for (const Sample &s : m_samples)
        all += s.roundsMs;
    return coefficientOfVariation(all);
}

QJsonObject NoiseFloor::toJson() const
{
    QJsonArray samples;
    QList<double> means;
    for (const Sample &s : m_samples) {
        double sum = 0;
        for (double v : s.roundsMs)
            sum += v;
        // Averaging each sample first removes most of the jitter between rounds, so
        // loop_cv_between mainly shows drift from one measurement to the next.
        means.append(sum / double(s.roundsMs.size()));
        samples.append(QJsonObject{{QStringLiteral("when"), s.when}, {QStringLiteral("round_ms"), numbers(s.roundsMs)}});
    }
    QJsonArray processors;
    for (int c : m_processors)
        processors.append(c);
    QJsonObject o{{QStringLiteral("loop_cv"), loopCv()},
                  {QStringLiteral("loop_cv_between"), coefficientOfVariation(means)},
                  {QStringLiteral("loop"),
                   QJsonObject{{QStringLiteral("processors"), processors},
                               {QStringLiteral("rounds"), kRounds},
                               {QStringLiteral("iterations_per_round"), double(m_iterations)},
                               {QStringLiteral("samples"), samples}}},
                  {QStringLiteral("virtualisation"), virtualisation()}};
    const QList<double> loadEnd = loadAverage();
    o.insert(QStringLiteral("load_average"),
             loadEnd.isEmpty() ? QJsonValue(QStringLiteral("not available"))
                               : QJsonValue(QJsonObject{{QStringLiteral("start"), numbers(m_loadStart)},
                                                        {QStringLiteral("end"), numbers(loadEnd)}}));
    // Steal is the eighth field; older kernels without it give no figure.
    const QList<quint64> statEnd = cpuTimes();
    // The counters only accumulate, so the share comes from their differences: 20 ticks of steal
    // in 1000 ticks overall give 0.02. The sum stops at eight fields because the guest times after
    // them are already contained in user and nice.
    if (m_statStart.size() >= 8 && statEnd.size() >= 8) {
        quint64 total = 0;
        for (int i = 0; i < 8; ++i)
            total += statEnd.at(i) - m_statStart.at(i);
        o.insert(QStringLiteral("steal_fraction"), total > 0 ? double(statEnd.at(7) - m_statStart.at(7)) / double(total) : 0.0);
    } else {
        o.insert(QStringLiteral("steal_fraction"), QStringLiteral("not available"));
    }
    return o;
}
