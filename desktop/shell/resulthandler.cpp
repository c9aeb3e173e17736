#include "shell/resulthandler.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QStandardPaths>
#include <cmath>
#include <QPushButton>
#include <QStackedWidget>

#include "orchestration/benchsummary.h"
#include "orchestration/formatbytesize.h"
#include "orchestration/modeladvice.h"
#include "orchestration/noisefloor.h"
#include "orchestration/wholefile.h"
#include "orchestration/plat.h"
#include "orchestration/runnerstart.h"
#include "services/ranklookup.h"
#include "shell/infopage.h"
#include "shell/mainwindowui.h"
#include "shell/modelname.h"
#include "shell/resultpage.h"
#include "shell/resultformat.h"
#include "shell/scoredialog.h"
#include "shell/scorewidget.h"
#include "shell/workloaddialog.h"

namespace {

using State = ScoreWidget::ScoreState;

// Every size and quantisation the rule looked at, for the advice line's tooltip.
QString adviceTable(const QList<modeladvice::DeviceAdvice> &advice)
{
    // Builds one heading and one table per device; with no advice the result is an empty string. A
    // row that does not fit in memory shows its verdict alone, without a rate.
    QString html;
    for (const modeladvice::DeviceAdvice &a : advice) {
        html += QStringLiteral("<p><b>%1</b> · %2</p><table cellspacing=\"0\" cellpadding=\"2\">")
                    .arg(a.device == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU"),
                         ResultHandler::tr("内存 %1").arg(formatByteSize(a.memory, 1)));
        for (const modeladvice::Row &r : a.rows)
            html +=
                QStringLiteral("<tr><td>%1 %2</td><td>&nbsp;%3&nbsp;</td><td>%4</td></tr>")
                    .arg(r.size, r.quant, ResultHandler::tr("需 %1").arg(formatByteSize(r.neededBytes, 1)),
                         r.fits ? modeladvice::rateText(r.rate) + QLatin1Char(' ') + modeladvice::verdictText(r.verdict)
                                : modeladvice::verdictText(r.verdict));
        html += QStringLiteral("</table>");
    }
    return html;
}

// A runner's start failure for the card: the missing library when the loader named one.
QString startFailureText(const QString &detail)
{
    const QString library = missingLibrary(detail);
    if (library.isEmpty())
        return ResultHandler::tr("测试异常中断：%1").arg(detail);
    return isDriverLibrary(library) ? ResultHandler::tr("CUDA 运行库缺失：%1").arg(library)
                                    : ResultHandler::tr("运行库缺失：%1").arg(library);
}

// The order of the tests decides the message: a device that never started reads as out of memory
// whatever else its result holds, and an unused GPU is named as such even if a score was recorded.
// What remains is judged by the score, so a started run with score 0 and no such reason is
// Aborted.
State stateOf(const DeviceResult &r)
{
    if (!r.started)
        return State::OutOfMemory;
    if (r.failReason == QLatin1String(kFailGpuNotUsed))
        return State::GpuNotUsed;
    return r.score > 0 ? State::Scored : State::Aborted;
}

} // namespace

namespace {

// The "repetitions" block's entry of device `d`; empty when the run had one pass.
QJsonObject repeatedDevice(const QJsonObject &repetitions, DeviceType d)
{
    for (const QJsonValue &v : repetitions.value(QStringLiteral("devices")).toArray())
        if (v.toObject().value(QStringLiteral("devicetype")).toInt() == int(d))
            return v.toObject();
    return {};
}

} // namespace

ResultHandler::ResultHandler(QObject *parent) : QObject(parent), m_shown(std::make_unique<BenchSummary>()) {}

ResultHandler::~ResultHandler() = default;

const BenchSummary &ResultHandler::shown() const
{
    return *m_shown;
}

void ResultHandler::openScoreDialog()
{
    ScoreDialog dialog(*m_shown, ui->resultpage->window());
    dialog.exec();
}

void ResultHandler::setRankLookup(RankLookup *lookup)
{
    m_rank = lookup;
    connect(m_rank, &RankLookup::sig_answered, this, [this](const RankLookup::Answer &a) {
        // Below ten machines a single machine more or less moves the share by ten points or
        // more: "faster than 0 %" of two machines says which machines happened to report, not
        // where this PC stands. Such a line names the count instead, and the board stays a click
        // away. The count is of the machines the board shows for the model and device class,
        // this one among them once its report is in.
        constexpr int kMinRankMachines = 10;
        const QString device = m_shown->bestDeviceType == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU");
        QLabel *label = ui->resultpage->result_page_rank_label;
        // Never more than was measured: the share of machines below, rounded down.
        const QString line = a.machines < kMinRankMachines
                                 ? tr("已上报此模型 %1 结果的机器：%n 台，尚不足以排名", nullptr, a.machines).arg(device)
                                 : tr("比 %1% 的已上报 %2 运行更快").arg(int(std::floor(a.percentile))).arg(device);
        label->setText(QStringLiteral("%1 <a href=\"%2\">%3</a>")
                           .arg(line.toHtmlEscaped(), a.board.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                tr("查看排行榜").toHtmlEscaped()));
        label->setToolTip(a.machines < kMinRankMachines
                              ? tr("至少 %1 台机器上报后才显示排名").arg(kMinRankMachines)
                              : tr("已上报此模型 %1 结果的机器：%2 台").arg(device).arg(a.machines));
        label->show();
    });
}

