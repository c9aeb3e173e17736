/*
 * Lays out a fixed notice with one quit button, whose click leaves as a signal for the window to
 * act on.
 */
#include "shell/hwerrpage.h"

#include "shell/pagewidgets.h"

using namespace pagewidgets;

HwErrPage::HwErrPage(QWidget *parent) : QWidget(parent)
{
    initPage(this, "hwerrpage");
    label_22 = picture(this, "label_22", QRect(350, 86, 220, 160), ":/images/content/hwerrpage/hwerr.png");
    label_23 = centred(this, "label_23", 262, 34, WindowText::tr("很抱歉，您的硬件配置无法进行测试！"));
    // The line breaks are part of the translated string, so a translation has to carry them too.
    result_page_pc_model_label_6 =
        label(this, "result_page_pc_model_label_6", QRect(360, 304, 320, 120),
              WindowText::tr(
                  "请同时支持：\n1、Windows10及以上操作系统\n2、硬盘可用空间≥10GB\n3、CPU最低支持AVX2\n4、内存≥8GB"),
              Qt::AlignLeft | Qt::AlignTop);
    hwerr_page_quit_btn = button(this, "hwerr_page_quit_btn", QRect(380, 446, 160, 44), WindowText::tr("退出"));

    connect(hwerr_page_quit_btn, &QPushButton::clicked, this, &HwErrPage::sig_quitRequested);
}
