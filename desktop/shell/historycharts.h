// The program's charts in its look (accent #3c6eff, the window's font): on the history
// page each device's score over time and the compared runs' rates side by side; for the
// extended tests the time to first token against prompt length and the aggregate rate
// against the sequences decoded together.
#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>

#include "services/historystore.h"

class QChart;
class QChartView;
class QFont;
class QRect;
class QWidget;

namespace historycharts {

inline constexpr char kAccent[] = "#3c6eff";
inline constexpr char kAccentLight[] = "#a9bdff";
inline constexpr char kCpuColour[] = "#ff8a3c";

// A view for one of the charts below, antialiased and without a frame.
QChartView *chartView(QWidget *parent, const char *name, const QRect &geometry);

// Null when there is nothing to draw (no run); one run draws its points alone.
QChart *trendChart(const QList<TrendPoint> &points, const QFont &font);
// Generation and prompt rate of each device in the two runs (older first).
QChart *comparisonChart(const HistoryEntry &older, const HistoryEntry &newer, const QFont &font);
// From a run's "workloads": one line per device over its measured steps; null when no step
// of that workload was measured.
QChart *ttftChart(const QJsonArray &workloads, const QFont &font);
QChart *concurrencyChart(const QJsonArray &workloads, const QFont &font);

} // namespace historycharts
