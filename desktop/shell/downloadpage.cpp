/*
 * Builds the model download view as a stack of four inner pages, for choosing a model, the
 * transfer, a failure and the finished download, and turns button clicks into signals. It
 * transfers nothing and checks no file itself. DownloadHandler connects to the signals in its
 * setup, then writes texts, progress and button visibility straight into these widgets and
 * switches the stack by index. The one piece of logic kept here is the model choice: ticking one
 * box unticks the other, and the download button follows the two boxes.
 */
#include "shell/downloadpage.h"

#include <QProgressBar>

#include "shell/pagewidgets.h"

using namespace pagewidgets;

DownloadPage::DownloadPage(QWidget *parent) : QWidget(parent)
{
    initPage(this, "downloadpage");
    // The stack is switched by index constants, here and in DownloadHandler, so an inner page
    // added or moved must keep each page at the index its constant gives.
    downloadtab = make<QStackedWidget>(this, "downloadtab", QRect(0, 0, 920, 606));
    select_model_page = innerPage(downloadtab, "select_model_page");
    centred(select_model_page, "download_title_label", 100, 36, WindowText::tr("下载大模型资源包"));
    qianwen_checkbox = make<QCheckBox>(select_model_page, "qianwen_checkbox", QRect(250, 190, 320, 32));
    qianwen_checkbox->setText(WindowText::tr("通义千问大模型（推荐）"));
    qianwen_size_label =
        label(select_model_page, "qianwen_size_label", QRect(580, 190, 200, 32), WindowText::tr("约占用8,.8G空间"));
    orionstar_checkbox = make<QCheckBox>(select_model_page, "orionstar_checkbox", QRect(250, 240, 320, 32));
    orionstar_checkbox->setText(WindowText::tr("猎户星空大模型（推荐）"));
    orionstar_size_label =
        label(select_model_page, "orionstar_size_label", QRect(580, 240, 200, 32), WindowText::tr("约占用8,.8G空间"));
    download_btn =
        button(select_model_page, "download_btn", QRect(360, 330, 200, 44), WindowText::tr("下载大模型资源包"));
    select_model_page_slow_btn = button(select_model_page, "select_model_page_slow_btn", QRect(360, 390, 200, 26),
                                        WindowText::tr("下载慢/无法下载？"));

    downloading_page = innerPage(downloadtab, "downloading_page");
    picture(downloading_page, "downloading_picture_label", QRect(380, 90, 160, 120),
            ":/images/content/downloadpage/download.png");
    // Which model and file arrive here; filled by the controller.
    download_model_label = centred(downloading_page, "download_model_label", 50, 28, QString());
    varify_label = centred(downloading_page, "varify_label", 226, 30, WindowText::tr("正在下载大模型资源包..."));
    download_progressbar = make<QProgressBar>(downloading_page, "download_progressbar", QRect(210, 276, 500, 10));
    // The scale is thousandths, matching the value DownloadHandler computes: 1 GB received of 4 GB
    // sets 250. Changing the range means changing that calculation too.
    download_progressbar->setRange(0, 1000);
    download_progressbar->setValue(0);
    download_progressbar->setTextVisible(false);
    // Starts at the bar's left edge, x = 210, while the remaining time ends at 510 + 200 = 710,
    // the bar's right edge. During the file check this label carries the percentage instead of the
    // speed.
    download_speed_label = label(downloading_page, "download_speed_label", QRect(210, 292, 320, 24));
    // Empty until the first estimate: a made-up time would read as one.
    remain_time_label =
        label(downloading_page, "remain_time_label", QRect(510, 292, 200, 24), QString(), Qt::AlignRight | Qt::AlignVCenter);
    pause_btn = button(downloading_page, "pause_btn", QRect(290, 350, 160, 44), WindowText::tr("暂停下载"));
    resume_btn = button(downloading_page, "resume_btn", QRect(290, 350, 160, 44), WindowText::tr("继续下载"));
    // Both buttons have the same rectangle, so at most one may be visible: DownloadHandler swaps
    // them on pause and resume and hides both during the check.
    resume_btn->hide();
    cancel_btn = button(downloading_page, "cancel_btn", QRect(470, 350, 160, 44), WindowText::tr("取消下载"));
    downloading_page_slow_btn = button(downloading_page, "downloading_page_slow_btn", QRect(360, 410, 200, 26),
                                       WindowText::tr("下载慢/无法下载？"));

    download_failed_page = innerPage(downloadtab, "download_failed_page");
    picture(download_failed_page, "download_failed_picture_label", QRect(380, 90, 160, 120),
            ":/images/content/downloadpage/failed.png");
    // This title, the detail below it and the text of redown_btn are defaults; DownloadHandler
    // sets all three for each failure before it shows the page.
    varify_label_2 = centred(download_failed_page, "varify_label_2", 226, 30, WindowText::tr("下载失败"));
    cur_ver_label_2 =
        centred(download_failed_page, "cur_ver_label_2", 262, 26, WindowText::tr("请检查网络连接或存储空间"));
    redown_btn = button(download_failed_page, "redown_btn", QRect(290, 330, 160, 44), WindowText::tr("重新下载"));
    download_failed_page_back_btn = button(download_failed_page, "download_failed_page_back_btn",
                                           QRect(470, 330, 160, 44), WindowText::tr("返回首页"));

    download_finish_page = innerPage(downloadtab, "download_finish_page");
    picture(download_finish_page, "download_finish_picture_label", QRect(380, 90, 160, 120),
            ":/images/content/downloadpage/finished.png");
    varify_label_3 = centred(download_finish_page, "varify_label_3", 226, 30, WindowText::tr("下载完成"));
    download_page_start_btn =
        button(download_finish_page, "download_page_start_btn", QRect(290, 330, 160, 44), WindowText::tr("开始测试"));
    download_finish_page_back_btn = button(download_finish_page, "download_finish_page_back_btn",
                                           QRect(470, 330, 160, 44), WindowText::tr("返回首页"));
    downloadtab->setCurrentIndex(SelectPage);

    connect(download_btn, &QPushButton::clicked, this, &DownloadPage::onDownloadBtnClicked);
    // One signal serves both a fresh start and a continued transfer; the controller decides by
    // whether the partial file was kept.
    connect(redown_btn, &QPushButton::clicked, this, &DownloadPage::sig_redownloadRequested);
    connect(select_model_page_slow_btn, &QPushButton::clicked, this, &DownloadPage::sig_manualDownloadRequested);
    connect(downloading_page_slow_btn, &QPushButton::clicked, this, &DownloadPage::sig_manualDownloadRequested);
    connect(download_failed_page_back_btn, &QPushButton::clicked, this, &DownloadPage::sig_backRequested);
    connect(download_finish_page_back_btn, &QPushButton::clicked, this, &DownloadPage::sig_backRequested);
    connect(download_page_start_btn, &QPushButton::clicked, this, &DownloadPage::sig_startRequested);
    connect(pause_btn, &QPushButton::clicked, this, &DownloadPage::sig_pauseRequested);
    connect(resume_btn, &QPushButton::clicked, this, &DownloadPage::sig_resumeRequested);
    connect(cancel_btn, &QPushButton::clicked, this, &DownloadPage::sig_cancelRequested);
    // stateChanged also fires when code changes a box, unlike clicked, so unticking the other box
    // below runs that box's slot as well.
    connect(qianwen_checkbox, &QCheckBox::stateChanged, this, &DownloadPage::onQianWenBtnCheckChanged);
    connect(orionstar_checkbox, &QCheckBox::stateChanged, this, &DownloadPage::onOrionstarBtnCheckChanged);
    refreshDownloadButton();
}

