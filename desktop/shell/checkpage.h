// Page 2 of the window: the animated hardware check before a run, and the view that
// says memory is short. Pages of `checktab`: 0 checking, 1 not enough memory.
#pragma once

#include <QWidget>

class FrameStrip;
class QLabel;
class QPushButton;
class QStackedWidget;

class CheckPage : public QWidget {
    Q_OBJECT

public:
    explicit CheckPage(QWidget *parent = nullptr);

    FrameStrip &animation() const { return *m_animation; }

    QStackedWidget *checktab = nullptr;
    QWidget *page = nullptr;
    QLabel *checking_animation_label = nullptr;
    QLabel *label_12 = nullptr;
    QPushButton *stop_checking_btn = nullptr;
    QWidget *page_2 = nullptr;
    QLabel *checking_animation_label_2 = nullptr;
    QLabel *label_26 = nullptr;
    QLabel *label_3 = nullptr;
    QPushButton *checking_page_back_btn = nullptr;

signals:
    void sig_stopRequested();
    void sig_backRequested();

private:
    FrameStrip *m_animation = nullptr;
};
