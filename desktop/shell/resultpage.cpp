#include "shell/resultpage.h"

#include <QMenu>
#include <QVBoxLayout>

#include "shell/pagewidgets.h"
#include "shell/scorewidget.h"

using namespace pagewidgets;

ResultPage::ResultPage(QWidget *parent) : QWidget(parent)
{
    initPage(this, "resultpage");
    result_page_model_icon = make<QLabel>(this, "result_page_model_icon", QRect(89, 62, 40, 40));
    result_page_model_text = label(this, "result_page_model_text", QRect(141, 62, 600, 40));
    result_page_no_score_label =
        label(this, "result_page_no_score_label", QRect(89, 116, 400, 80), WindowText::tr("暂无结果"));
    // Score and device badge share a row whose layout takes the score's width from its
    // text in the font in force, so a style applied after the score was set resizes it.
    auto *scoreRow = make<QWidget>(this, "score_row", QRect(89, 112, 740, 84));
    auto *scoreLayout = new QHBoxLayout(scoreRow);
    scoreLayout->setContentsMargins(0, 0, 0, 0);
    scoreLayout->setSpacing(10);
    score_label = label(scoreRow, "score_label", QRect(0, 0, 230, 84));
    score_label->setFixedHeight(84);
    score_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    result_page_device_type_label =
        label(scoreRow, "result_page_device_type_label", QRect(0, 40, 56, 26), QString(), Qt::AlignCenter);
    result_page_device_type_label->setFixedSize(56, 26);
    scoreLayout->addWidget(score_label, 0, Qt::AlignTop);
    auto *badgeColumn = new QVBoxLayout;
    badgeColumn->setContentsMargins(0, 40, 0, 0);
    badgeColumn->addWidget(result_page_device_type_label);
    badgeColumn->addStretch(1);
    scoreLayout->addLayout(badgeColumn);
    scoreLayout->addStretch(1);
    // Until a summary is shown the page reads "暂无结果".
    score_label->hide();
    result_page_device_type_label->hide();
    gpu_score_widget = new ScoreWidget(this);
    gpu_score_widget->setObjectName(QStringLiteral("gpu_score_widget"));
    gpu_score_widget->setGeometry(89, 214, 362, 133);
    cpu_score_widget = new ScoreWidget(this);
    cpu_score_widget->setObjectName(QStringLiteral("cpu_score_widget"));
    cpu_score_widget->setGeometry(467, 214, 362, 133);
    // When the run ended, and whether it is a stored one.
    result_page_time_label = label(this, "result_page_time_label", QRect(89, 194, 740, 18));
    result_page_time_label->setStyleSheet(QStringLiteral("color: #999; font-size: 12px;"));
    result_page_rank_label = label(this, "result_page_rank_label", QRect(430, 194, 399, 18), QString(),
                                   Qt::AlignRight | Qt::AlignVCenter);
    result_page_rank_label->setStyleSheet(QStringLiteral("color: #3c6eff; font-size: 12px;"));
    result_page_rank_label->setTextFormat(Qt::RichText);
    result_page_rank_label->setOpenExternalLinks(true);
    result_page_rank_label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    result_page_rank_label->hide();
    // Per-phase figures and the accuracy of each device, two compact lines under its card;
    // empty until a run shows them.
    gpu_phase_label = label(this, "gpu_phase_label", QRect(89, 347, 362, 32), QString(), Qt::AlignCenter);
    cpu_phase_label = label(this, "cpu_phase_label", QRect(467, 347, 362, 32), QString(), Qt::AlignCenter);
    gpu_phase_label->setStyleSheet(QStringLiteral("color: #505050; font-size: 11px;"));
    cpu_phase_label->setStyleSheet(QStringLiteral("color: #505050; font-size: 11px;"));
    // The spread of a run of repetitions is longer than a line.
    gpu_phase_label->setWordWrap(true);
    cpu_phase_label->setWordWrap(true);
    // The links under the cards, each exactly as wide as its text in the language in force,
    // so that the spacing alone makes the gaps: a floor on the width left a short word such
    // as "History" with a wider gap after it than the others.
    auto *links = make<QWidget>(this, "result_links_row", QRect(89, 378, 742, 26));
    auto *linksLayout = new QHBoxLayout(links);
    linksLayout->setContentsMargins(0, 0, 0, 0);
    linksLayout->setSpacing(32);
    desc_btn = button(links, "desc_btn", QRect(0, 0, 120, 26), WindowText::tr("*测试说明"));
    restart_btn = button(this, "restart_btn", QRect(290, 448, 160, 44), WindowText::tr("重新测试"));
    result_page_back_btn = button(this, "result_page_back_btn", QRect(470, 448, 160, 44), WindowText::tr("返回首页"));
    history_btn = button(links, "history_btn", QRect(0, 0, 120, 26), WindowText::tr("历史记录"));
    score_detail_btn = button(links, "score_detail_btn", QRect(0, 0, 120, 26), WindowText::tr("得分构成"));
    score_detail_btn->hide();
    share_btn = button(links, "share_btn", QRect(0, 0, 120, 26), WindowText::tr("分享结果"));
    share_btn->hide();
    extended_btn = button(links, "extended_btn", QRect(0, 0, 120, 26), WindowText::tr("扩展测试"));
    extended_btn->hide();
    for (QPushButton *b : {desc_btn, history_btn, score_detail_btn, extended_btn, share_btn}) {
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        b->setFixedHeight(26);
        linksLayout->addWidget(b);
    }
    linksLayout->addStretch(1);
    share_menu = new QMenu(this);
    share_menu->setObjectName(QStringLiteral("share_menu"));
    copy_text_action = share_menu->addAction(WindowText::tr("复制为文本"));
    copy_markdown_action = share_menu->addAction(WindowText::tr("复制为 Markdown"));
    share_menu->addSeparator();
    save_card_action = share_menu->addAction(WindowText::tr("保存结果图片…"));
    connect(share_btn, &QPushButton::clicked, this, [this] {
        share_menu->popup(share_btn->mapToGlobal(QPoint(0, share_btn->height())));
    });
    markPrimary(restart_btn);
    // What this PC can run, estimated from the measured rates; empty without them.
    // Two lines of its 13 px text: a run on both devices, or one with its extended figures.
    result_page_advice_label = label(this, "result_page_advice_label", QRect(89, 402, 742, 38));
    result_page_advice_label->setWordWrap(true);

    connect(desc_btn, &QPushButton::clicked, this, &ResultPage::sig_infoRequested);
    connect(history_btn, &QPushButton::clicked, this, &ResultPage::sig_historyRequested);
    connect(score_detail_btn, &QPushButton::clicked, this, &ResultPage::sig_scoreDetailRequested);
    connect(extended_btn, &QPushButton::clicked, this, &ResultPage::sig_extendedRequested);
    connect(restart_btn, &QPushButton::clicked, this, &ResultPage::sig_restartRequested);
    connect(result_page_back_btn, &QPushButton::clicked, this, &ResultPage::sig_homeRequested);
}
