// zyntrabench's command line.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "orchestration/catalogtypes.h"

struct BenchOptions {
    LlmModel model = LlmModel::QianWen;
    QString modelFile; // --model-file: a GGUF of the user's choice (model Custom until its digest says otherwise)
    QList<DeviceType> types{DeviceType::GPU, DeviceType::CPU};
    int repeat = 1;
    bool warmup = false;
    int pauseSeconds = 0; // idle time before each pass after the first
    double untilCi = 0;   // per cent; above 0: add passes until every interval is this narrow
    int maxRepeat = 20;   // the cap of --until-ci
    int maxSeconds = 3600; // the time cap of --until-ci
    QStringList workloads; // --workloads, in the order they run
    bool workloadsOnly = false; // --workloads-only: the workloads instead of the question set
    QString output = QStringLiteral("json"); // json, jsonl, csv, md
    QString outFile;                         // empty: standard output
    bool verbose = false;
    bool store = true;
    bool report = false;
    // A missing catalogue model is downloaded from its source unless this is set.
    bool download = true;
    // --hf REPO[:FILE][@REVISION]: a GGUF of a hub repository instead of a catalogue model.
    QString hf;
    bool help = false;
    bool version = false;
    QString error; // why the command line was refused; empty when it was accepted
};

// The arguments after the program name.
BenchOptions parseBenchOptions(const QStringList &args);
const char *benchUsage();

// Exit statuses; the first three predate the others and keep their meaning.
enum BenchExit { ExitScored = 0, ExitNotScored = 1, ExitUsage = 2, ExitNotRunnable = 2, ExitStopped = 130 };
