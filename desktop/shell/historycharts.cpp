#include "shell/historycharts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFont>
#include <QJsonObject>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "orchestration/runfigures.h"
#include "services/historyexport.h"

namespace historycharts {

namespace {

QFont sized(const QFont &base, int pixels, bool bold = false)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QChart *newChart(const QString &title, const QFont &font)
{
    auto *chart = new QChart;
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(Qt::white);
    chart->setDropShadowEnabled(false);
    chart->setMargins(QMargins(6, 4, 6, 4));
    chart->setTitle(title);
    chart->setTitleFont(sized(font, 14, true));
    chart->setTitleBrush(QColor(0x1f, 0x24, 0x33));
    chart->legend()->setFont(sized(font, 12));
    chart->legend()->setLabelColor(QColor(0x50, 0x50, 0x50));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

void styleAxis(QAbstractAxis *axis, const QFont &font)
{
    axis->setLabelsFont(sized(font, 11));
    axis->setLabelsColor(QColor(0x50, 0x50, 0x50));
    axis->setGridLineColor(QColor(0xe3, 0xe9, 0xff));
    axis->setLinePenColor(QColor(0xc8, 0xd2, 0xf0));
    // A layout made before the view had its final size elided every label to "...".
    axis->setTruncateLabels(false);
}

// The value axis from 0 with head room above the highest value, and the chart's two
// axes styled and attached to every series.
void addAxes(QChart *chart, QAbstractAxis *horizontal, double top, double headroom, const QFont &font)
{
    // About four intervals of 1, 2, 2.5 or 5 times a power of ten, so the labels are
    // round numbers whatever the scores.
    const double highest = top > 0 ? top * headroom : 1;
    const double raw = highest / 4;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0})
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    const int intervals = std::max(1, int(std::ceil(highest / step - 1e-9)));
    auto *values = new QValueAxis;
    values->setRange(0, intervals * step);
    values->setTickCount(intervals + 1);
    // As many decimals as the step needs: 2.5 in whole numbers would label 7.5 as "8", and
    // a first token of 0.2 s on steps of 0.05 in one decimal would read 0.1 twice.
    int decimals = 0;
    while (decimals < 4 && std::abs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    values->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
    styleAxis(horizontal, font);
    styleAxis(values, font);
    chart->addAxis(horizontal, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    for (QAbstractSeries *s : chart->series()) {
        s->attachAxis(horizontal);
        s->attachAxis(values);
    }
}

// A device line with its points marked, so a single run still shows. The marks are
// drawn by the line itself: a scatter series makes one scene item per point, which
// made opening the page over hundreds of runs stall the window. Past a few dozen runs
// the marks only merge into a thicker line across the 840 px chart, and painting them
// was the larger part of the chart's first paint, so a long history shows the line alone.
constexpr int kMostMarkedPoints = 60;

void addDevice(QChart *chart, const QString &name, const char *colour, const QList<QPointF> &points)
{
    if (points.isEmpty())
        return;
    auto *line = new QLineSeries;
    line->setName(name);
    line->setPen(QPen(QColor(QLatin1String(colour)), 2.5));
    line->setColor(QColor(QLatin1String(colour)));
    line->setPointsVisible(points.size() <= kMostMarkedPoints);
    line->setMarkerSize(8);
    line->append(points);
    chart->addSeries(line);
}

// The measured steps of one workload as (step, figure) points per device entry, GPU
// first; the smallest and largest step go to `left` and `right`, the largest value to `top`.
struct DeviceLine {
    QString name;
    const char *colour;
    QList<QPointF> points;
};
QList<DeviceLine> workloadLines(const QJsonArray &workloads, const char *workload, const char *key, double scale,
                                double &left, double &right, double &top)
{
    QList<DeviceLine> lines;
    for (const QJsonValue &v : workloads) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("workload")).toString() != QLatin1String(workload))
            continue;
        const bool gpu = e.value(QStringLiteral("devicetype")).toInt() == int(DeviceType::GPU);
        DeviceLine line{(gpu ? QStringLiteral("GPU · ") : QStringLiteral("CPU · ")) +
                            e.value(QStringLiteral("platform")).toString(),
                        gpu ? kAccent : kCpuColour, {}};
        for (const QJsonValue &sv : e.value(QStringLiteral("steps")).toArray()) {
            const QJsonObject st = sv.toObject();
            if (st.value(QStringLiteral("status")).toString() != QLatin1String("measured"))
                continue;
            const double x = st.value(QStringLiteral("step")).toDouble();
            const double y = st.value(QLatin1String(key)).toDouble() * scale;
            line.points.append(QPointF(x, y));
            left = left > 0 ? std::min(left, x) : x;
            right = std::max(right, x);
            top = std::max(top, y);
        }
        if (!line.points.isEmpty())
            lines.insert(gpu ? 0 : lines.size(), line);
    }
    return lines;
}

// Steps double from one to the next (prompt lengths, sequences): on a base-2 axis they sit
// evenly apart with their own values as labels.
QChart *workloadChart(const QString &title, const QString &horizontalTitle, const QList<DeviceLine> &lines,
                      double left, double right, double top, const QFont &font)
{
    if (lines.isEmpty())
        return nullptr;
    QChart *chart = newChart(title, font);
    chart->setTitleFont(sized(font, 12, true));
    for (const DeviceLine &l : lines)
        addDevice(chart, l.name, l.colour, l.points);
    auto *steps = new QLogValueAxis;
    steps->setBase(2);
    steps->setRange(left / 1.5, right * 1.5);
    steps->setLabelFormat(QStringLiteral("%.0f"));
    steps->setMinorTickCount(0);
    addAxes(chart, steps, top, 1.15, font);
    steps->setTitleText(horizontalTitle);
    steps->setTitleFont(sized(font, 11));
    steps->setTitleBrush(QColor(0x50, 0x50, 0x50));
    return chart;
}

} // namespace

