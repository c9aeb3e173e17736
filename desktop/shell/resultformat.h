// How the result page, its score dialog and the share texts write a run's figures: one
// unit spelling ("t/s"), the accuracy as a count, the phases in one line.
#pragma once

#include <QJsonObject>
#include <QString>

struct BenchSummary;
struct DeviceResult;
struct DevicePhases;

namespace resultformat {

// "12.3 t/s" below 100, "291 t/s" from 100 on.
QString rate(double tokensPerSecond);
// "选择题正确 6/8" (translated: "6 of 8 answers right"); empty when the count is not known.
QString accuracyText(const DeviceResult &r);
// "生成 12.3 t/s · 提示 291 t/s · 首字 120 ms"; empty without measured phases.
QString phaseLine(const DevicePhases &p);
// Half the 95 % interval of a figure of a "repetitions" block ({"median", "interval": {"low",
// "high"}}) as a fraction of its median; NaN without an interval.
double halfWidth(const QJsonObject &figure);
// " ±2.5 %" for a finite half width, else empty: how the pages mark a figure's uncertainty.
QString uncertaintyMark(double halfWidth);
// "yyyy-MM-dd HH:mm:ss" in local time, from seconds since 1970 UTC; empty for 0.
QString dateTime(qint64 seconds);

// What the result page copies: score, devices with their rates, model, date, product and
// runner version. `model` is the name the page shows; `metadata` the stored run's
// reproduction data (may be empty); as plain text or as Markdown with a table.
struct ShareFacts {
    QString model;
    QString productVersion;
    QJsonObject metadata;
};
QString shareText(const BenchSummary &summary, const ShareFacts &facts, bool markdown);

} // namespace resultformat
