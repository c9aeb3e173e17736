/*
 * Shows the figures of the extended workloads as two charts above a scrolled text. Everything is
 * built once, in the Ui constructor: it lays out the charts and the label, measures how much text
 * fits on one line, and passes that limit to describe() as a callback. describe() groups the
 * workloads into a block per device heading, and stepLine() words the steps through the small
 * formatting helpers. Those helpers return plain text; escaping for HTML happens in describe()
 * alone, so markup added in a helper would appear literally. Later changes to the workloads do not
 * reach an open dialog.
 */
#include "shell/workloaddialog.h"

#include <QChart>
#include <QChartView>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "orchestration/catalogtypes.h"
#include "orchestration/modeladvice.h"
#include "orchestration/plat.h"
#include "shell/dialogframe.h"
#include "shell/dialogwidgets.h"
#include "shell/historycharts.h"
#include "shell/resultformat.h"

namespace {

// The selectors match the object names that the Ui constructor hands out, so renaming a widget
// there silently drops its rule here.
const char kStyle[] = "QLabel#workload_figures_label { color: #333333; font-size: 12px; background: transparent; }"
                      "QScrollArea#workload_scroll, QWidget#workload_viewport { background: #ffffff; }"
                      "QPushButton { color: white; font-size: 14px; border: none; border-radius: 18px;"
                      "  background: #4f6bff; }"
                      "QPushButton:hover { background: #6b83ff; }"
                      "QPushButton:pressed { background: #3c55d9; }";

// One figure of a step with the uncertainty of its repetitions, when it has them.
QString figure(const QJsonObject &step, const char *key, const QString &value)
{
    // A missing "repetitions" object, or one without this key, reads as an empty object rather
    // than failing.
    const QJsonObject spread = step.value(QStringLiteral("repetitions")).toObject().value(QLatin1String(key)).toObject();
    return value + resultformat::uncertaintyMark(resultformat::halfWidth(spread));
}

QString rateOf(const QJsonObject &step, const char *key)
{
    return figure(step, key, resultformat::rate(step.value(QLatin1String(key)).toDouble()));
}

QString secondsOf(const QJsonObject &step, const char *key)
{
    // The precision is chosen from the milliseconds before rounding: 1234 gives "1.23 s", 12340
    // gives "12.3 s", and 9999 still has two decimals and reads "10.00 s".
    const double ms = step.value(QLatin1String(key)).toDouble();
    return figure(step, key, QStringLiteral("%1 s").arg(ms / 1000, 0, 'f', ms < 10000 ? 2 : 1));
}

// A step that did not run, in the interface's words; the runner's own sentence is kept
// for the tooltip of the whole text.
QString notRun(const QJsonObject &step)
{
    // Three known states get translated words; any other state falls back to the step's own
    // reason, which is empty when the step carries none.
    const QString status = step.value(QStringLiteral("status")).toString();
    const QString why = status == QLatin1String("context")  ? WorkloadDialog::tr("超出模型的上下文长度")
                        : status == QLatin1String("memory") ? WorkloadDialog::tr("内存放不下")
                        : status == QLatin1String("failed") ? WorkloadDialog::tr("解码失败")
                                                            : step.value(QStringLiteral("reason")).toString();
    return WorkloadDialog::tr("未运行：%1").arg(why);
}

QString stepLine(const QString &workload, const QJsonObject &step)
{
    const int n = step.value(QStringLiteral("step")).toInt();
    // Any state other than "measured", a missing one included, takes the notRun() wording, so
    // absent figures are not shown as zeros.
    const bool measured = step.value(QStringLiteral("status")).toString() == QLatin1String("measured");
    // The number is filled in first and the free text last, so a percent sign followed by a digit
    // inside a reason is not taken for a placeholder.
    if (workload == QLatin1String("long-context"))
        return WorkloadDialog::tr("长文档 %1 tokens：%2")
            .arg(n)
            .arg(measured ? WorkloadDialog::tr("首字 %1 · 提示 %2 · 生成 %3")
                                .arg(secondsOf(step, "ttft_ms"), rateOf(step, "prompt_tps"), rateOf(step, "gen_tps"))
                          : notRun(step));
    if (workload == QLatin1String("long-answer"))
        return WorkloadDialog::tr("长回答 %1 tokens：%2")
            .arg(n)
            .arg(measured ? WorkloadDialog::tr("生成 %1，按四段 %2 / %3 / %4 / %5")
                                .arg(rateOf(step, "gen_tps"), rateOf(step, "gen_tps_q1"), rateOf(step, "gen_tps_q2"),
                                     rateOf(step, "gen_tps_q3"), rateOf(step, "gen_tps_q4"))
                          : notRun(step));
    // Any workload name not matched above ends here, with the step number read as the count of
    // simultaneous sequences. A new kind of workload needs its own branch before this one.
    return WorkloadDialog::tr("%1 路同时生成：%2")
        .arg(n)
        .arg(measured ? WorkloadDialog::tr("总 %1 · 每路 %2 · 首字 %3")
                            .arg(rateOf(step, "gen_tps"), rateOf(step, "gen_tps_per_sequence"), secondsOf(step, "ttft_ms"))
                      : notRun(step));
}

QChartView *chartView(QWidget *parent, const char *name, const QRect &geometry, QChart *chart)
{
    QChartView *v = historycharts::chartView(parent, name, geometry);
    // A chart without a measured step says so instead of drawing empty axes.
    if (chart) {
        // The view takes ownership of the chart, so the caller must not delete it.
        v->setChart(chart);
    } else {
        v->chart()->setTitle(WorkloadDialog::tr("没有测得的数值"));
        v->chart()->setTitleBrush(QColor(0x99, 0x99, 0x99));
    }
    return v;
}

} // namespace

