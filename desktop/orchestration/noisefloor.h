// The machine's own noise around a run: a fixed CPU loop timed before, between and after
// the passes on every processor the runner may use, the load average, the steal time and
// whether the machine is virtual. A figure cannot be told apart from another by less than
// the machine itself varies; metadata.noise says by how much that is.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The text the console and the desktop show when the floor is above a figure's target:
// "this machine's own speed varies by 13.0 %; differences below ~36 % cannot be told apart".
// The second figure is 1.96 · √2 times the first: what two single passes can tell apart.
QString noiseFloorText(double loopCv);
// The smallest difference (a fraction) between two runs that a machine with this loop CV
// can tell apart: 1.96 · √2 · CV.
double noiseFloorDifference(double loopCv);
// The target a figure is held to when no --until-ci target is given (a fraction).
constexpr double kNoiseTarget = 0.03;

// Coefficient of variation (sample standard deviation over the mean); 0 for fewer than two.
double coefficientOfVariation(const QList<double> &values);

class NoiseFloor {
public:
    // processors: where the loop's threads run, one each (empty: the ones this process may use).
    explicit NoiseFloor(QList<int> processors = {});

    // Times the loop for about a second (kRounds rounds); `when` names the moment.
    void measure(const QString &when);
    // CV of all rounds of all measurements so far.
    double loopCv() const;
    int measurements() const { return int(m_samples.size()); }
    // {"loop_cv", "loop_cv_between", "loop": {...}, "load_average", "steal_fraction", "virtualisation"}.
    QJsonObject toJson() const;

    static constexpr int kRounds = 10;

private:
    double timeRound() const; // ms of one round on every processor at once

    struct Sample {
        QString when;
        QList<double> roundsMs;
    };
    QList<int> m_processors;
    quint64 m_iterations = 0; // per round and thread, fixed at the first measurement
    QList<Sample> m_samples;
    QList<double> m_loadStart;
    QList<quint64> m_statStart; // the "cpu" line of /proc/stat at the first measurement
};

// The processors this process may run on.
QList<int> allowedProcessors();
// {"virtual": bool, "kind": …, "source": "systemd-detect-virt" | "DMI" | "cpu flags"}, or
// "not available".
QJsonValue virtualisation();
