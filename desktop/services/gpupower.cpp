/*
 * Runs a command-line power sampler as a child process and turns its output into an energy figure.
 * start() launches the tool, each arrival of output triggers readLines(), which cuts whole lines
 * out of m_pending and stores the parsed ones in m_samples. stop() ends the process group, drains
 * what is left and integrates the list. Both start() and the destructor go through stop(), so one
 * child at a time belongs to the object.
 */
#include "services/gpupower.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QTimeZone>
#include <cmath>
#include <utility>

#include "orchestration/processgroup.h"

std::optional<PowerSample> parsePowerLine(const QByteArray &line)
{
    const QList<QByteArray> fields = line.trimmed().split(',');
    if (fields.size() != 2)
        return std::nullopt;
    QDateTime when =
        QDateTime::fromString(QString::fromLatin1(fields[0].trimmed()), QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz"));
    if (!when.isValid())
        return std::nullopt;
    // Relabels the parsed digits as UTC without shifting them.
    when.setTimeZone(QTimeZone::utc());
    bool ok = false;
    const double watts = fields[1].trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(watts) || watts < 0)
        return std::nullopt;
    return PowerSample{when.toMSecsSinceEpoch(), watts};
}

std::optional<double> integrateJoules(const QList<PowerSample> &samples)
{
    if (samples.size() < 2)
        return std::nullopt;
    double joules = 0;
    for (qsizetype i = 1; i < samples.size(); ++i) {
        const qint64 dt = samples[i].ms - samples[i - 1].ms;
        // A single repeated or backward stamp voids the whole figure, not just that pair.
        if (dt <= 0)
            return std::nullopt;
        // Mean power times seconds: 100 W and 140 W taken 200 ms apart add 120 * 0.2 = 24 J.
        joules += (samples[i].watts + samples[i - 1].watts) / 2 * (double(dt) / 1000);
    }
    return joules;
}

GpuPowerSampler::GpuPowerSampler(QString program, int intervalMs, QObject *parent)
    : QObject(parent), m_program(std::move(program)), m_intervalMs(intervalMs)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &GpuPowerSampler::readLines);
}

GpuPowerSampler::~GpuPowerSampler()
{
    stop();
}

bool GpuPowerSampler::start()
{
    // Must precede the clearing: it ends an earlier child, whose late output would otherwise land
    // among the new samples.
    stop();
    m_samples.clear();
    m_pending.clear();
    const QString path = QStandardPaths::findExecutable(m_program);
    if (path.isEmpty())
        return false;
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // The sampling loop never ends by itself: it must not outlive us.
    processgroup::prepare(m_process);
    m_process.start(path, {QStringLiteral("--query-gpu=timestamp,power.draw"), QStringLiteral("--format=csv,noheader,nounits"),
                           QStringLiteral("-i"), QStringLiteral("0"), QStringLiteral("-lms"), QString::number(m_intervalMs)});
    return m_process.waitForStarted(5000);
}

std::optional<double> GpuPowerSampler::stop()
{
    // A child that exited by itself still leaves samples to integrate, so only a stopped process
    // with an empty list returns early. A second stop() ends here.
    if (m_process.state() == QProcess::NotRunning && m_samples.isEmpty())
        return std::nullopt;
    if (m_process.state() != QProcess::NotRunning) {
        readLines();
        processgroup::killGroup(m_process);
        m_process.waitForFinished(2000);
    }
    // Takes what was written between the first read and the exit.
    readLines();
    const std::optional<double> joules = integrateJoules(m_samples);
    m_samples.clear();
    return joules;
}

void GpuPowerSampler::readLines()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    // An unfinished tail waits in m_pending for the next read; "151.2" followed by "7\n" must not
    // count as 151.2. Lines that do not parse are dropped, and the integration then spans the gap.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        if (const auto sample = parsePowerLine(m_pending.left(end)))
            m_samples.append(*sample);
        m_pending.remove(0, end + 1);
    }
    // A line never ends: a tool that prints something else is not read without limit.
    if (m_pending.size() > 4096)
        m_pending.clear();
}