void ResultHandler::setShareSources(const QString &productVersion,
                                    std::function<QJsonObject(const BenchSummary &)> metadataOf)
{
    m_productVersion = productVersion;
    m_metadataOf = std::move(metadataOf);
}

QString ResultHandler::shareText(bool markdown) const
{
    resultformat::ShareFacts facts;
    facts.model = m_shown->model == LlmModel::Custom ? m_customModelName : modelDisplayName(m_shown->model);
    facts.productVersion = m_productVersion;
    if (m_metadataOf)
        facts.metadata = m_metadataOf(*m_shown);
    return resultformat::shareText(*m_shown, facts, markdown);
}

void ResultHandler::copyToClipboard(bool markdown) const
{
    QGuiApplication::clipboard()->setText(shareText(markdown));
}

QImage ResultHandler::cardImage() const
{
    // Twice the page's size whatever the screen, so the picture stays sharp when shared.
    ResultPage *page = ui->resultpage;
    const QRect area = ResultPage::cardRect();
    QImage image(area.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    page->render(&image, QPoint(), QRegion(area));
    return image;
}

bool ResultHandler::saveCardImage(const QString &path, QString *error) const
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!cardImage().save(&buffer, "PNG")) {
        if (error)
            *error = tr("图片无法生成");
        return false;
    }
    return writeWholeFile(path, png, error);
}

