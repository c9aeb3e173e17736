// Two runs compared figure by figure: each side's passes per device (from a result document
// or a stored run), the ratio B/A of the medians with its interval, the Hodges–Lehmann shift,
// and the verdict. zyntrabench's compare and ab print it; the desktop's history comparison
// shows the same verdicts.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include "orchestration/repetitions.h"
#include "orchestration/uncertainty.h"

// Rates and the score are better higher; times (first token, load) lower.
bool figureHigherIsBetter(int figure);

struct DeviceSamples {
    int devicetype = 0;
    QString platform;
    QString devicename;
    QList<double> values[5]; // per kFigures; a figure not measured has no values
};

struct RunSamples {
    QString label; // what the user named it by: a file, a history id, "latest"
    QList<DeviceSamples> devices;
    QJsonObject noise; // the document's metadata.noise, when it has one
};

// A document of zyntrabench or the desktop: the repetitions' values when it has them, else
// its one pass (the device's score and phases). Failed devices take no part.
RunSamples samplesFromDocument(const QJsonObject &document);
// Adds one pass of `document` to `samples` (ab gathers its passes one at a time).
void addPass(RunSamples &samples, const QJsonObject &document);

struct FigureComparison {
    int devicetype = 0;
    QString platform;
    int figure = 0; // index into kFigures
    int passesA = 0;
    int passesB = 0;
    double medianA = qQNaN();
    double medianB = qQNaN();
    RatioEstimate ratio;
    ShiftEstimate shift;
    Verdict verdict = Verdict::TooFewRuns;
    double detectable = qQNaN(); // smallest change these passes could have shown (fraction)
    double slowdown = 0;         // how much slower B is for certain (fraction, see certainSlowdown)
};

// Every device and figure both sides measured, in device then figure order.
QList<FigureComparison> compareRuns(const RunSamples &a, const RunSamples &b);
QJsonObject comparisonToJson(const RunSamples &a, const RunSamples &b, const QList<FigureComparison> &rows);
// "loop CV 3.1 %, load average 2.1 → 2.5" from a side's noise; empty without one.
QString noiseSummary(const QJsonObject &noise);
// "+3.1 % (−2.0 … +8.4 %)" of B against A, or the verdict alone when nothing can be told.
QString ratioText(const FigureComparison &c);
