// Energy of an NVIDIA GPU over a device's run: its board power sampled with nvidia-smi
// and integrated over the samples' own time stamps. Where the tool is missing, the GPU
// does not report its power ("[N/A]") or fewer than two samples came, there is no
// figure: nothing is estimated.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <optional>

struct PowerSample {
    qint64 ms = 0; // the tool's time stamp, milliseconds since the epoch (UTC)
    double watts = 0;
};

// One line of "--query-gpu=timestamp,power.draw --format=csv,noheader,nounits":
// "2026/12/22 09:30:01.123, 151.27". Nothing for "[N/A]", a header or garbage.
std::optional<PowerSample> parsePowerLine(const QByteArray &line);
// Joules by the trapezoid rule; nothing with fewer than two samples or when time does not
// move forward between them.
std::optional<double> integrateJoules(const QList<PowerSample> &samples);

class GpuPowerSampler : public QObject {
    Q_OBJECT
public:
    // `program` is looked up in PATH; GPU 0 is the one the runners compute on by default.
    explicit GpuPowerSampler(QString program = QStringLiteral("nvidia-smi"), int intervalMs = 200,
                             QObject *parent = nullptr);
    ~GpuPowerSampler() override;

    // False when the tool cannot be started (not installed: the usual case without NVIDIA).
    bool start();
    // Ends sampling and gives the energy since start(), if the samples allow one.
    std::optional<double> stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

private:
    void readLines();

    QString m_program;
    int m_intervalMs;
    QProcess m_process;
    QByteArray m_pending;
    QList<PowerSample> m_samples;
};
