/*
 * Turns the result documents of the repetitions into one text in json, jsonl, csv or md, and reads
 * csv text back into rows. writeOutput picks the writer by format name. writeJson leaves the
 * assembling to finalDocument, while the other writers gather device rows with collectDeviceRuns
 * and add the workload rows or their summary. In csv one header list decides the order and the
 * kind of the fields in each row. Markdown grows by appending to a single string: figure table,
 * notes on unstable figures, advice, workloads, metadata. No state is kept between calls.
 */
#include "zyntrabench/benchoutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <algorithm>

#include "orchestration/modeladvice.h"
#include "orchestration/workloadfigures.h"

namespace {

// Text columns of a row; every other column is a number.
const char *const kTextColumns[] = {"device", "platform", "devicename", "workload", "status"};
// Added to the header only when the run has workload rows, so the scored run's file stays as it was.
const char *const kWorkloadColumns[] = {"workload",   "step",       "status",     "n_prompt",   "n_gen",
                                        "gen_tps_per_sequence", "gen_tps_q1", "gen_tps_q2", "gen_tps_q3",
                                        "gen_tps_q4"};
// The csv header in file order. Each name is also the key looked up in a row object, so renaming a
// column here empties or zeroes it unless the rows change too.
const char *const kColumns[] = {"run",   "devicetype", "device",  "platform",   "devicename", "score",
                                "speed", "accuracy",   "gen_tps", "prompt_tps", "ttft_ms",    "load_ms"};

bool isTextColumn(const QString &c)
{
    for (const char *t : kTextColumns)
        if (c == QLatin1String(t))
            return true;
    return false;
}

// The shortest form that reads back as the same double, so 0.1 is written as 0.1 and 3.0 as 3, and
// parsing loses no precision.
QString number(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Quotes only when the text holds a comma, a quote or a line feed, and doubles the inner quotes: a
// "b", c becomes "a ""b"", c".
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Walks one line with a single flag, inside or outside quotes; a comma separates fields only
// outside. The input "a ""b""",2 gives the two fields a "b" and 2.
QStringList splitCsvLine(const QString &line)
{
    QStringList fields;
    QString cur;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            // A doubled quote has to be tested before the closing quote, otherwise the first of
            // the pair would end the quoted part. The extra step of i consumes the second one.
            if (c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                cur += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields.append(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last field has no comma after it, so it is added here. A line ending in a comma
    // therefore yields a final empty field.
    fields.append(cur);
    return fields;
}

// Takes a fraction, not a per cent: 0.0123 gives "1.23 %".
QString percent(double fraction)
{
    return QString::number(fraction * 100, 'f', 2) + QStringLiteral(" %");
}

} // namespace

QString writeJson(const QList<QJsonObject> &runs, const QJsonObject &metadata)
{
    return QString::fromUtf8(QJsonDocument(finalDocument(runs, metadata)).toJson(QJsonDocument::Indented));
}

// Compact JSON escapes line feeds inside strings, so each object stays on one line and a reader
// can split at line ends. Device rows come first, grouped by device, then the workload rows.
QString writeJsonl(const QList<QJsonObject> &runs)
{
    QString out;
    for (const DeviceRuns &d : collectDeviceRuns(runs))
        for (const QJsonObject &row : d.rows)
            out += QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
    // One line per repetition, device, workload and step; "workload" tells them from the device lines.
    for (const QJsonObject &row : workloadRows(runs))
        out += QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
    return out;
}

QString writeCsv(const QList<QJsonObject> &runs)
{
    QStringList header;
    for (const char *c : kColumns)
        header.append(QLatin1String(c));
    // The workload rows are fetched before the header is finished, because their presence decides
    // both the extra columns and how a missing value in a device row is written.
    const QList<QJsonObject> workloads = workloadRows(runs);
    if (!workloads.isEmpty())
        for (const char *c : kWorkloadColumns)
            header.append(QLatin1String(c));
    QString out = header.join(QLatin1Char(',')) + QLatin1Char('\n');
    // A figure a row does not have stays empty: a workload row has no score, a step that did
    // not run has no rates, and neither is zero.
    const auto line = [&header](const QJsonObject &row, bool blankMissing) {
        QStringList fields;
        for (const QString &c : header) {
            const QJsonValue v = row.value(c);
            if (blankMissing && v.isUndefined())
                fields.append(QString());
            else
                fields.append(isTextColumn(c) ? csvField(v.toString()) : number(v.toDouble()));
        }
        return fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    };
    for (const DeviceRuns &d : collectDeviceRuns(runs))
        for (const QJsonObject &row : d.rows)
            out += line(row, !workloads.isEmpty());
    for (const QJsonObject &row : workloads)
        out += line(row, true);
    return out;
}

// The first non-empty line names the keys, so columns are matched by name and not by a fixed
// position.
QList<QJsonObject> parseCsv(const QString &text)
{
    QList<QJsonObject> rows;
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return rows;
    const QStringList header = splitCsvLine(lines.takeFirst());
    for (const QString &line : lines) {
        const QStringList fields = splitCsvLine(line);
        QJsonObject row;
        // Stops at the shorter of the two lists: surplus fields are dropped, and a short line
        // leaves its last keys out of the row object.
        for (qsizetype i = 0; i < header.size() && i < fields.size(); ++i)
            row.insert(header.at(i),
                       isTextColumn(header.at(i)) ? QJsonValue(fields.at(i)) : QJsonValue(fields.at(i).toDouble()));
        rows.append(row);
    }
    return rows;
}

namespace {

QString figureText(double v, const FigureDef &f)
{
    const bool whole = QLatin1String(f.key) == QLatin1String("score");
    return whole ? QString::number(v, 'f', 0) : QString::number(v, 'f', v >= 100 ? 0 : 1);
}

// "41.3 (38.2 – 44.0, bootstrap)"; the t-interval is about the mean and says so.
QString medianText(const FigureStats &s, const FigureDef &f)
{
    const QString centre = figureText(s.median, f);
    if (!s.interval.known())
        return centre;
    const QString how = s.interval.method == QLatin1String(kMethodTMean) ? QStringLiteral("t, of the mean")
                                                                         : QStringLiteral("bootstrap");
    return QStringLiteral("%1 (%2 – %3, %4)").arg(centre, figureText(s.interval.low, f), figureText(s.interval.high, f), how);
}

// Flattens nested objects by recursion, joining the keys with dots: an object a holding b = true
// gives "- a.b: yes". An empty object adds no line, and an array is printed as compact JSON on its
// line.
void appendMetadata(QString &out, const QJsonObject &o, const QString &prefix)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
        if (it->isObject()) {
            appendMetadata(out, it->toObject(), key);
            continue;
        }
        const QString text = it->isString() ? it->toString()
                             : it->isBool() ? (it->toBool() ? QStringLiteral("yes") : QStringLiteral("no"))
                             : it->isArray()
                                 ? QString::fromUtf8(QJsonDocument(it->toArray()).toJson(QJsonDocument::Compact))
                                 : number(it->toDouble());
        out += QStringLiteral("- %1: %2\n").arg(key, text);
    }
}

// The switch has no default, so a compiler can warn when an enumerator is added. DoesNotFit leaves
// it by break, which gives the function a return value on each path.
const char *verdictName(modeladvice::Verdict v)
{
    switch (v) {
    case modeladvice::Verdict::Fluent:
        return "fluent chat";
    case modeladvice::Verdict::Usable:
        return "usable";
    case modeladvice::Verdict::Slow:
        return "slow";
    case modeladvice::Verdict::DoesNotFit:
        break;
    }
    return "does not fit";
}

// Counts in binary units: 5368709120 bytes give "5.0 GiB".
QString gibText(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024 * 1024), 'f', 1) + QStringLiteral(" GiB");
}

