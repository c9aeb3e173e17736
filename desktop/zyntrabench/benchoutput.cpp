#include "zyntrabench/benchoutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <algorithm>

const FigureDef kFigures[5] = {
    {"score", "score", ""},           {"gen_tps", "generation", "t/s"}, {"prompt_tps", "prompt", "t/s"},
    {"ttft_ms", "first token", "ms"}, {"load_ms", "load", "ms"},
};

namespace {

// Text columns of a row; every other column is a number.
const char *const kTextColumns[] = {"device", "platform", "devicename"};
const char *const kColumns[] = {"run",   "devicetype", "device",  "platform",   "devicename", "score",
                                "speed", "accuracy",   "gen_tps", "prompt_tps", "ttft_ms",    "load_ms"};

bool isTextColumn(const QString &c)
{
    for (const char *t : kTextColumns)
        if (c == QLatin1String(t))
            return true;
    return false;
}

QString number(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QStringList splitCsvLine(const QString &line)
{
    QStringList fields;
    QString cur;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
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
    fields.append(cur);
    return fields;
}

double bestScore(const QJsonObject &doc)
{
    return doc.value(QStringLiteral("score")).toDouble();
}

QString percent(double fraction)
{
    return QString::number(fraction * 100, 'f', 2) + QStringLiteral(" %");
}

} // namespace

QJsonObject runRow(int run, const QJsonObject &s)
{
    const QJsonObject phases = s.value(QStringLiteral("phases")).toObject();
    const int type = s.value(QStringLiteral("devicetype")).toInt();
    QJsonObject row{{QStringLiteral("run"), run},
                    {QStringLiteral("devicetype"), type},
                    {QStringLiteral("device"), type == 1 ? QStringLiteral("GPU") : QStringLiteral("CPU")},
                    {QStringLiteral("platform"), s.value(QStringLiteral("platform")).toString()},
                    {QStringLiteral("devicename"), s.value(QStringLiteral("devicename")).toString()},
                    {QStringLiteral("score"), s.value(QStringLiteral("score")).toDouble()},
                    {QStringLiteral("speed"), s.value(QStringLiteral("speed")).toDouble()},
                    {QStringLiteral("accuracy"), s.value(QStringLiteral("accuracy")).toDouble()}};
    for (const FigureDef &f : kFigures)
        if (QLatin1String(f.key) != QLatin1String("score"))
            row.insert(QLatin1String(f.key), phases.value(QLatin1String(f.key)).toDouble());
    return row;
}

QList<DeviceRuns> collectDeviceRuns(const QList<QJsonObject> &runs, double unstableCv)
{
    QList<DeviceRuns> devices;
    for (int k = 0; k < runs.size(); ++k) {
        for (const QJsonValue &v : runs.at(k).value(QStringLiteral("scores")).toArray()) {
            const QJsonObject s = v.toObject();
            const int type = s.value(QStringLiteral("devicetype")).toInt();
            auto it =
                std::find_if(devices.begin(), devices.end(), [&](const DeviceRuns &d) { return d.devicetype == type; });
            if (it == devices.end()) {
                devices.append(DeviceRuns{});
                it = devices.end() - 1;
                it->devicetype = type;
            }
            it->platform = s.value(QStringLiteral("platform")).toString();
            it->devicename = s.value(QStringLiteral("devicename")).toString();
            it->rows.append(runRow(k + 1, s));
        }
    }
    for (DeviceRuns &d : devices) {
        for (int f = 0; f < 5; ++f) {
            QList<double> values;
            for (const QJsonObject &row : d.rows)
                values.append(row.value(QLatin1String(kFigures[f].key)).toDouble());
            d.stats[f] = figureStats(values);
        }
        const FigureStats &score = d.stats[0];
        if (score.values.size() >= 2 && score.cv > unstableCv) {
            d.unstable = true;
            d.unstableReason = QStringLiteral("score CV %1 over %2 runs is above %3: likely other load on the "
                                              "machine, or thermal or power limits")
                                   .arg(percent(score.cv))
                                   .arg(score.values.size())
                                   .arg(percent(unstableCv));
        }
    }
    std::sort(devices.begin(), devices.end(),
              [](const DeviceRuns &a, const DeviceRuns &b) { return a.devicetype < b.devicetype; });
    return devices;
}

int centralRun(const QList<QJsonObject> &runs)
{
    QList<int> order;
    for (int k = 0; k < runs.size(); ++k)
        order.append(k);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return bestScore(runs.at(a)) < bestScore(runs.at(b)); });
    return order.isEmpty() ? -1 : order.at((order.size() - 1) / 2);
}

