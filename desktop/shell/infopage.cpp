/*
 * Shows a fixed explanation of the tests as rich text, with a button that asks to go back. The
 * constructor fills the browser once from descriptionHtml(), which is static and so can also be
 * called without a page.
 */
#include "shell/infopage.h"

#include <QTextBrowser>

#include "shell/pagewidgets.h"

using namespace pagewidgets;

InfoPage::InfoPage(QWidget *parent) : QWidget(parent)
{
    initPage(this, "infopage");
    textBrowser = make<QTextBrowser>(this, "textBrowser", QRect(40, 52, 840, 421));
    // A click on a link must not make the browser load another document in place of the
    // description.
    textBrowser->setOpenLinks(false);
    textBrowser->setHtml(descriptionHtml());
    info_page_back_btn = button(this, "info_page_back_btn", QRect(380, 492, 160, 44), WindowText::tr("返回"));

    markPrimary(info_page_back_btn);

    connect(info_page_back_btn, &QPushButton::clicked, this, &InfoPage::sig_backRequested);
}

QString InfoPage::descriptionHtml()
{
    // The three helpers below capture this string by reference and append to it, so the order of
    // their calls is the order of the text.
    QString html;
    html += QStringLiteral("<html><body style=\"color:#505050; font-size:13px;\">");
    // The text goes in as markup, not escaped: a literal "<" or "&" in a string or its translation
    // must be written as an entity.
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
    h(WindowText::tr("关于GPU-AI测试"));
    p(WindowText::tr(
        "GPU-AI测试在显卡上运行大模型，依次回答一组固定的评测题目，综合加载时间、生成速度和回答质量给出GPU得分。"));
    h4(WindowText::tr("Vulkan"));
    p(WindowText::tr("跨厂商的图形与计算接口，适用于 AMD、Intel 和 NVIDIA 显卡；有它时优先于 OpenCL 使用。"));
    h4(WindowText::tr("OpenCL"));
    p(WindowText::tr("通用的GPU计算接口，适用于大多数独立显卡和集成显卡。"));
    h4(WindowText::tr("CUDA"));
    p(WindowText::tr("NVIDIA显卡的计算平台，在支持的显卡上优先使用，通常速度更快。"));
    p(WindowText::tr("注意：仅测试系统的主显卡。"));
    // These memory sizes are part of the translated text, while the hardware error page reads its
    // own from the catalogue; a changed requirement has to be entered here as well, and likewise
    // in the CPU section.
    p(WindowText::tr("测试要求：已安装支持Vulkan、OpenCL或CUDA的显卡驱动；14B模型需要12GB显存，7B模型需要6GB显存。"));
    h(WindowText::tr("关于CPU-AI测试"));
    p(WindowText::tr("CPU-AI测试在处理器上运行同一组题目，给出CPU得分。"));
    h4(WindowText::tr("AVX2"));
    p(WindowText::tr("大多数近年处理器都支持的向量指令集。"));
    h4(WindowText::tr("AVX512"));
    p(WindowText::tr("较新的高端处理器支持的更宽的向量指令集。"));
    p(WindowText::tr("注意：仅显示所支持的最高指令集的得分。"));
    p(WindowText::tr("测试要求：CPU最低支持AVX2；14B模型需要16GB内存，7B模型需要8GB内存。"));
    h(WindowText::tr("关于结果页的速度"));
    p(WindowText::tr("结果页的“综合速度 xx t/s”综合了提示词处理与文本生成两部分的token数量和耗时，"
                     "既不是单独的提示词处理速度，也不是单独的生成速度；这两者见卡片下方的“生成”与“提示”。"));
    html += QStringLiteral("</body></html>");
    return html;
}
