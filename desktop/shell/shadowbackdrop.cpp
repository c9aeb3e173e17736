/*
 * Keeps a blurred shadow as an image and draws it whenever the panel's parent is painted. The
 * event filter compares the image with the parent's size and pixel ratio and calls render only on
 * a mismatch, so ordinary repaints cost one image draw.
 */
#include "shell/shadowbackdrop.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QWidget>

ShadowBackdrop::ShadowBackdrop(QWidget *panel, const QColor &colour, qreal blurRadius)
    : QObject(panel), m_panel(panel), m_colour(colour), m_blurRadius(blurRadius)
{
    // The panel must already have its parent here, as the filter is installed on that widget and
    // not on the panel.
    panel->parentWidget()->installEventFilter(this);
}

void ShadowBackdrop::render(qreal devicePixelRatio)
{
    // The effect itself draws the shadow, once, of a plain rectangle in a scene.
    QWidget *parent = m_panel->parentWidget();
    QGraphicsScene scene(QRectF(QPointF(0, 0), QSizeF(parent->size())));
    QGraphicsRectItem *item = scene.addRect(QRectF(m_panel->geometry()), Qt::NoPen, QBrush(Qt::white));
    auto *effect = new QGraphicsDropShadowEffect;
    effect->setOffset(0, 0);
    effect->setColor(m_colour);
    effect->setBlurRadius(m_blurRadius);
    item->setGraphicsEffect(effect);

    // Sized in device pixels, then tagged with the ratio so that painting stays in logical units:
    // a 400x300 parent at 1.5 gets a 600x450 image.
    m_shadow = QImage(parent->size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    m_shadow.setDevicePixelRatio(devicePixelRatio);
    m_shadow.fill(Qt::transparent);
    QPainter painter(&m_shadow);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(parent->size())), scene.sceneRect());
}

bool ShadowBackdrop::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched == m_panel->parentWidget()) {
        auto *parent = static_cast<QWidget *>(watched);
        const qreal ratio = parent->devicePixelRatioF();
        if (m_shadow.isNull() || m_shadow.devicePixelRatio() != ratio ||
            m_shadow.size() != parent->size() * ratio)
            render(ratio);
        QPainter painter(parent);
        painter.drawImage(QPointF(0, 0), m_shadow);
    }
    // The event is passed on, so the parent's own painting follows on top of the shadow.
    return QObject::eventFilter(watched, event);
}
