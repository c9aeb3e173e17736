/*
 * Shows one device's outcome by laying labels over each other at fixed places and making visible
 * just those that fit. hideAll() clears the outcome labels, then setResult() or setState() shows
 * its own set; the picture, the name and the platform note are left out of that. setDeviceType()
 * must come before an out-of-memory state, whose wording depends on the stored type. setFailure()
 * only replaces the text of the error line, so call it after setState(Aborted), which writes its
 * own text there and clears the tip.
 */
#include "shell/scorewidget.h"

#include <QHBoxLayout>
#include <QLabel>

#include "orchestration/plat.h"

namespace {

// The window's sheet paints its own "container" white; this card keeps only its
// rounded picture, so the page shows through the corners.
const char kStyle[] = "QWidget#container { background: transparent;"
                      "  border-image: url(:/images/content/resultpage/card.png); }"
                      "QLabel#device_label { color: #1f2433; font-size: 14px; font-weight: bold; }"
                      "QLabel#no_result_label { color: #1f2433; font-size: 22px; font-weight: bold; }"
                      "QLabel#notrun_label { color: #999; font-size: 13px; padding-left: 20px;"
                      "  background: url(:/images/content/resultpage/notrun.png) no-repeat left center; }"
                      "QLabel#warning_label { color: rgb(248, 93, 0); font-size: 13px; padding-left: 20px;"
                      "  background: url(:/images/content/resultpage/warning.png) no-repeat left center; }"
                      "QLabel#err_label { color: rgb(248, 93, 0); font-size: 13px; padding-left: 20px;"
                      "  background: url(:/images/content/resultpage/error.png) no-repeat left center; }"
                      "QLabel#score_label { color: #3c6eff; font-size: 30px; font-weight: bold; }"
                      "QLabel#plat_label { color: #3c6eff; font-size: 13px; }"
                      "QLabel#speed_label { color: #505050; font-size: 13px; }"
                      "QLabel#note_label { color: rgb(248, 93, 0); font-size: 12px; }";

// The object name does two jobs: the selectors in kStyle match it, and label() finds the widget by
// it.
QLabel *make(QWidget *parent, const char *name, const QRect &geometry, const QString &text = QString())
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

} // namespace

ScoreWidget::ScoreWidget(QWidget *parent) : QWidget(parent)
{
    resize(362, 133);
    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("container"));
    m_container->setGeometry(0, 0, 362, 133);
    // Lets the style sheet paint the box of this plain widget, here the card's picture.
    m_container->setAttribute(Qt::WA_StyledBackground);
    m_container->setStyleSheet(QLatin1String(kStyle));

    // Both pictures fill the same rectangle and neither is hidden here. Until setDeviceType()
    // chooses, the CPU one lies on top because it is created later, which agrees with the initial
    // m_type.
    m_gpu = make(m_container, "gpu_label", QRect(10, 2, 104, 130));
    m_gpu->setPixmap(QPixmap(QStringLiteral(":/images/content/platpage/gpu.png")));
    m_gpu->setScaledContents(true);
    m_cpu = make(m_container, "cpu_label", QRect(10, 2, 104, 130));
    m_cpu->setPixmap(QPixmap(QStringLiteral(":/images/content/platpage/cpu.png")));
    m_cpu->setScaledContents(true);
    m_device = make(m_container, "device_label", QRect(122, 26, 241, 40), tr("设备名称"));
    m_device->setWordWrap(true);
    m_noResult = make(m_container, "no_result_label", QRect(122, 68, 230, 38), tr("暂无结果"));
    // This line and the next three labels share the bottom strip of the card, so no two of them
    // may be visible together; hideAll() before each change sees to that.
    m_notRun = make(m_container, "notrun_label", QRect(122, 107, 230, 21), tr("未选择或不支持此测试"));
    m_speed = make(m_container, "speed_label", QRect(122, 107, 230, 21), tr("综合速度 0 t/s"));
    m_warning = make(m_container, "warning_label", QRect(122, 106, 230, 22), tr("显存不足"));
    m_err = make(m_container, "err_label", QRect(122, 106, 230, 22), tr("测试异常中断"));
    // Above the device name and the picture, whose top band is empty.
    m_note = make(m_container, "note_label", QRect(16, 5, 338, 20));
    // Stays hidden until setPlatformNote() is given a text.
    m_note->hide();
    // Score and platform in one row laid out from their texts, so the platform follows
    // the score in whatever font is in force when the card is shown.
    // The state line keeps clear of the card's bottom border (the card is 133 high).
    auto *row = new QWidget(m_container);
    row->setObjectName(QStringLiteral("score_row"));
    row->setGeometry(120, 64, 236, 44);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_score = make(row, "score_label", QRect(0, 0, 110, 44), tr("0"));
    m_score->setFixedHeight(44);
    // With a fixed policy the layout gives the label just the width its text needs, and a longer
    // score pushes the platform to the right. The rectangles passed to make() for these two labels
    // are replaced by the layout.
    m_score->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_plat = make(row, "plat_label", QRect(0, 8, 120, 28), tr("(AVX2)"));
    m_plat->setFixedHeight(28);
    m_plat->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(m_score, 0, Qt::AlignVCenter);
    layout->addWidget(m_plat, 0, Qt::AlignBottom);
    // Takes up the width left over, which keeps both labels together at the left.
    layout->addStretch(1);
    // Without a first state the overlapping labels would all appear at once.
    setState(ScoreState::NotRun);
}

