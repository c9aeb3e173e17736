#include "shell/mainwindowui.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "shell/lostfocushidepushbutton.h"
#include "shell/scorewidget.h"

namespace {

template <typename T> T *make(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *w = new T(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(geometry);
    return w;
}

QLabel *mkLabel(QWidget *parent, const char *name, const QRect &geometry, const QString &text = QString(),
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *l = make<QLabel>(parent, name, geometry);
    l->setText(text);
    l->setAlignment(align);
    return l;
}

QLabel *picture(QWidget *parent, const char *name, const QRect &geometry, const char *image)
{
    auto *l = make<QLabel>(parent, name, geometry);
    l->setPixmap(QPixmap(QLatin1String(image)));
    l->setScaledContents(true);
    return l;
}

QPushButton *button(QWidget *parent, const char *name, const QRect &geometry, const QString &text = QString())
{
    auto *b = make<QPushButton>(parent, name, geometry);
    b->setText(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QWidget *mkPage(QStackedWidget *stack, const char *name)
{
    auto *w = new QWidget;
    w->setObjectName(QLatin1String(name));
    // Pages paint their background image from the window's style sheet.
    w->setAttribute(Qt::WA_StyledBackground);
    stack->addWidget(w);
    return w;
}

// Check box, tip and error button in one row, centred on the device's card: the
// button sits right after the tip whatever the language or later text, and the
// group stays centred when the tip is empty or the button hidden.
void deviceRow(QWidget *page, int cardX, const char *rowName, QCheckBox *box, const char *tipName, const char *errName,
               const QString &tipText, QLabel *&tip, QPushButton *&err)
{
    auto *row = make<QWidget>(page, rowName, QRect(cardX, 270, 300, 30));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    box->setParent(row);
    tip = mkLabel(row, tipName, QRect(0, 0, 120, 30), tipText);
    err = button(row, errName, QRect(0, 8, 14, 14));
    err->setFixedSize(14, 14);
    layout->addStretch(1);
    layout->addWidget(box, 0, Qt::AlignVCenter);
    layout->addWidget(tip, 0, Qt::AlignVCenter);
    layout->addWidget(err, 0, Qt::AlignVCenter);
    layout->addStretch(1);
}

QLabel *centred(QWidget *parent, const char *name, int y, int h, const QString &text)
{
    auto *l = mkLabel(parent, name, QRect(0, y, 920, h), text, Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

} // namespace

void MainWindowUi::setupUi(QMainWindow *window)
{
    window->setObjectName(QStringLiteral("MainWindow"));
    window->setFixedSize(928, 614);
    window->setWindowTitle(tr("沃力克AI大模型评测"));
    window->setWindowIcon(QIcon(QStringLiteral(":/images/common/app.ico")));

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    window->setCentralWidget(centralwidget);

    container = make<QWidget>(centralwidget, "container", QRect(4, 4, 920, 606));
    container->setAttribute(Qt::WA_StyledBackground);
    body = make<QWidget>(container, "body", QRect(0, 0, 920, 606));
    tab = make<QStackedWidget>(body, "tab", QRect(0, 0, 920, 606));

    // 0 home page
    homepage = mkPage(tab, "homepage");
    mkLabel(homepage, "home_headline_label", QRect(80, 150, 520, 52), tr("本地大模型性能评测"));
    mkLabel(homepage, "home_subtitle_label", QRect(80, 206, 520, 30), tr("测一测您的电脑运行AI大模型的速度与质量"));
    select_model_btn = button(homepage, "select_model_btn", QRect(80, 270, 280, 44));
    select_model_btn->setIcon(QIcon(QStringLiteral(":/images/content/homepage/arrow.png")));
    select_model_btn->setLayoutDirection(Qt::RightToLeft); // the arrow sits at the right
    select_new_model_btn = new LostFocusHidePushButton(homepage);
    select_new_model_btn->setObjectName(QStringLiteral("select_new_model_btn"));
    select_new_model_btn->setGeometry(80, 316, 280, 44);
    select_new_model_btn->setCursor(Qt::PointingHandCursor);
    select_new_model_btn->hide();
    home_page_start_btn = button(homepage, "home_page_start_btn", QRect(80, 380, 200, 52), tr("开始测试"));
    home_download_btn = button(homepage, "home_download_btn", QRect(80, 380, 200, 52), tr("开始下载"));
    home_time_icon = picture(homepage, "home_time_icon", QRect(82, 448, 16, 16), ":/images/content/homepage/clock.png");
    home_time_label = mkLabel(homepage, "home_time_label", QRect(104, 444, 300, 24));
    select_new_model_btn->raise();

    // 1 platform page
    platpage = mkPage(tab, "platpage");
    centred(platpage, "plat_title_label", 62, 34, tr("选择测试设备"));
    make<QLabel>(platpage, "gpu_card", QRect(150, 112, 300, 260));
    make<QLabel>(platpage, "cpu_card", QRect(470, 112, 300, 260));
    label_27 = picture(platpage, "label_27", QRect(248, 128, 104, 130), ":/images/content/platpage/gpu.png");
    label_30 = picture(platpage, "label_30", QRect(568, 128, 104, 130), ":/images/content/platpage/cpu.png");
    gpu_checkbox = make<QCheckBox>(platpage, "gpu_checkbox", QRect(0, 0, 84, 30));
    gpu_checkbox->setText(tr("  GPU "));
    gpu_checkbox->setCursor(Qt::PointingHandCursor);
    deviceRow(platpage, 150, "gpu_row", gpu_checkbox, "gpu_tip_label", "gpu_err_btn", tr("(不支持)"), gpu_tip_label,
              gpu_err_btn);
    cpu_checkbox = make<QCheckBox>(platpage, "cpu_checkbox", QRect(0, 0, 84, 30));
    cpu_checkbox->setText(tr("  CPU "));
    cpu_checkbox->setCursor(Qt::PointingHandCursor);
    deviceRow(platpage, 470, "cpu_row", cpu_checkbox, "cpu_tip_label", "cpu_err_btn", tr("(不支持)"), cpu_tip_label,
              cpu_err_btn);
    plat_page_gpu_name = mkLabel(platpage, "plat_page_gpu_name", QRect(160, 308, 280, 44), QString(), Qt::AlignCenter);
    plat_page_gpu_name->setWordWrap(true);
    plat_page_cpu_name = mkLabel(platpage, "plat_page_cpu_name", QRect(480, 308, 280, 44), QString(), Qt::AlignCenter);
    plat_page_cpu_name->setWordWrap(true);
    plat_page_start_btn = button(platpage, "plat_page_start_btn", QRect(290, 420, 160, 44), tr("开始测试"));
    plat_page_back_btn = button(platpage, "plat_page_back_btn", QRect(470, 420, 160, 44), tr("返回首页"));

    // 2 check page
    checkpage = mkPage(tab, "checkpage");
    checktab = make<QStackedWidget>(checkpage, "checktab", QRect(0, 0, 920, 606));
    page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    checktab->addWidget(page);
    checking_animation_label = make<QLabel>(page, "checking_animation_label", QRect(247, 110, 426, 240));
    checking_animation_label->setStyleSheet(
        QStringLiteral("border-image: url(:/images/content/checkpage/checking-animation.png) 0 852 0 0;"));
    label_12 = centred(page, "label_12", 370, 30, tr("正在检测内存资源..."));
    stop_checking_btn = button(page, "stop_checking_btn", QRect(380, 430, 160, 44), tr("停止检测"));
    page_2 = new QWidget;
    page_2->setObjectName(QStringLiteral("page_2"));
    checktab->addWidget(page_2);
    checking_animation_label_2 = picture(page_2, "checking_animation_label_2", QRect(247, 80, 426, 240),
                                         ":/images/content/checkpage/memory.png");
    label_26 = centred(page_2, "label_26", 330, 32, tr("内存不足，无法进行测试"));
    label_3 = centred(page_2, "label_3", 368, 56,
                      tr("由于AI性能评测对内存资源的需求较高，为确保测试的准确性和稳定性，\n请关闭不必要的后台应用程序"
                         "以释放内存，或重启电脑清理临时内存占用。"));
    checking_page_back_btn = button(page_2, "checking_page_back_btn", QRect(380, 446, 160, 44), tr("返回首页"));

    // 3 bench page
    benchpage = mkPage(tab, "benchpage");
    frame_label = make<QLabel>(benchpage, "frame_label", QRect(290, 60, 340, 270));
    label = mkLabel(benchpage, "label", QRect(306, 68, 120, 22), tr("+新建会话"));
    bench_page_ani_label = make<QLabel>(benchpage, "bench_page_ani_label", QRect(310, 96, 300, 200));
    bench_page_modename_label = centred(benchpage, "bench_page_modename_label", 340, 30, tr("猎户星空大模型"));
    progress_desc_label = mkLabel(benchpage, "progress_desc_label", QRect(210, 384, 300, 24), tr("正在测试GPU"));
    progress_label =
        mkLabel(benchpage, "progress_label", QRect(610, 384, 100, 24), tr("36%"), Qt::AlignRight | Qt::AlignVCenter);
    progressBar = make<QProgressBar>(benchpage, "progressBar", QRect(210, 414, 500, 10));
    progressBar->setRange(0, 100);
    progressBar->setValue(36);
    progressBar->setTextVisible(false);
    stop_bench_btn = button(benchpage, "stop_bench_btn", QRect(380, 460, 160, 44), tr("停止测试"));

    // 4 result page
    resultpage = mkPage(tab, "resultpage");
    result_page_model_icon = make<QLabel>(resultpage, "result_page_model_icon", QRect(89, 62, 40, 40));
    result_page_model_text = mkLabel(resultpage, "result_page_model_text", QRect(141, 62, 600, 40));
    result_page_no_score_label =
        mkLabel(resultpage, "result_page_no_score_label", QRect(89, 116, 400, 80), tr("暂无结果"));
    // Score and device badge share a row whose layout takes the score's width from its
    // text in the font in force, so a style applied after the score was set resizes it.
    auto *scoreRow = make<QWidget>(resultpage, "score_row", QRect(89, 112, 740, 84));
    auto *scoreLayout = new QHBoxLayout(scoreRow);
    scoreLayout->setContentsMargins(0, 0, 0, 0);
    scoreLayout->setSpacing(10);
    score_label = mkLabel(scoreRow, "score_label", QRect(0, 0, 230, 84));
    score_label->setFixedHeight(84);
    score_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    result_page_device_type_label =
        mkLabel(scoreRow, "result_page_device_type_label", QRect(0, 40, 56, 26), QString(), Qt::AlignCenter);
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
    gpu_score_widget = new ScoreWidget(resultpage);
    gpu_score_widget->setObjectName(QStringLiteral("gpu_score_widget"));
    gpu_score_widget->setGeometry(89, 214, 362, 133);
    cpu_score_widget = new ScoreWidget(resultpage);
    cpu_score_widget->setObjectName(QStringLiteral("cpu_score_widget"));
    cpu_score_widget->setGeometry(467, 214, 362, 133);
    // Per-phase figures of each device, one compact line under its card; empty until a run shows them.
    gpu_phase_label = mkLabel(resultpage, "gpu_phase_label", QRect(89, 347, 362, 15), QString(), Qt::AlignCenter);
    cpu_phase_label = mkLabel(resultpage, "cpu_phase_label", QRect(467, 347, 362, 15), QString(), Qt::AlignCenter);
    gpu_phase_label->setStyleSheet(QStringLiteral("color: #505050; font-size: 11px;"));
    cpu_phase_label->setStyleSheet(QStringLiteral("color: #505050; font-size: 11px;"));
    desc_btn = button(resultpage, "desc_btn", QRect(89, 362, 120, 26), tr("*测试说明"));
    restart_btn = button(resultpage, "restart_btn", QRect(290, 440, 160, 44), tr("重新测试"));
    result_page_back_btn = button(resultpage, "result_page_back_btn", QRect(470, 440, 160, 44), tr("返回首页"));
    history_btn = button(resultpage, "history_btn", QRect(229, 362, 120, 26), tr("历史记录"));
    // What this PC can run, estimated from the measured rates; empty without them.
    result_page_advice_label = mkLabel(resultpage, "result_page_advice_label", QRect(89, 392, 742, 42));
    result_page_advice_label->setWordWrap(true);

    // 5 description page
    infopage = mkPage(tab, "infopage");
    textBrowser = make<QTextBrowser>(infopage, "textBrowser", QRect(40, 52, 840, 421));
    textBrowser->setOpenLinks(false);
    textBrowser->setHtml(descriptionHtml());
    info_page_back_btn = button(infopage, "info_page_back_btn", QRect(380, 492, 160, 44), tr("返回"));

    // 6 download page
    downloadpage = mkPage(tab, "downloadpage");
    downloadtab = make<QStackedWidget>(downloadpage, "downloadtab", QRect(0, 0, 920, 606));
    select_model_page = new QWidget;
    select_model_page->setObjectName(QStringLiteral("select_model_page"));
    downloadtab->addWidget(select_model_page);
    centred(select_model_page, "download_title_label", 100, 36, tr("下载大模型资源包"));
    qianwen_checkbox = make<QCheckBox>(select_model_page, "qianwen_checkbox", QRect(250, 190, 320, 32));
    qianwen_checkbox->setText(tr("通义千问大模型（推荐）"));
    qianwen_size_label =
        mkLabel(select_model_page, "qianwen_size_label", QRect(580, 190, 200, 32), tr("约占用8,.8G空间"));
    orionstar_checkbox = make<QCheckBox>(select_model_page, "orionstar_checkbox", QRect(250, 240, 320, 32));
    orionstar_checkbox->setText(tr("猎户星空大模型（推荐）"));
    orionstar_size_label =
        mkLabel(select_model_page, "orionstar_size_label", QRect(580, 240, 200, 32), tr("约占用8,.8G空间"));
    download_btn = button(select_model_page, "download_btn", QRect(360, 330, 200, 44), tr("下载大模型资源包"));
    select_model_page_slow_btn =
        button(select_model_page, "select_model_page_slow_btn", QRect(360, 390, 200, 26), tr("下载慢/无法下载？"));

    downloading_page = new QWidget;
    downloading_page->setObjectName(QStringLiteral("downloading_page"));
    downloadtab->addWidget(downloading_page);
    picture(downloading_page, "downloading_picture_label", QRect(380, 90, 160, 120),
            ":/images/content/downloadpage/download.png");
    varify_label = centred(downloading_page, "varify_label", 226, 30, tr("正在下载大模型资源包..."));
    download_progressbar = make<QProgressBar>(downloading_page, "download_progressbar", QRect(210, 276, 500, 10));
    download_progressbar->setRange(0, 1000);
    download_progressbar->setValue(0);
    download_progressbar->setTextVisible(false);
    download_speed_label = mkLabel(downloading_page, "download_speed_label", QRect(210, 292, 320, 24));
    remain_time_label = mkLabel(downloading_page, "remain_time_label", QRect(510, 292, 200, 24),
                                tr("剩余时间：0000:00:00"), Qt::AlignRight | Qt::AlignVCenter);
    pause_btn = button(downloading_page, "pause_btn", QRect(380, 350, 160, 44), tr("暂停下载"));
    resume_btn = button(downloading_page, "resume_btn", QRect(380, 350, 160, 44), tr("继续下载"));
    resume_btn->hide();
    downloading_page_slow_btn =
        button(downloading_page, "downloading_page_slow_btn", QRect(360, 410, 200, 26), tr("下载慢/无法下载？"));

    download_failed_page = new QWidget;
    download_failed_page->setObjectName(QStringLiteral("download_failed_page"));
    downloadtab->addWidget(download_failed_page);
    picture(download_failed_page, "download_failed_picture_label", QRect(380, 90, 160, 120),
            ":/images/content/downloadpage/failed.png");
    varify_label_2 = centred(download_failed_page, "varify_label_2", 226, 30, tr("下载失败"));
    cur_ver_label_2 = centred(download_failed_page, "cur_ver_label_2", 262, 26, tr("请检查网络连接或存储空间"));
    redown_btn = button(download_failed_page, "redown_btn", QRect(290, 330, 160, 44), tr("重新下载"));
    download_failed_page_back_btn =
        button(download_failed_page, "download_failed_page_back_btn", QRect(470, 330, 160, 44), tr("返回首页"));

    download_finish_page = new QWidget;
    download_finish_page->setObjectName(QStringLiteral("download_finish_page"));
    downloadtab->addWidget(download_finish_page);
    picture(download_finish_page, "download_finish_picture_label", QRect(380, 90, 160, 120),
            ":/images/content/downloadpage/finished.png");
    varify_label_3 = centred(download_finish_page, "varify_label_3", 226, 30, tr("下载完成"));
    download_page_start_btn =
        button(download_finish_page, "download_page_start_btn", QRect(290, 330, 160, 44), tr("开始测试"));
    download_finish_page_back_btn =
        button(download_finish_page, "download_finish_page_back_btn", QRect(470, 330, 160, 44), tr("返回首页"));

    // 7 hardware error page
    hwerrpage = mkPage(tab, "hwerrpage");
    label_22 = picture(hwerrpage, "label_22", QRect(350, 86, 220, 160), ":/images/content/hwerrpage/hwerr.png");
    label_23 = centred(hwerrpage, "label_23", 262, 34, tr("很抱歉，您的硬件配置无法进行测试！"));
    result_page_pc_model_label_6 =
        mkLabel(hwerrpage, "result_page_pc_model_label_6", QRect(360, 304, 320, 120),
                tr("请同时支持：\n1、Windows10及以上操作系统\n2、硬盘可用空间≥10GB\n3、CPU最低支持AVX2\n4、内存≥8GB"),
                Qt::AlignLeft | Qt::AlignTop);
    hwerr_page_quit_btn = button(hwerrpage, "hwerr_page_quit_btn", QRect(380, 446, 160, 44), tr("退出"));

    // Title band and footer lie over the pages.
    header = make<QWidget>(container, "header", QRect(0, 0, 920, 36));
    sys_logo = picture(header, "sys_logo", QRect(17, 12, 22, 22), ":/images/common/ai-logo_x.png");
    sys_title_label = mkLabel(header, "sys_title_label", QRect(45, 15, 400, 20), tr("沃力克AI大模型评测 (Beta版)"));
    sys_menu_btn = button(header, "sys_menu_btn", QRect(826, 8, 26, 26));
    sys_min_btn = button(header, "sys_min_btn", QRect(851, 8, 26, 26));
    sys_close_btn = button(header, "sys_close_btn", QRect(876, 8, 26, 26));

    footer = make<QWidget>(container, "footer", QRect(0, 580, 920, 26));
    footer->setAttribute(Qt::WA_StyledBackground);
    home_computer_info_label = mkLabel(footer, "home_computer_info_label", QRect(20, 0, 581, 26));
    version_label =
        mkLabel(footer, "version_label", QRect(790, 0, 111, 26), QString(), Qt::AlignRight | Qt::AlignVCenter);

    tab->setCurrentIndex(HomePage);
    downloadtab->setCurrentIndex(0);
    checktab->setCurrentIndex(0);
}

QString MainWindowUi::descriptionHtml()
{
    QString html;
    html += QStringLiteral("<html><body style=\"color:#505050; font-size:13px;\">");
    auto h = [&](const QString &t) {
        html += QStringLiteral("<h3 style=\"color:#1f2433;\">") + t + QStringLiteral("</h3>");
    };
    auto h4 = [&](const QString &t) {
        html += QStringLiteral("<p style=\"color:#3c6eff; font-weight:bold; margin-bottom:2px;\">") + t +
                QStringLiteral("</p>");
    };
    auto p = [&](const QString &t) {
        html += QStringLiteral("<p style=\"margin-top:2px; line-height:150%;\">") + t + QStringLiteral("</p>");
    };
    h(tr("关于GPU-AI测试"));
    p(tr("GPU-AI测试在显卡上运行大模型，依次回答一组固定的评测题目，综合加载时间、生成速度和回答质量给出GPU得分。"));
    h4(tr("OpenCL"));
    p(tr("通用的GPU计算接口，适用于大多数独立显卡和集成显卡。"));
    h4(tr("CUDA"));
    p(tr("NVIDIA显卡的计算平台，在支持的显卡上优先使用，通常速度更快。"));
    p(tr("注意：仅测试系统的主显卡。"));
    p(tr("测试要求：已安装支持OpenCL或CUDA的显卡驱动；14B模型需要12GB显存，7B模型需要6GB显存。"));
    h(tr("关于CPU-AI测试"));
    p(tr("CPU-AI测试在处理器上运行同一组题目，给出CPU得分。"));
    h4(tr("AVX2"));
    p(tr("大多数近年处理器都支持的向量指令集。"));
    h4(tr("AVX512"));
    p(tr("较新的高端处理器支持的更宽的向量指令集。"));
    p(tr("注意：仅显示所支持的最高指令集的得分。"));
    p(tr("测试要求：CPU最低支持AVX2；14B模型需要16GB内存，7B模型需要8GB内存。"));
    h(tr("关于结果页的速度"));
    p(tr("结果页的“速度: xx "
         "tokens/"
         "s”综合了提示词处理与文本生成两部分的token数量和耗时，既不是单独的提示词处理速度，也不是单独的生成速度。"));
    html += QStringLiteral("</body></html>");
    return html;
}