// "What this PC can run", from the central repetition: each scored device's measured
// generation rate and memory, scaled to the catalogue's sizes and quantisations. The
// rows are estimates, and say so; a device without a measured rate or memory gets none.
void appendAdvice(QString &out, const QList<QJsonObject> &runs)
{
    // A negative index means there is no central repetition, and then the section is left out.
    const int central = centralRun(runs);
    if (central < 0)
        return;
    const QJsonObject &doc = runs.at(central);
    const LlmModel model = LlmModel(doc.value(QStringLiteral("model")).toInt());
    QString table;
    for (const QJsonValue &v : doc.value(QStringLiteral("scores")).toArray()) {
        const QJsonObject d = v.toObject();
        // Only a device that scored without an error can serve as a base for scaling. A missing
        // errno reads as 0 and counts as no error.
        if (d.value(QStringLiteral("score")).toDouble() <= 0 || d.value(QStringLiteral("errno")).toInt() != 0)
            continue;
        const DeviceType type = DeviceType(d.value(QStringLiteral("devicetype")).toInt());
        const double rate = d.value(QStringLiteral("phases")).toObject().value(QStringLiteral("gen_tps")).toDouble();
        // Goes through QVariant to obtain 64 bits: toInt() falls back to its default for a value
        // outside the int range, and 8 GiB is already 8589934592 bytes.
        const qint64 memory = d.value(QStringLiteral("totalmem")).toVariant().toLongLong();
        const modeladvice::DeviceAdvice advice = modeladvice::adviseDevice(model, type, rate, memory);
        for (const modeladvice::Row &r : advice.rows) {
            // Fitting is tested first, so a row that does not fit shows a dash even if it carries
            // a rate. The tilde and the word estimate set scaled rates apart from the measured
            // one.
            const QString estimate = !r.fits     ? QStringLiteral("—")
                                     : r.measured ? QStringLiteral("%1 t/s (measured)").arg(r.rate, 0, 'f', 1)
                                                  : QStringLiteral("~%1 t/s (estimate)").arg(r.rate, 0, 'f', 1);
            table += QStringLiteral("| %1 | %2 %3 | %4 | %5 | %6 |\n")
                         .arg(type == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU"), r.size, r.quant,
                              gibText(r.neededBytes), estimate, QLatin1String(verdictName(r.verdict)));
        }
    }
    // The rows are collected separately so that the heading and the table head appear only when
    // there is at least one row.
    if (table.isEmpty())
        return;
    out += QStringLiteral("\n### What this PC can run (estimates scaled from the measured model)\n\n"
                          "| device | model | memory needed | generation | verdict |\n"
                          "| --- | --- | ---: | ---: | --- |\n") +
           table;
}

