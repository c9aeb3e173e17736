// zyntrabench compare A B and zyntrabench ab: the comparison of two runs that decides,
// per device and figure, "faster", "slower" or "no difference shown".
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "orchestration/runcomparison.h"
#include "services/historysamples.h"

struct CompareOptions {
    QStringList runs; // compare: the two runs (file, history id or "latest")
    QString output = QStringLiteral("md"); // md, json, csv
    QString outFile;
    std::optional<double> failIfSlower; // per cent
    // ab
    QString configA, configB; // installation directories or zyntrabench programs
    QStringList argsA, argsB; // options each side's runs get besides their own
    int passes = 5;           // per side
    bool help = false;
    QString error;
};

// The arguments after "compare" or "ab".
CompareOptions parseCompareOptions(const QStringList &args, bool ab);
const char *compareUsage();

// Every figure's comparison in the chosen format.
QString writeComparison(const QString &format, const RunSamples &a, const RunSamples &b,
                        const QList<FigureComparison> &rows, const QString &preface = QString());
// The figures slower by more than `percent` with the whole interval beyond it, as
// "CPU generation: at least 12.3 % slower".
QStringList gateFailures(const QList<FigureComparison> &rows, double percent);

// Reads a run the user named: a result document file, or through `history` a stored run by
// id or "latest". Empty samples and `error` set when it cannot be read.
using HistoryReader = std::function<std::optional<RunSamples>(const QString &idOrLatest, QString &error)>;
std::optional<RunSamples> readRun(const QString &name, const HistoryReader &history, QString &error);

// Runs "compare" or "ab"; the exit status (0 compared, 1 a figure slower than
// --fail-if-slower allows or a run failed, 2 a bad command line or an unreadable run).
int runCompareCommand(const QStringList &args, const HistoryReader &history);
int runAbCommand(const QStringList &args);
