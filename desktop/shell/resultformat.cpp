/*
 * Turns the numbers of a run into text for display and sharing. The small formatters each handle
 * one kind of value and return an empty string when it was not measured, so callers can leave it
 * out. shareText() puts a whole summary together as plain lines or as a Markdown table, using
 * dateTime() and rate() from above and a dash for a missing cell. Translated texts are looked up
 * in the "ResultHandler" context.
 */
#include "shell/resultformat.h"

#include <QCoreApplication>
#include <QDateTime>

#include <QJsonArray>
#include <cmath>

#include "orchestration/benchsummary.h"
#include "orchestration/deviceresult.h"
#include "orchestration/plat.h"

namespace resultformat {

// Half the interval's width as a share of the median: low 18, high 22 and median 20 give 4 / 2 /
// 20 = 0.1, which uncertaintyMark() shows as " ±10.0 %".
double halfWidth(const QJsonObject &figure)
{
    const QJsonObject i = figure.value(QStringLiteral("interval")).toObject();
    const double median = figure.value(QStringLiteral("median")).toDouble();
    // A missing median reads as 0 and is caught here too, which avoids the division; NaN then
    // stands for "no interval" and uncertaintyMark() turns it into an empty string.
    if (!i.contains(QStringLiteral("low")) || median == 0)
        return qQNaN();
    return (i.value(QStringLiteral("high")).toDouble() - i.value(QStringLiteral("low")).toDouble()) / 2 / std::fabs(median);
}

QString uncertaintyMark(double half)
{
    return std::isfinite(half) ? QStringLiteral(" ±%1 %").arg(half * 100, 0, 'f', 1) : QString();
}

QString rate(double v)
{
    // One decimal below 100 and none from there on: 42.35 keeps a decimal, 123.4 becomes "123
    // t/s".
    return QStringLiteral("%1 t/s").arg(QString::number(v, 'f', v < 100 ? 1 : 0));
}

QString accuracyText(const DeviceResult &r)
{
    if (r.n_choice <= 0)
        return QString();
    return QCoreApplication::translate("ResultHandler", "选择题正确 %1/%2").arg(r.n_correct).arg(r.n_choice);
}

QString phaseLine(const DevicePhases &p)
{
    if (p.n_questions == 0)
        return QString();
    return QCoreApplication::translate("ResultHandler", "生成 %1 · 提示 %2 · 首字 %3 ms")
        .arg(rate(p.gen_tps), rate(p.prompt_tps), QString::number(p.ttft_ms, 'f', 0));
}

QString dateTime(qint64 seconds)
{
    if (seconds <= 0)
        return QString();
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ResultHandler", text);
}

// "llama.cpp b4567 (1a2b3c4)" of the first runner the run used; empty when not stored.
QString runnerVersion(const QJsonObject &metadata)
{
    // An absent or empty list gives an undefined value and so an empty object, which the next test
    // catches.
    const QJsonObject runner = metadata.value(QStringLiteral("runners")).toArray().first().toObject();
    if (runner.isEmpty())
        return QString();
    const QString commit = runner.value(QStringLiteral("llama_commit")).toString();
    // Build 4567 with commit 1a2b3c4 gives "tokenmill · llama.cpp b4567 (1a2b3c4)"; without a
    // commit the brackets are dropped as well.
    return QStringLiteral("tokenmill · llama.cpp b%1%2")
        .arg(runner.value(QStringLiteral("llama_build")).toInt())
        .arg(commit.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(commit));
}

} // namespace

QString shareText(const BenchSummary &s, const ShareFacts &facts, bool markdown)
{
    const QString product = tr("沃力克AI大模型评测") +
                            (facts.productVersion.isEmpty() ? QString() : QLatin1Char(' ') + facts.productVersion);
    // A run without an end time is dated by its start; with neither, the date is left out of the
    // header.
    const QString when = dateTime(s.endtime > 0 ? s.endtime : s.starttime);
    const QString best = s.bestDeviceType == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU");
    QStringList lines;
    QStringList header{product, facts.model};
    if (!when.isEmpty())
        header << when;
    lines << (markdown ? QStringLiteral("**%1**").arg(header.join(QStringLiteral(" · "))) : header.join(QStringLiteral(" · ")));
    lines << (s.score > 0 ? tr("总分 %1（%2）").arg(s.score).arg(best) : tr("暂无结果"));
    if (markdown) {
        // Markdown needs the blank line to tell the table from the paragraph above. In the
        // separator row, the first two columns keep the default alignment and the six figures are
        // set to the right.
        lines << QString()
              << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 |")
                     .arg(tr("测试设备"), tr("平台"), tr("得分"), tr("综合速度"), tr("生成速度"), tr("提示速度"), tr("首字"),
                          tr("选择题"))
              << QStringLiteral("|---|---|---:|---:|---:|---:|---:|---:|");
    }
    // The fixed list puts GPU before CPU whatever order the summary holds. A device appears only
    // if it was both part of the run and left a result.
    for (DeviceType d : {DeviceType::GPU, DeviceType::CPU}) {
        if (!s.deviceTypes.contains(d) || !s.deviceResults.contains(d))
            continue;
        const DeviceResult r = s.deviceResults.value(d);
        // Only the CPU has a second source for its name. A GPU without one leaves "GPU " with a
        // trailing space, which trimmed() removes below.
        const QString device = QStringLiteral("%1 %2").arg(d == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU"),
                                                            r.devicename.isEmpty() && d == DeviceType::CPU ? s.cpuName
                                                                                                           : r.devicename);
        const QString platform = platformName(ComputePlat(r.platform));
        // Without timed questions the phase figures would read as zeros, so dashes show that they
        // were not measured.
        const bool phases = r.phases.n_questions > 0;
        const QString gen = phases ? rate(r.phases.gen_tps) : QStringLiteral("—");
        const QString prompt = phases ? rate(r.phases.prompt_tps) : QStringLiteral("—");
        const QString ttft = phases ? QStringLiteral("%1 ms").arg(QString::number(r.phases.ttft_ms, 'f', 0)) : QStringLiteral("—");
        const QString right = r.n_choice > 0 ? QStringLiteral("%1/%2").arg(r.n_correct).arg(r.n_choice) : QStringLiteral("—");
        const QString score = r.score > 0 ? QString::number(r.score) : tr("暂无结果");
        if (markdown) {
            QString name = device.trimmed();
            // A vertical bar in a device name would open an extra cell and shift the rest of the
            // row.
            name.replace(QLatin1Char('|'), QLatin1Char('/'));
            lines << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 |")
                         .arg(name, platform, score, QStringLiteral("%1 t/s").arg(r.speed), gen, prompt, ttft, right);
        } else {
            // Each arg() call fills the lowest markers still open, so the calls must follow the
            // numbering: three texts, the speed as %4, then the last four.
            lines << tr("%1 (%2)：%3 分，综合速度 %4 t/s，生成 %5，提示 %6，首字 %7，选择题正确 %8")
                         .arg(device.trimmed(), platform, score)
                         .arg(r.speed)
                         .arg(gen, prompt, ttft, right);
        }
    }
    const QString runner = runnerVersion(facts.metadata);
    if (!runner.isEmpty()) {
        // The blank line ends the table; otherwise the runner line would be read as one more row.
        if (markdown)
            lines << QString();
        lines << tr("运行程序：%1").arg(runner);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace resultformat
