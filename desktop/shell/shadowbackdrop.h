// Paints a widget's drop shadow on its parent from one image rendered in advance.
// A QGraphicsDropShadowEffect on the widget itself would render the widget and all
// its children off screen and blur them again on every repaint of any child (a page
// change, a button's hover), which is most of what a page change costs.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>

class QWidget;

class ShadowBackdrop : public QObject {
    Q_OBJECT

public:
    // The same shadow as a QGraphicsDropShadowEffect with offset (0, 0), this colour and
    // blur radius, of an opaque rectangle the size of panel; drawn behind it on its parent.
    ShadowBackdrop(QWidget *panel, const QColor &colour, qreal blurRadius);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render(qreal devicePixelRatio);

    QWidget *m_panel;
    QColor m_colour;
    qreal m_blurRadius;
    QImage m_shadow;
};
