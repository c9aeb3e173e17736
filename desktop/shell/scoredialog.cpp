/*
 * Turns a run's summary into a rich-text breakdown of each device's score and shows it in a
 * scrolled dialog. The static describe() makes the text from the summary alone, without touching a
 * widget. The constructor puts that text into the label once, so the dialog keeps no summary and
 * does not follow later changes to it. A device without a positive score gets no block, and when
 * that leaves nothing, one sentence says that the run has no score.
 */
#include "shell/scoredialog.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>

#include "orchestration/benchscore.h"
#include "orchestration/benchsummary.h"
#include "orchestration/plat.h"
#include "shell/dialogframe.h"
#include "shell/dialogwidgets.h"
#include "shell/resultformat.h"

namespace {

const char kStyle[] = "QLabel#score_terms_label { color: #333333; font-size: 13px; background: transparent; }"
                      "QScrollArea#score_scroll, QWidget#score_viewport { background: #ffffff; }"
                      "QPushButton { color: white; font-size: 14px; border: none; border-radius: 20px;"
                      "  background: #4f6bff; }"
                      "QPushButton:hover { background: #6b83ff; }"
                      "QPushButton:pressed { background: #3c55d9; }";

// Rounds to a whole percent, so the three shares need not add up to 100: parts of 1, 1 and 1 in a
// total of 3 each give 33 %. A total of zero or less gives a dash instead of a division by zero.
QString share(double part, double total)
{
    return total > 0 ? QStringLiteral("%1 %").arg(QString::number(100.0 * part / total, 'f', 0)) : QStringLiteral("—");
}

QString whole(double v)
{
    return QLocale::c().toString(qint64(v + 0.5));
}

} // namespace

struct ScoreDialog::Ui {
    DialogFrame frame;
    QLabel *body = nullptr;
    QPushButton *okBtn = nullptr;

    // The frame is built first, because everything below is placed inside its panel.
    Ui(QDialog *dialog, const BenchSummary &s) : frame(dialog, ScoreDialog::tr("得分构成"))
    {
        QWidget *panel = frame.panel();
        auto *content = new QWidget(panel);
        content->setObjectName(QStringLiteral("score_body"));
        content->setGeometry(0, DialogFrame::kTitleHeight, panel->width(), panel->height() - DialogFrame::kTitleHeight);
        content->setStyleSheet(QLatin1String(kStyle));
        // The three names must match the selectors in kStyle; a label or viewport named otherwise
        // would silently lose its colours and font.
        body = dialogwidgets::addScrolledText(content, "score_scroll", "score_viewport", "score_terms_label",
                                              QRect(24, 4, 552, 290));
        body->setText(ScoreDialog::describe(s));
        okBtn = dialogwidgets::addButton(content, "score_ok_btn", QRect(235, 306, 130, 40), ScoreDialog::tr("我知道了"));
        // Return presses this button, wherever the user has scrolled to.
        okBtn->setDefault(true);
    }
};

ScoreDialog::ScoreDialog(const BenchSummary &summary, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui>(this, summary))
{
    // Closing from the title bar ends the dialog as rejected, the button as accepted; nothing else
    // differs between the two.
    connect(ui->frame.closeButton(), &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->okBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here because the header only declares Ui, and the unique_ptr needs the whole type to
// delete it.
ScoreDialog::~ScoreDialog() = default;

QLabel *ScoreDialog::body() const
{
    return ui->body;
}

QString ScoreDialog::describe(const BenchSummary &s)
{
    QString html;
    for (DeviceType d : {DeviceType::GPU, DeviceType::CPU}) {
        // A device needs both its entry in the list of types and a stored result.
        if (!s.deviceTypes.contains(d) || !s.deviceResults.contains(d))
            continue;
        const DeviceResult r = s.deviceResults.value(d);
        if (r.score <= 0)
            continue;
        const ScoreTerms t = scoreTerms(r);
        // The shares are taken of the sum of the terms, not of r.score, so they always refer to
        // the three rows of the table.
        const double total = t.total();
        html += QStringLiteral("<p style=\"margin-bottom:4px;\"><b>%1 (%2) · %3</b></p>")
                    .arg(d == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU"),
                         platformName(ComputePlat(r.platform)), tr("得分 %1").arg(r.score));
        const QString accuracy = resultformat::accuracyText(r);
        if (!accuracy.isEmpty())
            html += QStringLiteral("<p style=\"margin:0 0 4px 0;\">%1</p>").arg(accuracy.toHtmlEscaped());
        html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">");
        html += QStringLiteral("<tr style=\"color:#999999;\"><td>%1</td><td>%2</td><td align=\"right\">%3</td>"
                               "<td align=\"right\">%4</td></tr>")
                    .arg(tr("部分"), tr("测得"), tr("得分"), tr("占比"));
        // Name and measured text go into the markup unescaped, so pass only text without HTML
        // characters in it.
        const auto row = [&](const QString &name, const QString &measured, double part) {
            html += QStringLiteral("<tr><td>%1</td><td>%2</td><td align=\"right\">%3</td><td align=\"right\">%4</td></tr>")
                        .arg(name, measured, whole(part), share(part, total));
        };
        // The choice term is rate × accuracy; the rate alone is known when some answer was right.
        const QString right = r.n_choice > 0 ? QStringLiteral("%1/%2").arg(r.n_correct).arg(r.n_choice)
                                             : share(r.accuracy, 1);
        // The stored choice figure already contains the accuracy, so dividing gives the bare rate
        // back: 30 at an accuracy of 0.6 is a rate of 50. With no right answer the division is
        // impossible and a dash stands in.
        const QString choiceRate = r.accuracy > 0 ? resultformat::rate(r.choice_raw_speed_score / r.accuracy)
                                                  : QStringLiteral("—");
        row(tr("选择题：速度 × 正确率"), QStringLiteral("%1 × %2").arg(choiceRate, right), t.choice);
        row(tr("问答题：速度 × 质量"), resultformat::rate(r.overview_raw_speed_score), t.overview);
        row(tr("加载"), r.avg_t_load_ms > 0 ? tr("平均 %1 ms").arg(whole(r.avg_t_load_ms)) : QStringLiteral("—"),
            t.load);
        html += QStringLiteral("</table>");
        const QString phases = resultformat::phaseLine(r.phases);
        if (!phases.isEmpty())
            html += QStringLiteral("<p style=\"color:#505050; margin-top:4px;\">%1</p>").arg(phases.toHtmlEscaped());
    }
    // Checked before the closing explanation is added, which would otherwise make the text
    // non-empty with no device in it.
    if (html.isEmpty())
        return tr("这次测试没有得分。");
    html += QStringLiteral("<p style=\"color:#999999; font-size:12px;\">%1</p>")
                .arg(tr("得分 = 选择题部分 + 问答题部分 + 加载部分。速度按每题的全部 token（提示与生成）除以去掉加载后的耗时；"
                        "所以生成更快的一次运行，若提示处理更慢、答对更少或加载更慢，得分仍可能更低。")
                         .toHtmlEscaped());
    return html;
}
