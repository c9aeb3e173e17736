/*
 * Builds a stack of two views, the running hardware check and the notice that memory is short, and
 * forwards their buttons as signals. It decides nothing itself: BenchHandler switches the stack
 * and starts and stops the animation. The frame counter lives outside the class, so it outlasts a
 * page object.
 */
#include "shell/checkpage.h"

#include "shell/framestrip.h"
#include "shell/pagewidgets.h"

using namespace pagewidgets;

namespace {
// Never reset: the animation continues where the last check left it.
int g_checkFrame = 0;
} // namespace

CheckPage::CheckPage(QWidget *parent) : QWidget(parent)
{
    initPage(this, "checkpage");
    checktab = make<QStackedWidget>(this, "checktab", QRect(0, 0, 920, 606));
    page = innerPage(checktab, "page");
    // Centred in the 920 pixel page: 247 + 426 + 247.
    checking_animation_label = make<QLabel>(page, "checking_animation_label", QRect(247, 110, 426, 240));
    // Cutting 852 = 2 * 426 pixels off the right edge leaves the first of three frames side by
    // side, so a picture is there before the animation starts. The FrameStrip below gets the same
    // 426 and 3.
    checking_animation_label->setStyleSheet(
        QStringLiteral("border-image: url(:/images/content/checkpage/checking-animation.png) 0 852 0 0;"));
    label_12 = centred(page, "label_12", 370, 30, WindowText::tr("正在检测内存资源..."));
    stop_checking_btn = button(page, "stop_checking_btn", QRect(380, 430, 160, 44), WindowText::tr("停止检测"));
    page_2 = innerPage(checktab, "page_2");
    checking_animation_label_2 = picture(page_2, "checking_animation_label_2", QRect(247, 80, 426, 240),
                                         ":/images/content/checkpage/memory.png");
    label_26 = centred(page_2, "label_26", 330, 32, WindowText::tr("内存不足，无法进行测试"));
    label_3 = centred(
        page_2, "label_3", 368, 56,
        WindowText::tr("由于AI性能评测对内存资源的需求较高，为确保测试的准确性和稳定性，\n请关闭不必要的后台应用程序"
                       "以释放内存，或重启电脑清理临时内存占用。"));
    checking_page_back_btn =
        button(page_2, "checking_page_back_btn", QRect(380, 446, 160, 44), WindowText::tr("返回首页"));
    checktab->setCurrentIndex(0);
    markPrimary(stop_checking_btn);
    // Only the stop button is given the Escape role; the back button on the other view is just
    // marked primary.
    markEscape(stop_checking_btn);
    markPrimary(checking_page_back_btn);

    m_animation =
        new FrameStrip(checking_animation_label, QStringLiteral(":/images/content/checkpage/checking-animation.png"),
                       426, 3, g_checkFrame, this);
    connect(stop_checking_btn, &QPushButton::clicked, this, &CheckPage::sig_stopRequested);
    connect(checking_page_back_btn, &QPushButton::clicked, this, &CheckPage::sig_backRequested);
}
