/*
 * Builds the main window's frame in one pass, at fixed pixel positions rather than through
 * layouts. The central widget holds a container, which holds the page stack and, created after it,
 * the title band and the footer. Creation order matters twice: it gives each page its index in the
 * stack, and it puts the band and footer on top, since Qt stacks later siblings above earlier
 * ones.
 */
#include "shell/mainwindowui.h"

#include <QMainWindow>

#include "shell/benchpage.h"
#include "shell/checkpage.h"
#include "shell/downloadpage.h"
#include "shell/homepage.h"
#include "shell/hwerrpage.h"
#include "shell/infopage.h"
#include "shell/keyboardfocus.h"
#include "shell/pagewidgets.h"
#include "shell/platpage.h"
#include "shell/resultpage.h"

using namespace pagewidgets;

void MainWindowUi::setupUi(QMainWindow *window)
{
    window->setObjectName(QStringLiteral("MainWindow"));
    window->setFixedSize(928, 614);
    window->setWindowTitle(tr("沃力克AI大模型评测"));
    window->setWindowIcon(QIcon(QStringLiteral(":/images/common/app.ico")));

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    window->setCentralWidget(centralwidget);

    // Leaves a 4 pixel margin on every side: 4 + 920 + 4 is the window's 928 and 4 + 606 + 4 its
    // 614, so these sizes must change together.
    container = make<QWidget>(centralwidget, "container", QRect(4, 4, 920, 606));
    container->setAttribute(Qt::WA_StyledBackground);
    body = make<QWidget>(container, "body", QRect(0, 0, 920, 606));
    tab = make<QStackedWidget>(body, "tab", QRect(0, 0, 920, 606));

    // In the order of Page.
    tab->addWidget(homepage = new HomePage);
    tab->addWidget(platpage = new PlatPage);
    tab->addWidget(checkpage = new CheckPage);
    tab->addWidget(benchpage = new BenchPage);
    tab->addWidget(resultpage = new ResultPage);
    tab->addWidget(infopage = new InfoPage);
    tab->addWidget(downloadpage = new DownloadPage);
    // The pages added here take indexes 0 to 7, so the history page that the main window appends
    // lands on 8, HistoryPageIndex. A new page here needs its Page value before that one.
    tab->addWidget(hwerrpage = new HwErrPage);

    // Title band and footer lie over the pages.
    header = make<QWidget>(container, "header", QRect(0, 0, 920, 36));
    sys_logo = picture(header, "sys_logo", QRect(17, 12, 22, 22), ":/images/common/ai-logo_x.png");
    sys_title_label = label(header, "sys_title_label", QRect(45, 15, 400, 20), tr("沃力克AI大模型评测 (Beta版)"));
    sys_menu_btn = button(header, "sys_menu_btn", QRect(826, 8, 26, 26));
    sys_min_btn = button(header, "sys_min_btn", QRect(851, 8, 26, 26));
    sys_close_btn = button(header, "sys_close_btn", QRect(876, 8, 26, 26));
    keyboardfocus::nameIconButton(sys_menu_btn, tr("菜单"));
    keyboardfocus::nameIconButton(sys_min_btn, tr("最小化"));
    keyboardfocus::nameIconButton(sys_close_btn, tr("关闭"));

    footer = make<QWidget>(container, "footer", QRect(0, 580, 920, 26));
    footer->setAttribute(Qt::WA_StyledBackground);
    home_computer_info_label = label(footer, "home_computer_info_label", QRect(20, 0, 581, 26));
    version_label =
        label(footer, "version_label", QRect(790, 0, 111, 26), QString(), Qt::AlignRight | Qt::AlignVCenter);

    tab->setCurrentIndex(HomePageIndex);
}
