// Small builders for the dialogs' fixed layouts: named, placed widgets in one line each.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QString>

namespace dialogwidgets {

inline QLabel *addLabel(QWidget *parent, const char *name, const QRect &geometry, const QString &text = QString(),
                        Qt::Alignment align = Qt::AlignCenter)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setAlignment(align);
    return label;
}

// Mouse-only, like every button of the frameless windows: no focus frame on the artwork.
inline QPushButton *addButton(QWidget *parent, const char *name, const QRect &geometry, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace dialogwidgets
