// A push button used as a small pop-up choice: it hides itself as soon as the
// keyboard focus goes elsewhere (a click anywhere else in the window).
#pragma once

#include <QPushButton>

class LostFocusHidePushButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
