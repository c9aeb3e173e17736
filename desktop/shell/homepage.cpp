/*
 * Lays out the home page at fixed coordinates and passes its clicks on as signals; a click here
 * starts neither a run nor a download by itself. The start and download buttons share one
 * rectangle, and the check label covers the area of the time line and the notice, so the code that
 * drives the page must show one and hide the other. A second model button serves as a one-entry
 * menu, which the two slots open and close.
 */
#include "shell/homepage.h"

#include <QIcon>

#include "shell/lostfocushidepushbutton.h"
#include "shell/pagewidgets.h"

using namespace pagewidgets;

HomePage::HomePage(QWidget *parent) : QWidget(parent)
{
    initPage(this, "homepage");
    label(this, "home_headline_label", QRect(80, 150, 520, 52), WindowText::tr("本地大模型性能评测"));
    label(this, "home_subtitle_label", QRect(80, 206, 520, 30),
          WindowText::tr("测一测您的电脑运行AI大模型的速度与质量"));
    select_model_btn = button(this, "select_model_btn", QRect(80, 270, 280, 44));
    select_model_btn->setIcon(QIcon(QStringLiteral(":/images/content/homepage/arrow.png")));
    select_model_btn->setLayoutDirection(Qt::RightToLeft); // the arrow sits at the right
    select_new_model_btn = new LostFocusHidePushButton(this);
    select_new_model_btn->setObjectName(QStringLiteral("select_new_model_btn"));
    // Opens 2 px under the model button, which ends at 270 + 44 = 314, and ends at 360, clear of
    // the start button at 380.
    select_new_model_btn->setGeometry(80, 316, 280, 44);
    select_new_model_btn->setCursor(Qt::PointingHandCursor);
    // A child hidden explicitly stays hidden when its parent is shown; without this the menu would
    // appear together with the page.
    select_new_model_btn->hide();
    use_other_model_btn = button(this, "use_other_model_btn", QRect(372, 270, 200, 44), WindowText::tr("使用其他模型…"));
    use_other_model_btn->setStyleSheet(QStringLiteral("QPushButton#use_other_model_btn { border: none; background: "
                                                      "transparent; color: white; font-size: 15px; text-align: left; text-decoration: underline; }"));
    home_page_start_btn = button(this, "home_page_start_btn", QRect(80, 380, 200, 52), WindowText::tr("开始测试"));
    home_download_btn = button(this, "home_download_btn", QRect(80, 380, 200, 52), WindowText::tr("开始下载"));
    home_time_icon = picture(this, "home_time_icon", QRect(82, 448, 16, 16), ":/images/content/homepage/clock.png");
    home_time_label = label(this, "home_time_label", QRect(104, 444, 300, 24));
    home_notice_label = label(this, "home_notice_label", QRect(80, 476, 400, 24));
    home_notice_label->setStyleSheet(QStringLiteral("color: #ffb020; font-size: 14px;"));
    home_notice_label->hide();
    // Where the download's size estimate stands; wide, for a path and two digests.
    home_check_label = label(this, "home_check_label", QRect(80, 446, 720, 100), QString(), Qt::AlignLeft | Qt::AlignTop);
    home_check_label->setWordWrap(true);
    // Lets the user mark and copy the path and digests.
    home_check_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    home_check_label->hide();
    // Siblings created later are stacked higher, so the menu has to be lifted above the widgets
    // made after it.
    select_new_model_btn->raise();
    markPrimary(home_page_start_btn);
    markPrimary(home_download_btn);

    connect(home_page_start_btn, &QPushButton::clicked, this, &HomePage::sig_startRequested);
    connect(home_download_btn, &QPushButton::clicked, this, &HomePage::sig_downloadRequested);
    connect(select_model_btn, &QPushButton::clicked, this, &HomePage::onSelectModelBtnClicked);
    connect(select_new_model_btn, &QPushButton::clicked, this, &HomePage::onSelectNewModelBtnClicked);
    connect(use_other_model_btn, &QPushButton::clicked, this, &HomePage::sig_modelFileRequested);
}

void HomePage::onSelectModelBtnClicked()
{
    if (select_new_model_btn->isVisible()) {
        select_new_model_btn->hide();
        return;
    }
    select_new_model_btn->show();
    select_new_model_btn->raise();
    // The entry has to hold the focus before it can lose it, and losing it is what closes the
    // menu.
    select_new_model_btn->setFocus(Qt::PopupFocusReason);
}

void HomePage::onSelectNewModelBtnClicked()
{
    // Directly connected slots run inside the emit, so the menu is closed before they change the
    // page.
    select_new_model_btn->hide();
    emit sig_otherModelRequested();
}