void ResultHandler::onSaveCardClicked()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString path = QFileDialog::getSaveFileName(ui->resultpage->window(), tr("保存结果图片"),
                                                      dir + QStringLiteral("/zyntra-result.png"), QStringLiteral("PNG (*.png)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!saveCardImage(path, &error))
        ui->resultpage->result_page_time_label->setText(tr("保存失败：%1").arg(error));
}

void ResultHandler::setup(MainWindowUi *form)
{
    ui = form;
    connect(ui->resultpage, &ResultPage::sig_infoRequested, this, [this] { showInfo(MainWindowUi::ResultPageIndex); });
    connect(ui->infopage, &InfoPage::sig_backRequested, this, [this] { emit sig_pageRequested(m_returnPage); });
    connect(ui->resultpage, &ResultPage::sig_scoreDetailRequested, this, &ResultHandler::openScoreDialog);
    connect(ui->resultpage, &ResultPage::sig_extendedRequested, this, [this] {
        WorkloadDialog dialog(m_shown->workloads, m_shown->workloadsNotRun, ui->resultpage->window());
        dialog.exec();
    });
    connect(ui->resultpage->copy_text_action, &QAction::triggered, this, [this] { copyToClipboard(false); });
    connect(ui->resultpage->copy_markdown_action, &QAction::triggered, this, [this] { copyToClipboard(true); });
    connect(ui->resultpage->save_card_action, &QAction::triggered, this, &ResultHandler::onSaveCardClicked);
    ui->resultpage->cpu_score_widget->setDeviceType(DeviceType::CPU);
    ui->resultpage->gpu_score_widget->setDeviceType(DeviceType::GPU);
}

void ResultHandler::onBenchmarkFinished(const BenchSummary &summary)
{
    showResult(summary, FinishedRun);
}

void ResultHandler::showInfo(int returnPage)
{
    m_returnPage = returnPage;
    emit sig_pageRequested(MainWindowUi::InfoPageIndex);
}

void ResultHandler::showResult(const BenchSummary &s, Origin origin)
{
    ResultPage *page = ui->resultpage;
    *m_shown = s;
    page->result_page_rank_label->clear();
    page->result_page_rank_label->hide();
    if (m_rank) {
        if (s.score > 0)
            m_rank->ask(s.model, s.bestDeviceType, s.score);
        else
            m_rank->cancel();
    }
    const QString when = resultformat::dateTime(s.endtime > 0 ? s.endtime : s.starttime);
    page->result_page_time_label->setText(
        origin == StoredRun ? (when.isEmpty() ? tr("已保存的结果") : tr("已保存的结果 · 测试于 %1").arg(when))
                            : (when.isEmpty() ? QString() : tr("测试于 %1").arg(when)));
    if (s.model == LlmModel::Custom) {
        page->result_page_model_text->setText(tr("本次测试采用自定义模型 %1").arg(m_customModelName));
        page->result_page_model_icon->setStyleSheet(QString());
    } else if (s.model == LlmModel::QianWen) {
        page->result_page_model_text->setText(tr("本次测试采用通义千问大模型 7B"));
        page->result_page_model_icon->setStyleSheet(
            QStringLiteral("border-image: url(:/images/content/resultpage/qianwen.png);"));
    } else {
        page->result_page_model_text->setText(tr("本次测试采用猎户星空大模型 14B"));
        page->result_page_model_icon->setStyleSheet(
            QStringLiteral("border-image: url(:/images/content/resultpage/orionstar.png);"));
    }

    const bool scored = s.score != 0;
    if (scored) {
        // The row's layout sizes the score and moves the badge after it.
        page->score_label->setText(QStringLiteral("%1").arg(s.score));
        page->result_page_device_type_label->setText(s.bestDeviceType == DeviceType::GPU ? QStringLiteral("GPU")
                                                                                         : QStringLiteral("CPU"));
    }
    page->score_label->setVisible(scored);
    page->result_page_device_type_label->setVisible(scored);
    page->result_page_no_score_label->setVisible(!scored);

    for (auto it = s.deviceResults.constBegin(); it != s.deviceResults.constEnd(); ++it) {
        ScoreWidget *w = it.key() == DeviceType::GPU   ? page->gpu_score_widget
                         : it.key() == DeviceType::CPU ? page->cpu_score_widget
                                                       : nullptr;
        if (w)
            w->setResult(ComputePlat(it->platform), it->score, it->speed);
    }

    ScoreWidget *gpu = page->gpu_score_widget;
    if (!s.gpuName.isEmpty()) {
        gpu->setDeviceName(s.gpuMemory < 1 ? tr("%1 (不支持)").arg(s.gpuName)
                                           : QStringLiteral("%1 (%2)").arg(s.gpuName, formatByteSize(s.gpuMemory, 0)));
    } else {
        gpu->setState(State::Unrecognised);
    }
    if (!s.deviceTypes.contains(DeviceType::GPU)) {
        gpu->setState(State::NotRun);
    } else {
        const DeviceResult r = s.deviceResults.value(DeviceType::GPU);
        // The run's own name for the device where it gave one; without its memory it is named
        // alone, and a run that never reached the device keeps the check's name, not "(0Bytes)".
        if (!r.devicename.isEmpty())
            gpu->setDeviceName(r.totalmem < 1 ? r.devicename
                                              : QStringLiteral("%1 (%2)").arg(r.devicename, formatByteSize(r.totalmem, 0)));
        gpu->setState(stateOf(r));
    }

    ScoreWidget *cpu = page->cpu_score_widget;
    cpu->setDeviceName(s.cpuName);
    if (!s.deviceTypes.contains(DeviceType::CPU))
        cpu->setState(State::NotRun);
    else
        cpu->setState(stateOf(s.deviceResults.value(DeviceType::CPU)));
    // A runner that could not start says why: what is missing when the loader named it,
    // else the system's words.
    for (ScoreWidget *w : {gpu, cpu}) {
        const DeviceResult r = s.deviceResults.value(w->deviceType());
        const bool ran = s.deviceTypes.contains(w->deviceType());
        if (ran && r.failReason == QLatin1String(kFailRunnerStart))
            w->setFailure(startFailureText(r.failDetail));
        // The platforms passed over before the one that ran (or the last one tried), and the
        // device that computed when the GPU did not.
        QStringList notes, details;
        if (r.failReason == QLatin1String(kFailGpuNotUsed) && !r.computedBy.isEmpty())
            notes << tr("由 %1 计算").arg(r.computedBy);
        for (const PlatformStartFailure &f : r.startFailures) {
            if (f.platform == r.platform && r.failReason == QLatin1String(kFailRunnerStart))
                continue; // the error line says it already
            // Short enough for the card's top line; the tip holds the loader's words.
            const QString library = missingLibrary(f.detail);
            notes << (library.isEmpty() ? tr("%1 未能启动：%2").arg(platformName(f.platform), f.detail)
                                        : tr("%1 未能启动：缺少 %2").arg(platformName(f.platform), library));
            details << f.detail;
        }
        w->setPlatformNote(ran ? notes.join(tr("；")) : QString(), details.join(QLatin1Char('\n')));
    }

    const QList<modeladvice::DeviceAdvice> advice = modeladvice::adviseRun(s);
    QStringList lines, measured;
    for (const modeladvice::DeviceAdvice &a : advice) {
        lines << modeladvice::shortLine(a);
        const QString line = modeladvice::workloadLine(s.workloads, a.device);
        if (!line.isEmpty())
            measured << (a.device == DeviceType::GPU ? QStringLiteral("GPU ") : QStringLiteral("CPU ")) + line;
    }
    // The label holds two lines: what the extended tests measured where there is room, all
    // of it in the tooltip.
    for (const QString &line : measured)
        if (lines.size() < 2)
            lines << line;
    page->result_page_advice_label->setText(lines.join(QLatin1Char('\n')));
    QString table = adviceTable(advice);
    for (const QString &line : measured)
        table += QStringLiteral("<p>%1</p>").arg(line.toHtmlEscaped());
    page->result_page_advice_label->setToolTip(table);
    // Phases and accuracy come with a run of this program session and with its history
    // row; the latest-run record of an older file has neither.
    const auto phaseLine = [&](DeviceType d) {
        const DeviceResult r = s.deviceResults.value(d);
        if (!s.deviceTypes.contains(d) || stateOf(r) != State::Scored)
            return QString();
        QStringList lines;
        const QJsonObject spread = repeatedDevice(s.repetitions, d);
        if (spread.isEmpty()) {
            const QString phases = resultformat::phaseLine(r.phases);
            if (!phases.isEmpty())
                lines << phases;
        } else {
            // A run of repetitions: each figure's median with its interval, and the marks.
            const auto rate = [](double v) { return QString::number(v, 'f', v < 100 ? 1 : 0); };
            const auto figure = [&](const char *key, const char *unit) {
                const QJsonObject f = spread.value(QLatin1String(key)).toObject();
                const double median = f.value(QStringLiteral("median")).toDouble();
                const bool whole = !*unit || QLatin1String(unit) == QLatin1String(" ms");
                QString text = (whole ? QString::number(median, 'f', 0) : rate(median)) + QLatin1String(unit);
                text += resultformat::uncertaintyMark(resultformat::halfWidth(f));
                // A figure stays on one line; the line breaks between figures.
                return text.replace(QLatin1Char(' '), QChar(0x00A0)).replace(QStringLiteral("t/s"), QStringLiteral("t\u2060/\u2060s"));
            };
            QString line = tr("分数 %1 · 生成 %2 · 提示 %3 · 首字 %4 · %5 次")
                               .arg(figure("score", ""), figure("gen_tps", " t/s"), figure("prompt_tps", " t/s"),
                                    figure("ttft_ms", " ms"))
                               .arg(s.repetitions.value(QStringLiteral("count")).toInt());
            if (!spread.value(QStringLiteral("marks")).toArray().isEmpty())
                line += QStringLiteral(" · ") + tr("不稳定");
            lines << line;
        }
        const QString accuracy = resultformat::accuracyText(r);
        if (!accuracy.isEmpty())
            lines << accuracy;
        // The spread of a run of repetitions flows on into the accuracy, wrapped between figures.
        return lines.join(spread.isEmpty() ? QStringLiteral("\n") : QStringLiteral(" · "));
    };
    page->gpu_phase_label->setText(phaseLine(DeviceType::GPU));
    page->cpu_phase_label->setText(phaseLine(DeviceType::CPU));
    // The machine's own noise bounds every spread of the run: a difference from another run
    // below it is not one this machine can show. The figures' lines are full, so the mark
    // stands on the run's own line, with the sentence as its tooltip.
    const double loopCv = s.noise.value(QStringLiteral("loop_cv")).toDouble();
    QString floor;
    if (s.noise.contains(QStringLiteral("floor")) && loopCv > 0) {
        floor = tr("本机自身速度波动 %1 %，低于约 %2 % 的差异无法区分")
                    .arg(loopCv * 100, 0, 'f', 1)
                    .arg(std::round(noiseFloorDifference(loopCv) * 100), 0, 'f', 0);
        const QString mark = tr("本机波动 %1 %").arg(loopCv * 100, 0, 'f', 0);
        const QString time = page->result_page_time_label->text();
        page->result_page_time_label->setText(time.isEmpty() ? mark : time + QStringLiteral(" · ") + mark);
    }
    page->result_page_time_label->setToolTip(floor);
    page->score_detail_btn->setVisible(scored);
    // Asked for but not run is said there too, not left to the link's absence.
    page->extended_btn->setVisible(!s.workloads.isEmpty() || !s.workloadsNotRun.isEmpty());
    page->share_btn->setVisible(scored);

    emit sig_pageRequested(MainWindowUi::ResultPageIndex);
}
