/*
 * Turns stored runs into figures per device, compares two runs figure by figure, and writes both
 * forms as CSV bytes. Figures come from figuresOf, which joins a run's decoded summary with its
 * stored phases and extras, so the table and the exports read the same numbers. compare builds the
 * rows that comparisonCsv prints, while runsCsv goes straight from entries to lines. Nothing here
 * keeps state or touches a disk; the caller gets the bytes.
 */
#include "services/historyexport.h"

#include <QDateTime>
#include <cmath>

#include "orchestration/catalogtypes.h"
#include "orchestration/plat.h"

namespace historyexport {

namespace {

QString deviceKey(DeviceType d) { return d == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU"); }

QByteArray number(double v)
{
    // NaN and infinity become an empty cell, which is how the CSV says "unknown"; other values
    // keep up to 10 significant digits, so 41.25 is written as 41.25.
    return std::isfinite(v) ? QByteArray::number(v, 'g', 10) : QByteArray();
}

QByteArray utc(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate).toUtf8();
}

const char *figureKey(runfigures::Figure f)
{
    switch (f) {
    case runfigures::Figure::Score:
        return "score";
    case runfigures::Figure::GenerationRate:
        return "generation_tps";
    case runfigures::Figure::PromptRate:
        return "prompt_tps";
    case runfigures::Figure::TimeToFirstToken:
        return "ttft_ms";
    case runfigures::Figure::LoadTime:
        return "load_ms";
    }
    // Reached only by a value outside the enumerators; with no default label, a compiler can warn
    // when a new figure has no key.
    return "";
}

// A model outside the catalogue is never exported under a catalogue model's key.
const char *modelKey(LlmModel m)
{
    switch (m) {
    case LlmModel::QianWen:
        return "qianwen";
    case LlmModel::OrionStar:
        return "orionstar";
    case LlmModel::Custom:
        break;
    }
    return "custom";
}

} // namespace

runfigures::Figures figuresOf(const HistoryEntry &e, DeviceType device)
{
    // The same key opens both JSON objects. A device the run lacks yields a default result and two
    // empty objects, not an error.
    const QString key = deviceKey(device);
    return runfigures::deviceFigures(e.summary.deviceResults.value(device), e.phases.value(key).toObject(),
                                     e.devices.value(key).toObject());
}

QList<ComparisonRow> compare(const HistoryEntry &older, const HistoryEntry &newer)
{
    QList<ComparisonRow> rows;
    for (DeviceType d : {DeviceType::GPU, DeviceType::CPU}) {
        const runfigures::Figures a = figuresOf(older, d);
        const runfigures::Figures b = figuresOf(newer, d);
        // Skipped only when neither run has the device; one measured by a single run still gets
        // its rows.
        if (!a.present && !b.present)
            continue;
        for (runfigures::Figure f : runfigures::allFigures()) {
            ComparisonRow row;
            row.device = d;
            row.figure = f;
            row.older = a.value(f);
            row.newer = b.value(f);
            row.change = runfigures::percentChange(row.older, row.newer);
            // An unknown or zero change leaves better at 0. Where lower is better, going from 200
            // to 150 makes higher false, which equals higherIsBetter's false, so the newer run
            // gets 1.
            if (std::isfinite(row.change) && row.older != row.newer) {
                const bool higher = row.newer > row.older;
                row.better = higher == runfigures::higherIsBetter(f) ? 1 : -1;
            }
            rows.append(row);
        }
    }
    return rows;
}

QByteArray runsCsv(const QList<HistoryEntry> &entries)
{
    // The last five names must stand in the order of allFigures(), which fills those cells below.
    QByteArray out("run_id,ended_utc,model,device,platform,score,generation_tps,prompt_tps,ttft_ms,load_ms\n");
    for (const HistoryEntry &e : entries) {
        for (auto it = e.summary.deviceResults.constBegin(); it != e.summary.deviceResults.constEnd(); ++it) {
            const runfigures::Figures f = figuresOf(e, it.key());
            if (!f.present)
                continue;
            QList<QByteArray> cells = {QByteArray::number(e.id), utc(e.createtime), modelKey(e.model),
                                       deviceKey(it.key()).toUtf8(),
                                       platformName(ComputePlat(it->platform)).toUtf8()};
            for (runfigures::Figure fig : runfigures::allFigures())
                cells << number(f.value(fig));
            out += cells.join(',') + '\n';
        }
    }
    return out;
}

QByteArray comparisonCsv(const HistoryEntry &older, const HistoryEntry &newer)
{
    QByteArray out;
    out += "older_run_id,older_ended_utc,newer_run_id,newer_ended_utc\n";
    // The empty line after the two runs' ids and times separates that small table from the
    // figures.
    out += QByteArray::number(older.id) + ',' + utc(older.createtime) + ',' + QByteArray::number(newer.id) + ',' +
           utc(newer.createtime) + "\n\n";
    out += "device,figure,older,newer,change_percent\n";
    for (const ComparisonRow &r : compare(older, newer))
        out += deviceKey(r.device).toUtf8() + ',' + figureKey(r.figure) + ',' + number(r.older) + ',' +
               number(r.newer) + ',' + number(r.change) + '\n';
    return out;
}

} // namespace historyexport
