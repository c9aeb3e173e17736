// The history page's two charts in the program's look (accent #3c6eff, the window's
// font): each device's score over time, and the compared runs' rates side by side.
#pragma once

#include <QList>
#include <QString>

#include "services/historystore.h"

class QChart;
class QFont;

namespace historycharts {

inline constexpr char kAccent[] = "#3c6eff";
inline constexpr char kAccentLight[] = "#a9bdff";
inline constexpr char kCpuColour[] = "#ff8a3c";

// Null when there is nothing to draw (no run); one run draws its points alone.
QChart *trendChart(const QList<TrendPoint> &points, const QFont &font);
// Generation and prompt rate of each device in the two runs (older first).
QChart *comparisonChart(const HistoryEntry &older, const HistoryEntry &newer, const QFont &font);

} // namespace historycharts
