/*
 * Builds a modal yes/no question inside a DialogFrame's panel: an icon, four messages laid over
 * one another, and two buttons. The constructor does all the work, and the kind passed to it
 * decides which message stays visible for the dialog's lifetime. The two buttons and the frame's
 * close button go straight to QDialog's accept and reject, so callers read the answer from the
 * dialog's result.
 */
#include "shell/exitconfirmdialog.h"

#include <QLabel>
#include <QPushButton>

#include "shell/dialogframe.h"

namespace {

// The four numbers after a button picture are the top, right, bottom and left cuts. They move by
// 130, the button's width, so the uncut middle lands on the normal, hover or pressed part of one
// wide picture. The selectors match the object names set below, so renaming a widget loses its
// style.
const char kStyle[] = "QLabel#exit_icon { border-image: url(:/images/content/exitconfirmdialog/warning.png); }"
                      "QLabel#benchmark_label, QLabel#download_label, QLabel#delete_label, QLabel#stop_label"
                      " { color: #333333; font-size: 16px; }"
                      "QPushButton { font-size: 16px; border: none; }"
                      "QPushButton#accept_btn { color: #505050; border-image: "
                      "url(:/images/content/exitconfirmdialog/button-confirm.png) 0 260 0 0; }"
                      "QPushButton#accept_btn:hover { border-image: "
                      "url(:/images/content/exitconfirmdialog/button-confirm.png) 0 130 0 130; }"
                      "QPushButton#accept_btn:pressed { border-image: "
                      "url(:/images/content/exitconfirmdialog/button-confirm.png) 0 0 0 260; }"
                      "QPushButton#reject_btn { color: #ffffff; border-image: "
                      "url(:/images/content/exitconfirmdialog/button-cancel.png) 0 260 0 0; }"
                      "QPushButton#reject_btn:hover { border-image: "
                      "url(:/images/content/exitconfirmdialog/button-cancel.png) 0 130 0 130; }"
                      "QPushButton#reject_btn:pressed { border-image: "
                      "url(:/images/content/exitconfirmdialog/button-cancel.png) 0 0 0 260; }";

QLabel *messageLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(40, 150, 520, 70);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, int x)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, 260, 130, 40);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

ExitConfirmDialog::ExitConfirmDialog(int kind, QWidget *parent)
    : QDialog(parent), m_frame(std::make_unique<DialogFrame>(this, tr("沃力克AI大模型评测")))
{
    QWidget *panel = m_frame->panel();
    auto *body = new QWidget(panel);
    body->setObjectName(QStringLiteral("exit_body"));
    body->setGeometry(0, DialogFrame::kTitleHeight, panel->width(), panel->height() - DialogFrame::kTitleHeight);
    body->setStyleSheet(QLatin1String(kStyle));
    // Children of the body use panel coordinates minus the title row.
    auto *icon = new QLabel(body);
    icon->setObjectName(QStringLiteral("exit_icon"));
    icon->setGeometry(272, 40, 56, 56);

    m_benchmark = messageLabel(body, "benchmark_label", tr("正在测试，退出应用则停止测试，请确认是否退出？"));
    m_download = messageLabel(body, "download_label",
                              tr("大模型资源包下载中，退出应用将停止下载\n（下次启动可继续），请确认是否退出？"));
    m_delete = messageLabel(body, "delete_label", tr("确定删除所选的测试记录吗？删除后无法恢复。"));
    m_stop = messageLabel(body, "stop_label", tr("确定停止测试吗？本次测试的结果不会保存。"));
    // Only the 520 x 70 size from messageLabel survives here; y goes from 150 to 110. The four can
    // share one spot because a single one is shown.
    m_stop->move(40, 110);
    m_benchmark->move(40, 110);
    m_download->move(40, 110);
    m_delete->move(40, 110);
    m_accept = button(body, "accept_btn", tr("是"), 100 - 4);
    m_reject = button(body, "reject_btn", tr("否"), 370 - 4);
    m_accept->move(96, 260 - 4 - DialogFrame::kTitleHeight);
    m_reject->move(366, 260 - 4 - DialogFrame::kTitleHeight);
    // Enter answers "否" unless another button has the focus, so a stray key press does not
    // confirm.
    m_reject->setDefault(true);

    connect(m_frame->closeButton(), &QPushButton::clicked, this, &QDialog::reject);
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_reject, &QPushButton::clicked, this, &QDialog::reject);

    // All four are hidden first and one is shown again; a kind outside the enum falls through to
    // the benchmark message.
    m_benchmark->hide();
    m_download->hide();
    m_delete->hide();
    m_stop->hide();
    (kind == Download ? m_download : kind == DeleteRuns ? m_delete : kind == StopRun ? m_stop : m_benchmark)->show();
}

// Defined here, where DialogFrame is a complete type, because the header only forward declares
// what the unique_ptr deletes.
ExitConfirmDialog::~ExitConfirmDialog() = default;
