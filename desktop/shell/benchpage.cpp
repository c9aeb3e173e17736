/*
 * Lays out the page shown during a run at fixed positions and passes the stop button's click on as
 * a signal. It holds no run state: BenchHandler writes the texts, the bar and the animation
 * through the public widget pointers.
 */
#include "shell/benchpage.h"

#include <QProgressBar>

#include "shell/pagewidgets.h"

using namespace pagewidgets;

BenchPage::BenchPage(QWidget *parent) : QWidget(parent)
{
    initPage(this, "benchpage");
    frame_label = make<QLabel>(this, "frame_label", QRect(290, 60, 340, 270));
    // Qualified because the member `label` hides the helper function of the same name inside the
    // class.
    label = pagewidgets::label(this, "label", QRect(306, 68, 120, 22), WindowText::tr("+新建会话"));
    bench_page_ani_label = make<QLabel>(this, "bench_page_ani_label", QRect(310, 96, 300, 200));
    bench_page_modename_label = centred(this, "bench_page_modename_label", 340, 30, WindowText::tr("猎户星空大模型"));
    progress_desc_label =
        pagewidgets::label(this, "progress_desc_label", QRect(210, 384, 300, 24), WindowText::tr("正在测试GPU"));
    progress_label = pagewidgets::label(this, "progress_label", QRect(610, 384, 100, 24), WindowText::tr("36%"),
                                        Qt::AlignRight | Qt::AlignVCenter);
    progressBar = make<QProgressBar>(this, "progressBar", QRect(210, 414, 500, 10));
    progressBar->setRange(0, 100);
    // A placeholder, like the texts above; BenchHandler sets bar and percentage to 0 when a run is
    // launched.
    progressBar->setValue(36);
    // The percentage is shown by progress_label instead.
    progressBar->setTextVisible(false);
    remain_label = pagewidgets::label(this, "remain_label", QRect(210, 428, 500, 22), QString(),
                                      Qt::AlignRight | Qt::AlignVCenter);
    remain_label->setStyleSheet(QStringLiteral("color: #999; font-size: 12px;"));
    stop_bench_btn = button(this, "stop_bench_btn", QRect(380, 460, 160, 44), WindowText::tr("停止测试"));

    markPrimary(stop_bench_btn);
    markEscape(stop_bench_btn);

    connect(stop_bench_btn, &QPushButton::clicked, this, &BenchPage::sig_stopRequested);
}
