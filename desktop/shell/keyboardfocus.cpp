/*
 * Puts the Tab chain in the order of the widgets' positions and draws a ring around the focused
 * one. FocusRing watches the whole application's events, reacts to those of its own window and
 * lets them through. follow() records the target, and place() shows the ring only when a
 * navigation key has set the keyboard flag, which a mouse press clears.
 */
#include "shell/keyboardfocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kAccent(0x3c, 0x6e, 0xff);
constexpr int kGap = 3;   // between the widget and the ring
constexpr int kWidth = 2; // of the ring's line

bool takesTab(const QWidget *w)
{
    // A widget with a focus proxy is left out, since the proxy receives the focus in its place.
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy();
}

bool isNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace keyboardfocus {

void orderByReading(QWidget *root)
{
    struct Item {
        QWidget *w;
        QRect r;
    };
    QList<Item> items;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!takesTab(w))
            continue;
        // Mapped to root's coordinates, so that widgets with different parents can be compared.
        items.append({w, QRect(w->mapTo(root, QPoint(0, 0)), w->size())});
    }
    // Same line when the centres lie within half the smaller height of each other; an
    // insertion sort keeps the widgets' construction order for everything else.
    const auto before = [](const Item &a, const Item &b) {
        // Heights 44 and 20 with centres 8 apart: 16 < 20, one line, so left decides; 12 apart: 24
        // >= 20, so the upper one comes first.
        const int dy = a.r.center().y() - b.r.center().y();
        if (std::abs(dy) * 2 < std::min(a.r.height(), b.r.height()))
            return a.r.left() < b.r.left();
        return dy < 0;
    };
    // "Same line" is not transitive: at height 20, centres 0, 8 and 16 match pairwise as
    // neighbours but 0 and 16 do not. std::sort requires a consistent order; this loop ends
    // regardless.
    for (int i = 1; i < items.size(); ++i)
        for (int j = i; j > 0 && before(items[j], items[j - 1]); --j)
            items.swapItemsAt(j, j - 1);
    for (int i = 1; i < items.size(); ++i)
        QWidget::setTabOrder(items[i - 1].w, items[i].w);
}

void nameIconButton(QWidget *button, const QString &name)
{
    button->setAccessibleName(name);
    button->setToolTip(name);
}

} // namespace keyboardfocus

FocusRing::FocusRing(QWidget *window) : QWidget(window), m_window(window)
{
    setObjectName(QStringLiteral("focus_ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    qApp->installEventFilter(this);
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || w->window() != m_window)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        // The key may leave the focus where it is, and then no FocusIn follows, so the ring is
        // placed here.
        if (isNavigationKey(static_cast<QKeyEvent *>(event)->key()) && !m_keyboard) {
            m_keyboard = true;
            follow(QApplication::focusWidget());
        }
        break;
    case QEvent::MouseButtonPress:
        // The click's own FocusIn may set a target again, but with the flag cleared place() keeps
        // the ring hidden.
        m_keyboard = false;
        follow(nullptr);
        break;
    case QEvent::FocusIn:
        // A window's first focus also arrives "by Tab": only a key press shows the ring.
        follow(w);
        break;
    case QEvent::FocusOut:
        if (w == m_target)
            follow(QApplication::focusWidget() && QApplication::focusWidget()->window() == m_window
                       ? QApplication::focusWidget()
                       : nullptr);
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
    case QEvent::Show:
        // Queued so that the ring is placed after the event has been handled; a target deleted by
        // then reads as null through QPointer.
        if (w == m_target)
            QMetaObject::invokeMethod(this, &FocusRing::place, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::follow(QWidget *focus)
{
    if (focus == this || (focus && focus->window() != m_window) || focus == m_window)
        focus = nullptr;
    m_target = focus;
    place();
}

void FocusRing::place()
{
    if (!m_keyboard || !m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    const QRect r(m_target->mapTo(m_window, QPoint(0, 0)), m_target->size());
    // Grows the widget by 3 + 2 = 5 px on each side: 200 x 52 at (80, 380) gives 210 x 62 at (75,
    // 375).
    setGeometry(r.adjusted(-kGap - kWidth, -kGap - kWidth, kGap + kWidth, kGap + kWidth));
    raise();
    show();
    update();
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(kAccent, kWidth);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so half its width is taken off each side to keep the line
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0);
    const qreal radius = std::min<qreal>(8.0, r.height() / 2.0);
    p.drawRoundedRect(r, radius, radius);
}
