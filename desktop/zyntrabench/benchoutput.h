// zyntrabench's results: the repetitions of one run gathered per device, their spread,
// and the four output formats. Pure functions of the result documents, one per
// measured repetition, so every format says the same numbers.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include "orchestration/runstats.h"

// The figures reported per device and repetition, in output order.
struct FigureDef {
    const char *key;   // member of jsonl/csv rows and of the "repetitions" block
    const char *label; // for the table
    const char *unit;
};
extern const FigureDef kFigures[5];

struct DeviceRuns {
    int devicetype = 0;
    QString platform;
    QString devicename;
    QList<QJsonObject> rows; // one flat row per repetition (see runRow)
    FigureStats stats[5];    // per figure of kFigures
    bool unstable = false;
    QString unstableReason;
};

// A flat row of one device in one repetition: run, devicetype, device, platform,
// devicename, score, speed, accuracy and the figures.
QJsonObject runRow(int run, const QJsonObject &deviceScore);
QList<DeviceRuns> collectDeviceRuns(const QList<QJsonObject> &runs, double unstableCv = kUnstableCv);
// Index of the repetition whose best score is the median (the lower one for an even count).
int centralRun(const QList<QJsonObject> &runs);

// The central repetition's document with "repetitions" (and "metadata" when given) added.
QJsonObject finalDocument(const QList<QJsonObject> &runs, const QJsonObject &metadata);

QString writeJson(const QList<QJsonObject> &runs, const QJsonObject &metadata);
QString writeJsonl(const QList<QJsonObject> &runs);
QString writeCsv(const QList<QJsonObject> &runs);
QString writeMarkdown(const QList<QJsonObject> &runs, const QJsonObject &metadata);
// By format name (json, jsonl, csv, md); empty for an unknown one.
QString writeOutput(const QString &format, const QList<QJsonObject> &runs, const QJsonObject &metadata);

// Parsing back (tests, tools): rows of csv text as objects of numbers and texts.
QList<QJsonObject> parseCsv(const QString &text);
