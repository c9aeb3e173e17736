// The extended workloads' figures in the result document: per pass as the runners sent
// them, over the passes as medians with their spread and intervals. They sit beside the
// scores and never enter them.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QtGlobal>

#include "orchestration/catalogtypes.h"
#include "record/workloadrecord.h"

// "long-context", "long-answer", "concurrent": the order they run and are shown in.
QStringList allWorkloadNames();

// The figures of one step as the document spells them.
struct WorkloadFigureDef {
    const char *key;
    const char *label;
    const char *unit;
};
extern const WorkloadFigureDef kWorkloadFigures[8];

// One pass's "workloads": one entry per device and workload, in the order they arrived:
// {"devicetype", "device", "platform", "workload", "table", "steps": [{"step", "status",
// ["reason"], "n_prompt", "n_gen", "ttft_ms", "prompt_tps", "gen_tps", "gen_tps_per_sequence",
// "gen_tps_q1".."gen_tps_q4"}]}.
QJsonArray workloadsJson(const QList<WorkloadFigures> &received);

// Flat rows of every pass (run numbered from 1): run, devicetype, device, platform, workload,
// step, status and the figures of a measured step.
QList<QJsonObject> workloadRows(const QList<QJsonObject> &runs);

// Over the passes: the entries of the passes with each measured figure as its median, and
// "repetitions" per figure (values, spread and the 95 % interval of the median). A step that
// did not run in some pass keeps the reason of the first such pass and the passes it ran in.
QJsonArray workloadSummary(const QList<QJsonObject> &runs);

// What the workload table asks of a runner, for the time the workloads take.
struct WorkloadCost {
    qint64 promptTokens = 0; // every prompt of every step, sequences together (characters for the short ones)
    qint64 genSteps = 0;     // decode steps; sequences decoded together share a step
    int runs = 0;            // runner starts, each loading the model; 0 when the table cannot be read
};
WorkloadCost workloadCost(const QString &tablePath);
// Seconds the workloads take at the rates a run measured; 0 when the table or a rate is not known.
qint64 workloadSeconds(const WorkloadCost &cost, double promptTps, double genTps, double loadMs);