// The frame is initialised before the constructor body runs, which needs its panel to hang the
// content on. The pointers own nothing: Ui has no destructor that deletes them.
struct WorkloadDialog::Ui {
    DialogFrame frame;
    QLabel *body = nullptr;
    QChartView *ttft = nullptr;
    QChartView *concurrency = nullptr;
    QPushButton *okBtn = nullptr;

    Ui(QDialog *dialog, const QJsonArray &workloads, const QList<WorkloadsNotRun> &notRun) : frame(dialog, WorkloadDialog::tr("扩展测试"))
    {
        QWidget *panel = frame.panel();
        auto *content = new QWidget(panel);
        content->setObjectName(QStringLiteral("workload_body"));
        // The content fills the panel below the title bar, so the coordinates that follow count
        // from the bottom edge of the title.
        content->setGeometry(0, DialogFrame::kTitleHeight, panel->width(), panel->height() - DialogFrame::kTitleHeight);
        content->setStyleSheet(QLatin1String(kStyle));
        const QFont font = dialog->font();
        // The charts span x 12 to 296 and 304 to 588, the text 24 to 576 and the button 235 to
        // 365, all centred on x = 300. A change to one width has to keep that balance.
        ttft = chartView(content, "workload_ttft_chart", QRect(12, 2, 284, 190), historycharts::ttftChart(workloads, font));
        concurrency = chartView(content, "workload_concurrency_chart", QRect(304, 2, 284, 190),
                                historycharts::concurrencyChart(workloads, font));
        body = dialogwidgets::addScrolledText(content, "workload_scroll", "workload_viewport", "workload_figures_label",
                                              QRect(24, 196, 552, 108));
        // The runner's sentence may name a long path: on one line, its middle gives way.
        body->ensurePolished();
        // Polishing applies the style sheet's 12px font to the label; metrics taken earlier could
        // measure a different font and cut the reasons at the wrong width.
        const QFontMetrics metrics(body->font());
        // Room for a scroll bar is set aside whether or not one will appear: with a 16 pixel bar,
        // 552 - 16 - 8 leaves 528 for the line.
        const int line = 552 - body->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 8;
        const auto shorten = [&](const QString &reason) {
            // The words before the reason use up part of the line, so they are measured with an
            // empty reason. This has to stay the same sentence that describe() puts there, or the
            // shortened line no longer fits.
            const int prefix = metrics.horizontalAdvance(WorkloadDialog::tr("扩展测试未能运行：%1").arg(QString()));
            return metrics.elidedText(reason, Qt::ElideMiddle, line - prefix);
        };
        body->setText(WorkloadDialog::describe(workloads, notRun, shorten));
        // The runner's own sentences for the steps and devices that did not run.
        QStringList reasons;
        // Reasons are gathered whatever the step's state, and in full, since the visible text may
        // show only a translated word or a shortened sentence.
        for (const QJsonValue &v : workloads)
            for (const QJsonValue &s : v.toObject().value(QStringLiteral("steps")).toArray())
                if (s.toObject().contains(QStringLiteral("reason")))
                    reasons << s.toObject().value(QStringLiteral("reason")).toString();
        for (const WorkloadsNotRun &n : notRun)
            reasons << n.reason;
        // Several steps often stop for the same reason; the first occurrence stays and the order
        // is kept.
        reasons.removeDuplicates();
        body->setToolTip(reasons.join(QLatin1Char('\n')));
        okBtn = dialogwidgets::addButton(content, "workload_ok_btn", QRect(235, 312, 130, 36), WorkloadDialog::tr("我知道了"));
        okBtn->setDefault(true);
    }
};

