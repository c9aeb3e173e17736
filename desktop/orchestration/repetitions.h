// The repetitions of one run gathered per device from their result documents: each
// figure's spread, the "unstable" mark, the central repetition and the document that
// carries them. zyntrabench and the desktop both repeat a run this way.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "orchestration/runstats.h"

// The figures reported per device and repetition, in output order.
struct FigureDef {
    const char *key;   // member of jsonl/csv rows and of the "repetitions" block
    const char *label; // for the table
    const char *unit;
};
extern const FigureDef kFigures[5];

// A figure whose spread over the repetitions is above the threshold; each figure is judged
// on its own, so a generation rate that scatters marks the device even when the score,
// which a model answering wrong reduces to its load term, does not.
struct FigureMark {
    int figure = 0; // index into kFigures
    QString reason;
};

struct DeviceRuns {
    int devicetype = 0;
    QString platform;
    QString devicename;
    QList<QJsonObject> rows; // one flat row per repetition (see runRow)
    FigureStats stats[5];    // per figure of kFigures
    bool unstable = false; // the score's own mark, as before the per-figure marks
    QString unstableReason;
    QList<FigureMark> marks;
};

// A flat row of one device in one repetition: run, devicetype, device, platform,
// devicename, score, speed, accuracy and the figures.
QJsonObject runRow(int run, const QJsonObject &deviceScore);
QList<DeviceRuns> collectDeviceRuns(const QList<QJsonObject> &runs, double unstableCv = kUnstableCv);
// Index of the repetition whose best score is the median (the lower one for an even count).
int centralRun(const QList<QJsonObject> &runs);

// The central repetition's document with "repetitions" (and "metadata" when given) added.
// The headline figures of each device are the per-figure medians ("headline"); the
// central repetition is the run's record, and "central" says which it was.
QJsonObject finalDocument(const QList<QJsonObject> &runs, const QJsonObject &metadata);

// Whether a run of repetitions is sure enough to stop: every figure a device measured has a
// 95 % interval whose half-width is at most `target` (a fraction) of its median, from at
// least kUntilCiMinimum repetitions. notReached names the others ("CPU load ±7.3 %").
constexpr int kUntilCiMinimum = 3;
struct UntilCiCheck {
    bool reached = false;
    QStringList notReached;
};
UntilCiCheck untilCiCheck(const QList<QJsonObject> &runs, double target);
