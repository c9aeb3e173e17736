/*
 * Gives a dialog its frameless look: a white panel with a shadow, a logo, a title and a close
 * button. The owner puts its content into the panel and connects the close button itself. From
 * construction on, the frame watches the dialog's events, and at every show it centres the dialog
 * on its parent's window and focuses the default button.
 */
#include "shell/dialogframe.h"

#include <QDialog>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <cmath>

#include "shell/keyboardfocus.h"

namespace {

// The close button's image is cut into three states of 26 pixels: dropping 52 on the right leaves
// the first, 26 on both sides the middle one, and 52 on the left the last.
const char kFrameStyle[] =
    "QWidget#widget { background: #ffffff; border-radius: 6px; }"
    "QLabel#sys_title_label { color: #1f2433; font-size: 14px; font-weight: bold; }"
    "QPushButton#sys_close_btn { border: none; border-image: url(:/images/header/sys_close_btn_2.png) 0 52 0 0; }"
    "QPushButton#sys_close_btn:hover { border-image: url(:/images/header/sys_close_btn_2.png) 0 26 0 26; }"
    "QPushButton#sys_close_btn:pressed { border-image: url(:/images/header/sys_close_btn_2.png) 0 0 0 52; }";

} // namespace

DialogFrame::DialogFrame(QDialog *dialog, const QString &title, Kind kind) : m_dialog(dialog)
{
    const Qt::WindowFlags base = kind == Kind::Dialog ? Qt::Dialog : Qt::Window;
    dialog->setWindowFlags(base | Qt::FramelessWindowHint);
    // Lets the margin around the panel and its rounded corners show what lies behind the window.
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    dialog->setModal(true);
    dialog->setFixedSize(kWidth, kHeight);

    m_panel = new QWidget(dialog);
    m_panel->setObjectName(QStringLiteral("widget"));
    // The 4 pixel margin on each side gives the shadow room inside the window, which would
    // otherwise clip it.
    m_panel->setGeometry(4, 4, kWidth - 8, kHeight - 8);
    // Makes a plain QWidget paint the background from its style sheet.
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QLatin1String(kFrameStyle));
    auto *shadow = new QGraphicsDropShadowEffect(m_panel);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(68, 68, 68, 255));
    shadow->setBlurRadius(8);
    m_panel->setGraphicsEffect(shadow);

    m_logo = new QLabel(m_panel);
    m_logo->setObjectName(QStringLiteral("sys_logo"));
    m_logo->setGeometry(16, 10, 20, 20);
    m_logo->setPixmap(QPixmap(QStringLiteral(":/images/common/ai-logo_x.png")));
    m_logo->setScaledContents(true);

    m_title = new QLabel(m_panel);
    m_title->setObjectName(QStringLiteral("sys_title_label"));
    m_title->setGeometry(44, 8, 420, 24);

    m_close = new QPushButton(m_panel);
    m_close->setObjectName(QStringLiteral("sys_close_btn"));
    // The panel's width, less the button's 26 and a right margin of 8; in a panel 600 wide, x =
    // 566.
    m_close->setGeometry(kWidth - 8 - 26 - 8, 7, 26, 26);
    m_close->setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, but a mouse click does not move the focus to it.
    m_close->setFocusPolicy(Qt::TabFocus);
    keyboardfocus::nameIconButton(m_close, tr("关闭"));
    new FocusRing(dialog);

    // Has to follow the creation of m_title, which it writes to.
    setTitle(title);
    dialog->installEventFilter(this);
}

DialogFrame::~DialogFrame() = default;

void DialogFrame::setTitle(const QString &title)
{
    m_title->setText(title);
    m_dialog->setWindowTitle(title);
}

// A parent at (100, 50) of 1000 x 700 and a dialog of 600 x 400 give offsets 200 and 150, so (300,
// 200). A dialog larger than its parent gets negative offsets and overlaps it evenly.
QPoint DialogFrame::centredPosition(const QPoint &parentPos, const QSize &parentSize, const QSize &size)
{
    const int dx = int(std::lround((parentSize.width() - size.width()) / 2.0));
    const int dy = int(std::lround((parentSize.height() - size.height()) / 2.0));
    return parentPos + QPoint(dx, dy);
}

void DialogFrame::centreOnParent()
{
    // Without a parent the position is left to the window system.
    QWidget *parent = m_dialog->parentWidget();
    if (!parent)
        return;
    // The parent may be an inner widget whose pos() is relative to its own parent; the top-level
    // window's is in screen coordinates.
    QWidget *top = parent->window();
    m_dialog->move(centredPosition(top->pos(), top->size(), m_dialog->size()));
}

bool DialogFrame::eventFilter(QObject *watched, QEvent *event)
{
    // The parent may have moved since construction; centre at every show.
    if (watched == m_dialog && event->type() == QEvent::Show) {
        centreOnParent();
        focusDefaultButton();
    }
    // The show event is only observed, not consumed, so the dialog still handles it.
    return QObject::eventFilter(watched, event);
}

void DialogFrame::focusDefaultButton()
{
    // Return presses the dialog's default button wherever the focus is; starting there
    // also makes Space press it.
    for (QPushButton *b : m_dialog->findChildren<QPushButton *>()) {
        // isVisibleTo asks whether the button is hidden within the dialog, regardless of the
        // dialog's own state. If no button qualifies, the focus stays as it was.
        if (b->isDefault() && b->isVisibleTo(m_dialog) && b->isEnabled()) {
            b->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}