WorkloadDialog::WorkloadDialog(const QJsonArray &workloads, const QList<WorkloadsNotRun> &notRun, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui>(this, workloads, notRun))
{
    connect(ui->frame.closeButton(), &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->okBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here, where Ui is a complete type, because the unique_ptr must be able to delete it.
WorkloadDialog::~WorkloadDialog() = default;

QLabel *WorkloadDialog::body() const
{
    return ui->body;
}

QChartView *WorkloadDialog::ttftView() const
{
    return ui->ttft;
}

QChartView *WorkloadDialog::concurrencyView() const
{
    return ui->concurrency;
}

QString WorkloadDialog::describe(const QJsonArray &workloads, const QList<WorkloadsNotRun> &notRun,
                                 const std::function<QString(const QString &)> &shorten)
{
    // One block per device; a device whose tests could not run ends its block with that, or
    // has a block of its own when nothing of it was measured.
    struct Block {
        // Kept only for the final sort; blocks are looked up by their heading.
        DeviceType device;
        QString heading, html;
    };
    QList<Block> blocks;
    // Finds the block with this heading or appends a new one. The returned reference points into
    // the list and may dangle after the next append, so finish with it before calling again.
    const auto blockOf = [&](DeviceType device, const QString &platform) -> QString & {
        const QString heading = (device == DeviceType::GPU ? QStringLiteral("GPU · ") : QStringLiteral("CPU · ")) + platform;
        for (Block &b : blocks)
            if (b.heading == heading)
                return b.html;
        QString html = QStringLiteral("<p style=\"margin:4px 0 2px 0;\"><b>%1</b></p>").arg(heading.toHtmlEscaped());
        // Made once, when the block is created; an empty summary leaves out the coloured line.
        const QString summary = modeladvice::workloadLine(workloads, device);
        if (!summary.isEmpty())
            html += QStringLiteral("<p style=\"margin:0 0 2px 0; color:#3c6eff;\">%1</p>").arg(summary.toHtmlEscaped());
        blocks.append(Block{device, heading, html});
        return blocks.last().html;
    };
    for (const QJsonValue &v : workloads) {
        const QJsonObject e = v.toObject();
        // The block is created before the steps are looked at, so a workload with no steps still
        // gets its device heading.
        QString &html = blockOf(DeviceType(e.value(QStringLiteral("devicetype")).toInt()),
                                e.value(QStringLiteral("platform")).toString());
        const QString workload = e.value(QStringLiteral("workload")).toString();
        for (const QJsonValue &s : e.value(QStringLiteral("steps")).toArray()) {
            const QJsonObject step = s.toObject();
            QString line = stepLine(workload, step);
            // A missing count reads as 0, so the remark about the median appears only from two
            // runs upwards.
            const int runs = step.value(QStringLiteral("runs")).toInt();
            if (runs > 1)
                line += WorkloadDialog::tr("（%1 次的中位数）").arg(runs);
            html += QStringLiteral("<p style=\"margin:0;\">%1</p>").arg(line.toHtmlEscaped());
        }
    }
    // These come after the measured steps so that the message closes its device's block.
    // Shortening works on the raw text, before escaping, so it measures what the reader sees and
    // cannot cut an entity such as &amp; in half.
    for (const WorkloadsNotRun &n : notRun) {
        const QString reason = shorten ? shorten(n.reason) : n.reason;
        // The message joins the measured figures only if platformName() gives the same text as the
        // "platform" value in the JSON; otherwise it gets a block of its own.
        blockOf(n.device, platformName(n.platform)) +=
            QStringLiteral("<p style=\"margin:0; color:#d46b08;\">%1</p>")
                .arg(WorkloadDialog::tr("扩展测试未能运行：%1").arg(reason).toHtmlEscaped());
    }
    // In the order the devices ran: the GPU first.
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block &a, const Block &b) {
        // Only GPU against non-GPU is compared; the stable sort leaves blocks of the same kind in
        // the order they were first met.
        return a.device == DeviceType::GPU && b.device != DeviceType::GPU;
    });
    QString html;
    for (const Block &b : blocks)
        html += b.html;
    // Any workload or failed device creates at least a heading, so empty text means that both
    // lists were empty.
    if (html.isEmpty())
        return tr("这次测试没有进行扩展测试。");
    html += QStringLiteral("<p style=\"color:#999999; font-size:11px;\">%1</p>")
                .arg(tr("扩展测试不计入得分。").toHtmlEscaped());
    return html;
}