QChartView *chartView(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *v = new QChartView(parent);
    v->setObjectName(QLatin1String(name));
    v->setGeometry(geometry);
    v->setRenderHint(QPainter::Antialiasing);
    v->setFrameShape(QFrame::NoFrame);
    return v;
}

QChart *ttftChart(const QJsonArray &workloads, const QFont &font)
{
    double left = 0, right = 0, top = 0;
    const QList<DeviceLine> lines = workloadLines(workloads, "long-context", "ttft_ms", 0.001, left, right, top);
    return workloadChart(QCoreApplication::translate("HistoryCharts", "首字时间（秒）"),
                         QCoreApplication::translate("HistoryCharts", "提示长度（tokens）"), lines, left, right, top,
                         font);
}

QChart *concurrencyChart(const QJsonArray &workloads, const QFont &font)
{
    double left = 0, right = 0, top = 0;
    const QList<DeviceLine> lines = workloadLines(workloads, "concurrent", "gen_tps", 1, left, right, top);
    return workloadChart(QCoreApplication::translate("HistoryCharts", "总生成速度（t/s）"),
                         QCoreApplication::translate("HistoryCharts", "同时生成的路数"), lines, left, right, top, font);
}

QChart *trendChart(const QList<TrendPoint> &points, const QFont &font)
{
    if (points.isEmpty())
        return nullptr;
    QChart *chart = newChart(QCoreApplication::translate("HistoryCharts", "各设备分数变化"), font);
    QList<QPointF> gpu, cpu;
    double top = 0;
    for (const TrendPoint &p : points) {
        const double x = double(p.time) * 1000.0;
        if (p.gpuScore > 0)
            gpu.append(QPointF(x, p.gpuScore));
        if (p.cpuScore > 0)
            cpu.append(QPointF(x, p.cpuScore));
        top = std::max(top, double(std::max(p.gpuScore, p.cpuScore)));
    }
    addDevice(chart, QStringLiteral("GPU"), kAccent, gpu);
    addDevice(chart, QStringLiteral("CPU"), kCpuColour, cpu);

    auto *time = new QDateTimeAxis;
    qint64 first = points.constFirst().time, last = points.constLast().time;
    const qint64 span = last - first;
    time->setFormat(span < 2 * 86400 ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd"));
    // Room at both ends so the first and last points sit inside; a lone run gets an hour.
    const qint64 pad = span > 0 ? std::max<qint64>(span / 10, 30) : 1800;
    time->setRange(QDateTime::fromSecsSinceEpoch(first - pad), QDateTime::fromSecsSinceEpoch(last + pad));
    time->setTickCount(std::clamp<int>(int(points.size()) + 1, 2, 6));
    addAxes(chart, time, top, 1.15, font);
    return chart;
}

QChart *comparisonChart(const HistoryEntry &older, const HistoryEntry &newer, const QFont &font)
{
    using runfigures::Figure;
    // Each rate as a share of the faster of the two runs: a 4.6 t/s generation beside a
    // 291 t/s prompt rate would be invisible on one axis. The table gives the values.
    QChart *chart =
        newChart(QCoreApplication::translate("HistoryCharts", "生成与提示速度对比（较快一次 = 100%）"), font);
    const QString olderName =
        QDateTime::fromSecsSinceEpoch(older.createtime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString newerName =
        QDateTime::fromSecsSinceEpoch(newer.createtime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    auto *a = new QBarSet(olderName);
    auto *b = new QBarSet(newerName);
    a->setColor(QColor(QLatin1String(kAccentLight)));
    b->setColor(QColor(QLatin1String(kAccent)));
    a->setBorderColor(Qt::transparent);
    b->setBorderColor(Qt::transparent);
    QStringList categories;
    for (DeviceType d : {DeviceType::GPU, DeviceType::CPU}) {
        const QString key = d == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU");
        const runfigures::Figures fa = historyexport::figuresOf(older, d);
        const runfigures::Figures fb = historyexport::figuresOf(newer, d);
        if (!fa.present && !fb.present)
            continue;
        for (Figure f : {Figure::GenerationRate, Figure::PromptRate}) {
            categories << key + QLatin1Char(' ') + (f == Figure::GenerationRate ? QCoreApplication::translate("HistoryCharts", "生成") : QCoreApplication::translate("HistoryCharts", "提示"));
            // From the values as the table shows them, so bars and table agree.
            auto shown = [](double v) {
                return !std::isfinite(v) ? 0.0 : v >= 100 ? std::round(v) : std::round(v * 10) / 10;
            };
            const double va = shown(fa.value(f));
            const double vb = shown(fb.value(f));
            const double best = std::max(va, vb);
            a->append(best > 0 ? std::round(va / best * 100) : 0.0);
            b->append(best > 0 ? std::round(vb / best * 100) : 0.0);
        }
    }
    auto *series = new QBarSeries;
    series->append(a);
    series->append(b);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value%"));
    series->setLabelsPrecision(7);
    for (QBarSet *set : {a, b}) {
        set->setLabelFont(sized(font, 10));
        set->setLabelColor(QColor(0x50, 0x50, 0x50));
    }
    chart->addSeries(series);
    auto *categoryAxis = new QBarCategoryAxis;
    categoryAxis->append(categories);
    addAxes(chart, categoryAxis, 100, 1.2, font);
    return chart;
}

} // namespace historycharts