// The search goes down through nested widgets, so it also finds the score and platform labels
// inside score_row. An unknown name gives null.
QLabel *ScoreWidget::label(const char *objectName) const
{
    return m_container->findChild<QLabel *>(QLatin1String(objectName));
}

void ScoreWidget::setDeviceType(DeviceType type)
{
    m_type = type;
    m_gpu->setVisible(type == DeviceType::GPU);
    m_cpu->setVisible(type == DeviceType::CPU);
    // The old figures belong to the previous device. Only the texts are emptied, not the
    // visibility, so a Scored state set now would show blanks until setResult() fills them.
    m_score->clear();
    m_plat->clear();
    m_speed->clear();
}

void ScoreWidget::setDeviceName(const QString &name)
{
    m_device->setText(name);
}

void ScoreWidget::hideAll()
{
    for (QLabel *l : {m_noResult, m_notRun, m_score, m_plat, m_speed, m_err, m_warning})
        l->hide();
}

// Fills the three labels and shows them itself, so no setState(Scored) is needed afterwards.
void ScoreWidget::setResult(ComputePlat plat, int score, int speed)
{
    hideAll();
    m_score->setText(QStringLiteral("%1").arg(score));
    m_plat->setText(QStringLiteral("(%1)").arg(platformName(plat)));
    // Prompt and generated tokens over the questions' time together: not the generation
    // rate, which the line under the card gives.
    m_speed->setText(tr("综合速度 %1 t/s").arg(speed));
    m_score->show();
    m_plat->show();
    m_speed->show();
}

void ScoreWidget::setFailure(const QString &text)
{
    // Applies the style sheet's font now. A label that has not been shown may still have the
    // default font, and the text would then be measured and cut at the wrong width.
    m_err->ensurePolished();
    const QString shown = m_err->fontMetrics().elidedText(text, Qt::ElideRight, m_err->contentsRect().width());
    m_err->setText(shown);
    // A tip appears only when something was cut off; for a text that fits, an earlier tip is
    // removed.
    m_err->setToolTip(shown == text ? QString() : text);
}

void ScoreWidget::setPlatformNote(const QString &text, const QString &detail)
{
    m_note->ensurePolished();
    const QString shown = m_note->fontMetrics().elidedText(text, Qt::ElideRight, m_note->contentsRect().width());
    m_note->setText(shown);
    // Unlike the error line, the note keeps its tip even when it fits, since the detail is shown
    // nowhere else on the card.
    m_note->setToolTip(detail.isEmpty() ? text : text + QLatin1Char('\n') + detail);
    m_note->setVisible(!text.isEmpty());
}

void ScoreWidget::setState(ScoreState state)
{
    // A tip left by setFailure() would otherwise go on explaining a message that is no longer
    // there.
    m_err->setToolTip(QString());
    hideAll();
    switch (state) {
    case ScoreState::Unrecognised:
        // This is the one state that overwrites the device name, so moving on to another state
        // needs setDeviceName() again.
        m_device->setText(tr("未识别"));
        m_err->setText(tr("缺少必要的硬件支持"));
        m_noResult->show();
        m_err->show();
        break;
    case ScoreState::NotRun:
        m_noResult->show();
        m_notRun->show();
        break;
    case ScoreState::OutOfMemory:
        // The same state names video memory for the GPU and main memory for the CPU.
        m_warning->setText(m_type == DeviceType::GPU ? tr("显存不足") : tr("内存不足"));
        m_noResult->show();
        m_warning->show();
        break;
    case ScoreState::Aborted:
        m_err->setText(tr("测试异常中断"));
        m_noResult->show();
        m_err->show();
        break;
    case ScoreState::GpuNotUsed:
        m_err->setText(tr("显卡未参与计算"));
        m_noResult->show();
        m_err->show();
        break;
    case ScoreState::Scored:
        // The texts are shown as they stand; setting them is the work of setResult().
        m_score->show();
        m_plat->show();
        m_speed->show();
        break;
    }
}
