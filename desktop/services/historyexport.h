// Figures of stored runs for the comparison, and their CSV form. Files are written
// whole beside the target, then renamed into place.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "orchestration/runfigures.h"
#include "services/historystore.h"

namespace historyexport {

runfigures::Figures figuresOf(const HistoryEntry &entry, DeviceType device);

struct ComparisonRow {
    DeviceType device = DeviceType::CPU;
    runfigures::Figure figure = runfigures::Figure::Score;
    double older = 0;
    double newer = 0;
    double change = 0; // per cent from older to newer; NaN when unknown
    int better = 0;    // 1 the newer run is better, -1 worse, 0 equal or unknown
};

// Every figure of each device that either run measured, GPU first.
QList<ComparisonRow> compare(const HistoryEntry &older, const HistoryEntry &newer);

// One line per run and device: run_id, ended_utc, model, device, platform, score,
// generation_tps, prompt_tps, ttft_ms, load_ms (empty where unknown).
QByteArray runsCsv(const QList<HistoryEntry> &entries);
// device, figure, older, newer, change_percent, with the two runs' ids and times first.
QByteArray comparisonCsv(const HistoryEntry &older, const HistoryEntry &newer);

} // namespace historyexport
