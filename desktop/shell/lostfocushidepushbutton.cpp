/*
 * Hides the button on focus loss and bypasses QPushButton's own focus handling.
 */
#include "shell/lostfocushidepushbutton.h"

void LostFocusHidePushButton::focusInEvent(QFocusEvent *event)
{
    Q_UNUSED(event);
}

void LostFocusHidePushButton::focusOutEvent(QFocusEvent *event)
{
    Q_UNUSED(event);
    hide();
}
