/*
 * Turns the figures runners send into the "workloads" JSON of a pass, and reads that JSON back
 * from several passes, either flattened into rows or condensed into medians. workloadsJson and
 * workloadSummary share kWorkloadFigures for the keys and hasFigure for which of them a workload
 * has, so both write the same set. Apart from that, workloadCost adds up what the workload table
 * demands, and workloadSeconds turns that sum into a time at measured rates. Nothing is kept
 * between calls.
 */
#include "orchestration/workloadfigures.h"

#include <QFile>
#include <QJsonDocument>
#include <QString>
#include <cmath>

#include "orchestration/plat.h"
#include "orchestration/runstats.h"

// The position is meaningful: hasFigure tests for index 3 and for 4 upwards, and workloadsJson
// fills its array of values in this order, so a reordering must be made in all three places. The
// keys are also used to read run documents, where a key that is not found counts as 0.
const WorkloadFigureDef kWorkloadFigures[8] = {
    {"ttft_ms", "time to first token", "ms"},
    {"prompt_tps", "prompt", "tokens/s"},
    {"gen_tps", "generation", "tokens/s"},
    {"gen_tps_per_sequence", "generation per sequence", "tokens/s"},
    {"gen_tps_q1", "generation, first quarter", "tokens/s"},
    {"gen_tps_q2", "generation, second quarter", "tokens/s"},
    {"gen_tps_q3", "generation, third quarter", "tokens/s"},
    {"gen_tps_q4", "generation, last quarter", "tokens/s"},
};

namespace {

// Which figures a workload has: the quarters only where the answer is long, the rate per
// sequence only where there are several.
bool hasFigure(const QString &workload, int figure)
{
    if (figure == 3)
        return workload == QLatin1String("concurrent");
    if (figure >= 4)
        return workload == QLatin1String("long-answer");
    return true;
}

// Identifies an entry across passes. The table version is not part of the key, so passes made with
// different tables fall together and the summary shows the version of the first.
QString entryKey(const QJsonObject &e)
{
    return QString::number(e.value(QStringLiteral("devicetype")).toInt()) + QLatin1Char('/') +
           e.value(QStringLiteral("platform")).toString() + QLatin1Char('/') + e.value(QStringLiteral("workload")).toString();
}

} // namespace

QStringList allWorkloadNames()
{
    return {QStringLiteral("long-context"), QStringLiteral("long-answer"), QStringLiteral("concurrent")};
}

QJsonArray workloadsJson(const QList<WorkloadFigures> &received)
{
    QJsonArray out;
    for (const WorkloadFigures &f : received) {
        const bool gpu = isGpuPlatform(f.plat);
        QJsonArray steps;
        for (const WorkloadStep &s : f.steps) {
            QJsonObject o{{QStringLiteral("step"), s.param},
                          {QStringLiteral("status"), QLatin1String(workload_status_name(s.status))}};
            // A step that was not measured gets its reason and no figures at all, so nobody can
            // take zeros for results.
            if (s.status != WorkloadStatus::Measured) {
                o.insert(QStringLiteral("reason"), QString::fromStdString(workload_step_reason(s)));
                steps.append(o);
                continue;
            }
            o.insert(QStringLiteral("n_prompt"), s.n_prompt);
            o.insert(QStringLiteral("n_gen"), s.n_gen);
            // Same order as kWorkloadFigures, since the loop below pairs key and value by index.
            const double figures[8] = {s.ttft_ms,        s.prompt_tps,     s.gen_tps,        s.per_seq_tps,
                                       s.quarter_tps[0], s.quarter_tps[1], s.quarter_tps[2], s.quarter_tps[3]};
            for (int i = 0; i < 8; ++i)
                if (hasFigure(QLatin1String(workload_name(f.kind)), i))
                    o.insert(QLatin1String(kWorkloadFigures[i].key), figures[i]);
            steps.append(o);
        }
        out.append(QJsonObject{{QStringLiteral("devicetype"), int(gpu ? DeviceType::GPU : DeviceType::CPU)},
                               {QStringLiteral("device"), gpu ? QStringLiteral("GPU") : QStringLiteral("CPU")},
                               {QStringLiteral("platform"), platformName(f.plat)},
                               {QStringLiteral("workload"), QLatin1String(workload_name(f.kind))},
                               {QStringLiteral("table"), QString::fromStdString(f.table_version)},
                               {QStringLiteral("steps"), steps}});
    }
    return out;
}

QList<QJsonObject> workloadRows(const QList<QJsonObject> &runs)
{
    QList<QJsonObject> rows;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        for (const QJsonValue &v : runs.at(r).value(QStringLiteral("workloads")).toArray()) {
            const QJsonObject e = v.toObject();
            for (const QJsonValue &sv : e.value(QStringLiteral("steps")).toArray()) {
                QJsonObject row = sv.toObject();
                row.insert(QStringLiteral("run"), int(r + 1));
                // Each row repeats the device and workload of its entry so that it can be read by
                // itself; the table version is not copied.
                for (const char *k : {"devicetype", "device", "platform", "workload"})
                    row.insert(QLatin1String(k), e.value(QLatin1String(k)));
                rows.append(row);
            }
        }
    }
    return rows;
}

