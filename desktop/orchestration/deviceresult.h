// The score record of one device in one run; the local database stores the fields
// in this order.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include "orchestration/catalogtypes.h"
#include "orchestration/devicephases.h"

// A platform of the device class whose runner could not start in this run, and the
// system's reason (the loader's line, for one).
struct PlatformStartFailure {
    int platform = 0; // ComputePlat
    QString detail;
};

struct DeviceResult {
    int model = 0;      // LlmModel
    int platform = 0;   // ComputePlat
    int devicetype = 0; // DeviceType
    QString devicename;
    qint64 starttime = 0; // seconds since 1970 UTC
    qint64 endtime = 0;
    qint64 totalmem = 0;
    qint64 freemem = 0;
    int score = 0;
    int speed = 0; // tokens per second
    double accuracy = 0;
    int sum_t_load_ms = 0;
    int sum_t_predict_ms = 0;
    int sum_t_total_ms = 0;
    int sum_n_tokens_prompt = 0;
    int sum_n_tokens_instruct = 0;
    int sum_n_tokens_output = 0;
    int sum_n_tokens_total = 0;
    int sum_n_eval = 0;
    int sum_t_eval_ms = 0;
    int sum_n_p_eval = 0;
    int sum_t_p_eval_ms = 0;
    int sum_n_sample = 0;
    int sum_t_sample_ms = 0;
    int choice_sum_t_load_ms = 0;
    int choice_sum_t_total_ms = 0;
    int choice_sum_n_tokens_total = 0;
    double choice_raw_speed_score = 0;
    double overview_raw_speed_score = 0;
    double raw_speed_score = 0;
    double raw_load_score = 0;
    int n_valid_questions = 0;
    double avg_t_load_ms = 0;
    bool started = false;
    // Not part of the stored record: a summary read back from the database has none.
    DevicePhases phases;
    // Set when the device ran but its result does not count (kFailGpuNotUsed), or its
    // runner could not start (kFailRunnerStart, with the system's reason in failDetail);
    // not stored.
    QString failReason;
    QString failDetail;
    // Every platform of the class that could not start, in the order tried; the platform
    // that ran after them, if any, is `platform`. Not stored.
    QList<PlatformStartFailure> startFailures;
    // The device that computed when it was not the class's own (a GPU platform's layers on
    // the CPU: "CPU (AMD EPYC)"), as the runner attributed it. Not stored.
    QString computedBy;
    // Multiple-choice questions answered and answered right; not in the binary record (the
    // run history keeps them beside it).
    int n_choice = 0;
    int n_correct = 0;
};

// A GPU platform's run whose layers stayed on the CPU, or that did not say where they went.
inline const char kFailGpuNotUsed[] = "gpu_not_used";
// The platform's runner could not be started at all, so no question ran.
inline const char kFailRunnerStart[] = "runner_not_started";