// The workloads' medians over the repetitions with their 95 % intervals, one row per step and figure.
void appendWorkloads(QString &out, const QList<QJsonObject> &runs)
{
    const QJsonArray entries = workloadSummary(runs);
    if (entries.isEmpty())
        return;
    out += QStringLiteral("\n| device | platform | workload | step | figure | median (95 % interval) | runs |\n"
                          "| --- | --- | --- | ---: | --- | ---: | ---: |\n");
    for (const QJsonValue &ev : entries) {
        const QJsonObject e = ev.toObject();
        const QString workload = e.value(QStringLiteral("workload")).toString();
        // The step of the concurrent workload counts parallel sequences; for the other workloads
        // it is labelled as tokens.
        const QString stepUnit = workload == QLatin1String("concurrent") ? QStringLiteral(" sequences")
                                                                           : QStringLiteral(" tokens");
        for (const QJsonValue &sv : e.value(QStringLiteral("steps")).toArray()) {
            const QJsonObject s = sv.toObject();
            const QString step = QString::number(s.value(QStringLiteral("step")).toInt()) + stepUnit;
            // The cells shared by the step's rows are filled in once. Below, arg() binds to the
            // literal after the plus sign, so a per cent sign in these cells is not taken for a
            // placeholder.
            const QString head = QStringLiteral("| %1 | %2 | %3 | %4 |")
                                     .arg(e.value(QStringLiteral("device")).toString(),
                                          e.value(QStringLiteral("platform")).toString(), workload, step);
            // A step without measurements gets a single row with its reason in place of the median
            // and 0 runs, so it stays visible in the table.
            if (s.value(QStringLiteral("status")).toString() != QLatin1String("measured")) {
                out += head + QStringLiteral(" not run | %1 | 0 |\n").arg(s.value(QStringLiteral("reason")).toString());
                continue;
            }
            const QJsonObject reps = s.value(QStringLiteral("repetitions")).toObject();
            for (const WorkloadFigureDef &f : kWorkloadFigures) {
                // A figure the step did not record comes back as an empty object and gets no row.
                const QJsonObject r = reps.value(QLatin1String(f.key)).toObject();
                if (r.isEmpty())
                    continue;
                const QJsonObject iv = r.value(QStringLiteral("interval")).toObject();
                QString text = QString::number(r.value(QStringLiteral("median")).toDouble(), 'f', 2) + QLatin1Char(' ') +
                               QLatin1String(f.unit);
                // Without a lower bound there is no interval to show, and the median stands alone.
                if (iv.contains(QStringLiteral("low")))
                    text += QStringLiteral(" (%1 – %2)")
                                .arg(QString::number(iv.value(QStringLiteral("low")).toDouble(), 'f', 2),
                                     QString::number(iv.value(QStringLiteral("high")).toDouble(), 'f', 2));
                out += head + QStringLiteral(" %1 | %2 | %3 |\n")
                                  .arg(QLatin1String(f.label), text)
                                  .arg(r.value(QStringLiteral("n")).toInt());
            }
        }
    }
}

} // namespace

