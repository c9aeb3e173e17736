/*
 * Lays out the consent question, the explanation and two buttons inside the panel of a
 * DialogFrame, then maps the buttons to the dialog's result. Only the allow button leads to
 * accept(); every other way out wired here rejects. The answer is just the result code of the
 * dialog: nothing here stores it or sends anything, so that is left to the caller.
 */
#include "shell/reportconsentdialog.h"

#include <QLabel>
#include <QPushButton>

#include "shell/dialogframe.h"

namespace {

// Each picture holds three button states side by side, and the four numbers cut away the top,
// right, bottom and left: 0 260 0 0 keeps the left state, 0 130 0 130 the middle and 0 0 0 260 the
// right. The pressed rule stands after hover and focus because the later of equally specific rules
// wins. The names after # must match the object names set below.
const char kStyle[] = "QLabel#consent_question { color: #1f2433; font-size: 16px; font-weight: bold; }"
                      "QLabel#consent_label { color: #333333; font-size: 13px; }"
                      "QPushButton { font-size: 15px; border: none; }"
                      "QPushButton#allow_btn { color: #505050; border-image: "
                      "url(:/images/content/exitconfirmdialog/button-confirm.png) 0 260 0 0; }"
                      "QPushButton#allow_btn:hover, QPushButton#allow_btn:focus { border-image: "
                      "url(:/images/content/exitconfirmdialog/button-confirm.png) 0 130 0 130; }"
                      "QPushButton#allow_btn:pressed { border-image: "
                      "url(:/images/content/exitconfirmdialog/button-confirm.png) 0 0 0 260; }"
                      "QPushButton#refuse_btn { color: #ffffff; border-image: "
                      "url(:/images/content/exitconfirmdialog/button-cancel.png) 0 260 0 0; }"
                      "QPushButton#refuse_btn:hover, QPushButton#refuse_btn:focus { border-image: "
                      "url(:/images/content/exitconfirmdialog/button-cancel.png) 0 130 0 130; }"
                      "QPushButton#refuse_btn:pressed { border-image: "
                      "url(:/images/content/exitconfirmdialog/button-cancel.png) 0 0 0 260; }";

QPushButton *button(QWidget *parent, const char *name, const QString &text, int x, int y)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, y, 130, 40);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

} // namespace

ReportConsentDialog::ReportConsentDialog(QWidget *parent)
    : QDialog(parent), m_frame(std::make_unique<DialogFrame>(this, tr("发送测试结果")))
{
    setObjectName(QStringLiteral("report_consent_dialog"));
    QWidget *panel = m_frame->panel();
    auto *body = new QWidget(panel);
    body->setObjectName(QStringLiteral("consent_body"));
    // The body starts under the title bar, so positions inside it count from the title's lower
    // edge. Its style sheet reaches only its own children and leaves the frame alone.
    body->setGeometry(0, DialogFrame::kTitleHeight, panel->width(), panel->height() - DialogFrame::kTitleHeight);
    body->setStyleSheet(QLatin1String(kStyle));

    auto *question = new QLabel(tr("是否允许将测试结果发送到沃力克的报告服务？"), body);
    question->setObjectName(QStringLiteral("consent_question"));
    question->setGeometry(40, 16, 520, 30);
    question->setAlignment(Qt::AlignCenter);
    question->setWordWrap(true);

    m_message = new QLabel(tr("发送的内容：各设备的得分、速度与加载时间、答题结果、模型名称、程序版本、"
                              "本机配置（操作系统、电脑与主板型号、内存、处理器、硬盘、显卡及驱动），"
                              "以及首次启动时随机生成的安装编号。\n\n"
                              "选择不发送时，测试结果只保存在本机。之后可随时在菜单中更改。"),
                           body);
    m_message->setObjectName(QStringLiteral("consent_label"));
    m_message->setGeometry(40, 56, 520, 190);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_message->setWordWrap(true);

    // Subtracting the title height turns a position in the panel into one in the body: the buttons
    // start 256 pixels below the panel's top.
    const int y = 260 - 4 - DialogFrame::kTitleHeight;
    m_allow = button(body, "allow_btn", tr("允许发送"), 96, y);
    m_refuse = button(body, "refuse_btn", tr("不发送"), 366, y);
    // Enter sends nothing unless the user moved to the allow button; Enter on a focused
    // button presses that button.
    m_allow->setAutoDefault(true);
    m_refuse->setAutoDefault(true);
    m_refuse->setDefault(true);
    // Tab goes round the close button, the allow button and the refuse button.
    setTabOrder(m_frame->closeButton(), m_allow);
    setTabOrder(m_allow, m_refuse);
    // Focus given to the dialog itself lands on the refuse button.
    setFocusProxy(m_refuse);

    connect(m_frame->closeButton(), &QPushButton::clicked, this, &QDialog::reject);
    connect(m_allow, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_refuse, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because the header only forward-declares DialogFrame, and unique_ptr needs the
// complete type to delete it.
ReportConsentDialog::~ReportConsentDialog() = default;
