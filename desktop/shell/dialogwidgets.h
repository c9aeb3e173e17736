// Small builders for the dialogs' fixed layouts: named, placed widgets in one line each.
#pragma once

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>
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

// Reached with Tab, pressed with Space or Return; a click does not move the focus.
inline QPushButton *addButton(QWidget *parent, const char *name, const QRect &geometry, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// A row whose layout gives each widget the width of its text in the font in force and
// centres the group, so a longer translation widens its button instead of being cut.
inline QHBoxLayout *addCentredRow(QWidget *parent, const char *name, const QRect &geometry, int spacing)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QLatin1String(name));
    row->setGeometry(geometry);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    return layout;
}

// A rich-text body that scrolls when it is longer than its place: the scroll area (its
// viewport named viewportName, for the dialog's sheet) around a wrapped, top-left label.
inline QLabel *addScrolledText(QWidget *parent, const char *scrollName, const char *viewportName,
                               const char *labelName, const QRect &geometry)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QLatin1String(scrollName));
    scroll->setGeometry(geometry);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::TabFocus);
    scroll->viewport()->setObjectName(QLatin1String(viewportName));
    auto *label = new QLabel;
    label->setObjectName(QLatin1String(labelName));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(label);
    return label;
}

// Shows as much of a text the program does not choose (the update changelog) as fits
// on the label's line, with the whole text as its tool tip when cut.
inline void setElidedText(QLabel *label, const QString &text)
{
    label->ensurePolished();
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, label->contentsRect().width());
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

} // namespace dialogwidgets
