// Summary of one benchmark run: shown by the result page, stored by the local database.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

#include "orchestration/catalogtypes.h"
#include "orchestration/deviceresult.h"

// Extended tests that were asked for but could not run on a device whose questions had
// run: the platform and the runner's own sentence. The device's result stands.
struct WorkloadsNotRun {
    DeviceType device = DeviceType::CPU;
    int platform = 0; // ComputePlat
    QString reason;
};

struct BenchSummary {
    int score = 0; // best device score; 0 when no device scored
    DeviceType bestDeviceType = DeviceType::CPU;
    LlmModel model = LlmModel::OrionStar;
    qint64 starttime = 0;
    qint64 endtime = 0;
    QString qver;
    QString cpuName;
    QString gpuName;
    qint64 totalMemory = 0;
    qint64 gpuMemory = 0;
    QList<DeviceType> deviceTypes;
    QMap<DeviceType, DeviceResult> deviceResults;
    // A run of repetitions: the document's "repetitions" block (each device's figures with
    // median, interval and marks); empty for one pass. Not part of the stored record.
    QJsonObject repetitions;
    // The machine's own noise over a run of repetitions (a document's metadata.noise, with
    // "floor" when it is above the figures' target); empty for one pass. Not stored either.
    QJsonObject noise;
    // The extended workloads' figures as the document's "workloads" (over the repetitions
    // with their spread, when there were several); empty when none ran. Never scored, and
    // not part of the stored record: the run history keeps them in a table of their own.
    QJsonArray workloads;
    // Of this run only: neither stored nor reported, so a run read back from the history has none.
    QList<WorkloadsNotRun> workloadsNotRun;

    void reset() { *this = BenchSummary(); }
};

Q_DECLARE_METATYPE(BenchSummary)
