// Small builders for the main window's pages: named, placed widgets in one line each,
// and the page texts' translation context.
#pragma once

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QStackedWidget>
#include <QString>

namespace pagewidgets {

// The pages' texts were first written for the window and are translated in its
// context, "MainWindow"; every page looks them up there.
struct WindowText {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)
};

template <typename T> T *make(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *w = new T(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(geometry);
    return w;
}

inline QLabel *label(QWidget *parent, const char *name, const QRect &geometry, const QString &text = QString(),
                     Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *l = make<QLabel>(parent, name, geometry);
    l->setText(text);
    l->setAlignment(align);
    return l;
}

inline QLabel *picture(QWidget *parent, const char *name, const QRect &geometry, const char *image)
{
    auto *l = make<QLabel>(parent, name, geometry);
    l->setPixmap(QPixmap(QLatin1String(image)));
    l->setScaledContents(true);
    return l;
}

inline QPushButton *button(QWidget *parent, const char *name, const QRect &geometry, const QString &text = QString())
{
    auto *b = make<QPushButton>(parent, name, geometry);
    b->setText(text);
    b->setCursor(Qt::PointingHandCursor);
    // Tab reaches it and Return presses it, as Space does; a click leaves the focus where
    // it was (the model menu closes when the focus leaves it).
    b->setFocusPolicy(Qt::TabFocus);
    b->setAutoDefault(true);
    return b;
}

// The button the keyboard focus goes to when its page opens.
inline void markPrimary(QWidget *w)
{
    w->setProperty("zyntra_primary", true);
}

// The button that Escape presses while its page is shown: back, stop or quit.
inline void markEscape(QWidget *w)
{
    w->setProperty("zyntra_escape", true);
}

// A full-width line of centred, wrapping text.
inline QLabel *centred(QWidget *parent, const char *name, int y, int h, const QString &text)
{
    auto *l = label(parent, name, QRect(0, y, 920, h), text, Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

// A named child page of a page's own stack.
inline QWidget *innerPage(QStackedWidget *stack, const char *name)
{
    auto *w = new QWidget;
    w->setObjectName(QLatin1String(name));
    stack->addWidget(w);
    return w;
}

// Every page of the window's stack: named, and painting its background image from
// the window's style sheet.
inline void initPage(QWidget *page, const char *name)
{
    page->setObjectName(QLatin1String(name));
    page->setAttribute(Qt::WA_StyledBackground);
}

} // namespace pagewidgets
