// A run's arithmetic as plain functions over values: the session applies them to its
// question results when a run ends; tests feed them tables.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "orchestration/benchsummary.h"
#include "orchestration/catalogtypes.h"
#include "orchestration/deviceresult.h"
#include "orchestration/questionresult.h"
#include "record/progressrecord.h"
#include "score/devicescore.h"

// What the machine says about itself, read once per scoring.
struct MachineFacts {
    QList<GpuInfo> gpus; // the last hardware check's list
    qint64 totalMemory = 0;
    qint64 availableMemory = 0;
    QStringList cpuNames; // system information's lists; may be empty
    QStringList gpuNames;
};

// The question's result as one runner record of device class d gives it; its
// overview_raw_score is left as it was.
QuestionResult withRecord(QuestionResult q, const ProgressRecord &record, DeviceType d);

// truncate32 and the score formula itself are shared with the console and the report service.

// An overview question's raw score; its stored one when the run took no time beyond loading.
double overviewRawScore(const QuestionResult &q);

// False when a received question's runner did not put its layers on a GPU, or did not say.
bool computedOnGpu(const QMap<int, QuestionResult> &questions);

// One device's score record; a GPU device whose layers did not go to a GPU gets
// kFailGpuNotUsed and no score. The run facts of `r` (platform, times, started) are kept and
// its sums continued; the overview questions carry their raw scores already.
DeviceResult scoreDevice(DeviceResult r, DeviceType d, LlmModel model, const QMap<int, QuestionResult> &questions,
                         const MachineFacts &machine);

// The three terms a device's score is the sum of, from its stored figures: the choice
// questions' rate times their accuracy, the open questions' quality-weighted rate, and
// the load time's term. total() is the score before truncation.
struct ScoreTerms {
    double choice = 0;
    double overview = 0;
    double load = 0;
    double total() const { return choice + overview + load; }
};
ScoreTerms scoreTerms(const DeviceResult &r);

// The run summary over the scored devices: the best score (an equal later score does not
// take it) and the machine's names and memory. Start and end times of `s` are kept.
BenchSummary summarise(BenchSummary s, LlmModel model, const QList<DeviceType> &types,
                       const QMap<DeviceType, DeviceResult> &devices, const QString &qver, const MachineFacts &machine);
