// Keyboard use of the frameless windows: a focus ring drawn in the program's accent
// colour around the widget that has the keyboard focus, shown while the keyboard is
// in use and hidden again on a mouse press (a click never leaves a ring behind), and
// the Tab order of a window's widgets in reading order.
#pragma once

#include <QPointer>
#include <QWidget>

namespace keyboardfocus {

// Tab order of every widget under `root` that takes the focus by Tab: top to bottom,
// and left to right among widgets that share a line.
void orderByReading(QWidget *root);

// The name a screen reader reads for a button that shows only a picture; its tool
// tip says the same to a mouse user.
void nameIconButton(QWidget *button, const QString &name);

} // namespace keyboardfocus

class FocusRing : public QWidget {
    Q_OBJECT

public:
    // A ring for the widgets of `window` (the main window or a dialog), owned by it.
    explicit FocusRing(QWidget *window);

    // The widget the ring surrounds now; null while it is hidden.
    QWidget *target() const { return isVisible() ? m_target.data() : nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow(QWidget *focus);
    void place();

    QWidget *m_window;
    QPointer<QWidget> m_target;
    bool m_keyboard = false;
};