QJsonArray workloadSummary(const QList<QJsonObject> &runs)
{
    // Entries and steps in the order of their first appearance.
    QStringList order;
    // QMap iterates in key order, not in order of insertion, so the separate lists hold the
    // sequence in which the output is built.
    QMap<QString, QJsonObject> head;
    QMap<QString, QList<int>> stepOrder;
    QMap<QString, QMap<int, QList<QJsonObject>>> measured; // per entry and step, the passes that measured it
    QMap<QString, QMap<int, QJsonObject>> notRun;
    for (const QJsonObject &doc : runs) {
        for (const QJsonValue &v : doc.value(QStringLiteral("workloads")).toArray()) {
            const QJsonObject e = v.toObject();
            const QString key = entryKey(e);
            if (!head.contains(key)) {
                order.append(key);
                QJsonObject h = e;
                // The header keeps everything but the steps, which are rebuilt from all passes at
                // the end.
                h.remove(QStringLiteral("steps"));
                head.insert(key, h);
            }
            for (const QJsonValue &sv : e.value(QStringLiteral("steps")).toArray()) {
                const QJsonObject s = sv.toObject();
                const int step = s.value(QStringLiteral("step")).toInt();
                // operator[] creates an empty list for a new key, so the first step of an entry
                // needs no set-up.
                if (!stepOrder[key].contains(step))
                    stepOrder[key].append(step);
                // Any status other than "measured", a missing one included, counts as not run, and
                // only the first such step is kept.
                if (s.value(QStringLiteral("status")).toString() == QLatin1String("measured"))
                    measured[key][step].append(s);
                else if (!notRun[key].contains(step))
                    notRun[key].insert(step, s);
            }
        }
    }
    QJsonArray out;
    for (const QString &key : order) {
        QJsonObject entry = head.value(key);
        const QString workload = entry.value(QStringLiteral("workload")).toString();
        QJsonArray steps;
        for (const int step : stepOrder.value(key)) {
            const QList<QJsonObject> passes = measured.value(key).value(step);
            // No pass measured this step. It was then recorded in notRun, because a step enters
            // stepOrder only together with one of the two maps, and that object is passed on
            // unchanged.
            if (passes.isEmpty()) {
                steps.append(notRun.value(key).value(step));
                continue;
            }
            // If two of three passes measured the step, "runs" is 2, the medians cover those two,
            // and the reason of the third is added below. The token counts are those of the first
            // measured pass.
            QJsonObject s{{QStringLiteral("step"), step},
                          {QStringLiteral("status"), QStringLiteral("measured")},
                          {QStringLiteral("runs"), int(passes.size())},
                          {QStringLiteral("n_prompt"), passes.first().value(QStringLiteral("n_prompt"))},
                          {QStringLiteral("n_gen"), passes.first().value(QStringLiteral("n_gen"))}};
            if (notRun.value(key).contains(step))
                s.insert(QStringLiteral("reason"), notRun.value(key).value(step).value(QStringLiteral("reason")));
            QJsonObject reps;
            for (int i = 0; i < 8; ++i) {
                if (!hasFigure(workload, i))
                    continue;
                QList<double> values;
                for (const QJsonObject &p : passes)
                    values.append(p.value(QLatin1String(kWorkloadFigures[i].key)).toDouble());
                const FigureStats stats = figureStats(values);
                // The median takes the key that a single pass uses for its value, so a summary
                // step can be read like a pass step; the details go under "repetitions".
                s.insert(QLatin1String(kWorkloadFigures[i].key), stats.median);
                reps.insert(QLatin1String(kWorkloadFigures[i].key), figureStatsToJson(stats));
            }
            s.insert(QStringLiteral("repetitions"), reps);
            steps.append(s);
        }
        entry.insert(QStringLiteral("steps"), steps);
        out.append(entry);
    }
    return out;
}

WorkloadCost workloadCost(const QString &tablePath)
{
    WorkloadCost cost;
    QFile file(tablePath);
    if (!file.open(QIODevice::ReadOnly))
        return cost;
    const QJsonObject w = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("workloads")).toObject();
    const QJsonObject lc = w.value(QStringLiteral("long-context")).toObject();
    const QJsonObject la = w.value(QStringLiteral("long-answer")).toObject();
    const QJsonObject cc = w.value(QStringLiteral("concurrent")).toObject();
    // All three sections are required. If one is missing or the file is not valid JSON, runs stays
    // 0, which workloadSeconds takes as unknown.
    if (lc.isEmpty() || la.isEmpty() || cc.isEmpty())
        return cost;
    // Each depth is a prompt with its own answer: depths 1000 and 4000 with 64 answer tokens add
    // 5000 prompt tokens and 128 steps.
    for (const QJsonValue &d : lc.value(QStringLiteral("depths")).toArray()) {
        cost.promptTokens += d.toInteger();
        cost.genSteps += lc.value(QStringLiteral("answer_tokens")).toInteger();
    }
    cost.promptTokens += la.value(QStringLiteral("prompt")).toString().size();
    cost.genSteps += la.value(QStringLiteral("answer_tokens")).toInteger();
    for (const QJsonValue &n : cc.value(QStringLiteral("sequences")).toArray()) {
        // Prompts count once per sequence, decode steps once per group: 2 and 4 sequences with a
        // prompt of 100 characters and 50 answer tokens add 600 and 100.
        cost.promptTokens += n.toInteger() * cc.value(QStringLiteral("prompt")).toString().size();
        cost.genSteps += cc.value(QStringLiteral("answer_tokens")).toInteger();
    }
    // Counts every key under "workloads", so a fourth one would add a model load but no tokens.
    cost.runs = int(w.size());
    return cost;
}

qint64 workloadSeconds(const WorkloadCost &cost, double promptTps, double genTps, double loadMs)
{
    // Written as !(x > 0) so that a NaN rate is refused along with zero and negative ones.
    if (cost.runs == 0 || !(promptTps > 0) || !(genTps > 0))
        return 0;
    // 6000 prompt tokens at 1000/s, 300 steps at 50/s and three loads of 1500 ms make 6 + 6 + 4.5
    // = 16.5 s, rounded up to 17.
    const double seconds = cost.promptTokens / promptTps + cost.genSteps / genTps + cost.runs * loadMs / 1000.0;
    return qint64(std::ceil(seconds));
}