QString writeMarkdown(const QList<QJsonObject> &runs, const QJsonObject &metadata)
{
    QString out = QStringLiteral("| device | platform | figure | mean ± stddev | CV | runs | median (95 % interval) | n |\n"
                                 "| --- | --- | --- | ---: | ---: | --- | ---: | ---: |\n");
    const QList<DeviceRuns> devices = collectDeviceRuns(runs);
    for (const DeviceRuns &d : devices) {
        const QString device = (d.devicetype == 1 ? QStringLiteral("GPU") : QStringLiteral("CPU")) +
                               (d.devicename.isEmpty() ? QString() : QStringLiteral(" ") + d.devicename);
        // kFigures and the stats of a device share one index, so the order of the figures must be
        // the same in both.
        for (int f = 0; f < 5; ++f) {
            const FigureDef &def = kFigures[f];
            const FigureStats &s = d.stats[f];
            QStringList values;
            for (double v : s.values)
                values.append(figureText(v, def));
            const QString unit = *def.unit ? QStringLiteral(" ") + QLatin1String(def.unit) : QString();
            // The nine texts go in with one call, which does not rescan what it inserted; the
            // count, an integer, then takes the remaining %10.
            out += QStringLiteral("| %1 | %2 | %3 | %4 ± %5%6 | %7 | %8 | %9 | %10 |\n")
                       .arg(device, d.platform, QLatin1String(def.label), figureText(s.mean, def),
                            figureText(s.stddev, def), unit, percent(s.cv), values.join(QStringLiteral(", ")),
                            medianText(s, def))
                       .arg(s.values.size());
        }
    }
    // These notes need a loop of their own after the table: a paragraph between two devices would
    // end the markdown table early.
    for (const DeviceRuns &d : devices)
        for (const FigureMark &m : d.marks)
            out += QStringLiteral("\n**%1 %2 unstable**: %3\n")
                       .arg(d.devicetype == 1 ? QStringLiteral("GPU") : QStringLiteral("CPU"), d.platform, m.reason);
    appendAdvice(out, runs);
    appendWorkloads(out, runs);
    if (!metadata.isEmpty()) {
        // The blank line separates the metadata list from whatever text came before it.
        out += QStringLiteral("\n");
        appendMetadata(out, metadata, QString());
    }
    return out;
}

// The names are compared exactly, case included. The metadata reaches json and md only; jsonl and
// csv consist of rows and have no place for it.
QString writeOutput(const QString &format, const QList<QJsonObject> &runs, const QJsonObject &metadata)
{
    if (format == QLatin1String("json"))
        return writeJson(runs, metadata);
    if (format == QLatin1String("jsonl"))
        return writeJsonl(runs);
    if (format == QLatin1String("csv"))
        return writeCsv(runs);
    if (format == QLatin1String("md"))
        return writeMarkdown(runs, metadata);
    return {};
}