void DownloadPage::onQianWenBtnCheckChanged(int state)
{
    // Unticking the other box calls its slot with Unchecked, which fails this test there, so the
    // two slots cannot keep calling each other. A disabled box keeps its tick.
    if (state == Qt::Checked && orionstar_checkbox->isEnabled())
        orionstar_checkbox->setChecked(false);
    refreshDownloadButton();
}

void DownloadPage::onOrionstarBtnCheckChanged(int state)
{
    if (state == Qt::Checked && qianwen_checkbox->isEnabled())
        qianwen_checkbox->setChecked(false);
    refreshDownloadButton();
}

// A ticked but disabled box does not count. Enabling or disabling a box emits no stateChanged, so
// whoever does that must call this afterwards.
void DownloadPage::refreshDownloadButton()
{
    const bool orion = orionstar_checkbox->isEnabled() && orionstar_checkbox->isChecked();
    const bool qianwen = qianwen_checkbox->isEnabled() && qianwen_checkbox->isChecked();
    download_btn->setEnabled(orion || qianwen);
}

// Only announces the choice and leaves the stack alone: the controller may first ask about an
// existing file, and if the user cancels, the selection page stays.
void DownloadPage::onDownloadBtnClicked()
{
    if (orionstar_checkbox->isChecked())
        emit sig_downloadRequested(LlmModel::OrionStar);
    else if (qianwen_checkbox->isChecked())
        emit sig_downloadRequested(LlmModel::QianWen);
}