QJsonObject finalDocument(const QList<QJsonObject> &runs, const QJsonObject &metadata)
{
    const int central = centralRun(runs);
    if (central < 0)
        return {};
    QJsonObject doc = runs.at(central);
    QJsonArray devices;
    for (const DeviceRuns &d : collectDeviceRuns(runs)) {
        QJsonObject o{{QStringLiteral("devicetype"), d.devicetype},
                      {QStringLiteral("platform"), d.platform},
                      {QStringLiteral("devicename"), d.devicename},
                      {QStringLiteral("unstable"), d.unstable}};
        if (d.unstable)
            o.insert(QStringLiteral("unstable_reason"), d.unstableReason);
        for (int f = 0; f < 5; ++f)
            o.insert(QLatin1String(kFigures[f].key), figureStatsToJson(d.stats[f]));
        devices.append(o);
    }
    doc.insert(QStringLiteral("repetitions"), QJsonObject{{QStringLiteral("count"), int(runs.size())},
                                                          {QStringLiteral("central"), central + 1},
                                                          {QStringLiteral("unstable_cv"), kUnstableCv},
                                                          {QStringLiteral("devices"), devices}});
    if (!metadata.isEmpty())
        doc.insert(QStringLiteral("metadata"), metadata);
    return doc;
}

QString writeJson(const QList<QJsonObject> &runs, const QJsonObject &metadata)
{
    return QString::fromUtf8(QJsonDocument(finalDocument(runs, metadata)).toJson(QJsonDocument::Indented));
}

QString writeJsonl(const QList<QJsonObject> &runs)
{
    QString out;
    for (const DeviceRuns &d : collectDeviceRuns(runs))
        for (const QJsonObject &row : d.rows)
            out += QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
    return out;
}

QString writeCsv(const QList<QJsonObject> &runs)
{
    QStringList header;
    for (const char *c : kColumns)
        header.append(QLatin1String(c));
    QString out = header.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const DeviceRuns &d : collectDeviceRuns(runs)) {
        for (const QJsonObject &row : d.rows) {
            QStringList fields;
            for (const QString &c : header) {
                const QJsonValue v = row.value(c);
                fields.append(isTextColumn(c) ? csvField(v.toString()) : number(v.toDouble()));
            }
            out += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
        }
    }
    return out;
}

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

} // namespace

QString writeMarkdown(const QList<QJsonObject> &runs, const QJsonObject &metadata)
{
    QString out = QStringLiteral("| device | platform | figure | mean ± stddev | CV | runs |\n"
                                 "| --- | --- | --- | ---: | ---: | --- |\n");
    const QList<DeviceRuns> devices = collectDeviceRuns(runs);
    for (const DeviceRuns &d : devices) {
        const QString device = (d.devicetype == 1 ? QStringLiteral("GPU") : QStringLiteral("CPU")) +
                               (d.devicename.isEmpty() ? QString() : QStringLiteral(" ") + d.devicename);
        for (int f = 0; f < 5; ++f) {
            const FigureDef &def = kFigures[f];
            const FigureStats &s = d.stats[f];
            QStringList values;
            for (double v : s.values)
                values.append(figureText(v, def));
            const QString unit = *def.unit ? QStringLiteral(" ") + QLatin1String(def.unit) : QString();
            out += QStringLiteral("| %1 | %2 | %3 | %4 ± %5%6 | %7 | %8 |\n")
                       .arg(device, d.platform, QLatin1String(def.label), figureText(s.mean, def),
                            figureText(s.stddev, def), unit, percent(s.cv), values.join(QStringLiteral(", ")));
        }
    }
    for (const DeviceRuns &d : devices)
        if (d.unstable)
            out += QStringLiteral("\n**%1 %2 unstable**: %3\n")
                       .arg(d.devicetype == 1 ? QStringLiteral("GPU") : QStringLiteral("CPU"), d.platform,
                            d.unstableReason);
    if (!metadata.isEmpty()) {
        out += QStringLiteral("\n");
        appendMetadata(out, metadata, QString());
    }
    return out;
}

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
