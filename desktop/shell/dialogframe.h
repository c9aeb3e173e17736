// The frame every dialog of the program shares: 608 x 404, modal, frameless and
// translucent, a 600 x 396 panel "widget" at (4, 4) with a drop shadow, a title row
// (sys_logo, sys_title_label, sys_close_btn with the dark close strip) and centring
// on the parent window each time the dialog is shown.
//
// Use it as a member of the dialog's widget set, built in the dialog's constructor:
//
//     struct MyDialog::Ui {
//         DialogFrame frame;
//         explicit Ui(QDialog *d) : frame(d, MyDialog::tr("关于我们")) {
//             auto *label = new QLabel(frame.panel());   // place widgets on the panel;
//             label->setGeometry(40, 60, 520, 30);         // y < 40 is the title row
//         }
//     };
//     connect(ui->frame.closeButton(), &QPushButton::clicked, this, &QDialog::reject);
//
// The title also becomes the window title. The frame sets modality, size, flags and
// the frame's style sheet on the dialog; the dialog adds its own sheet to the panel.
#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;

class DialogFrame : public QObject {
    Q_OBJECT

public:
    enum class Kind {
        Window, // window plus frameless hint (most dialogs)
        Dialog  // dialog plus frameless hint (the manual download dialog)
    };

    static constexpr int kWidth = 608;
    static constexpr int kHeight = 404;
    static constexpr int kTitleHeight = 40;

    DialogFrame(QDialog *dialog, const QString &title, Kind kind = Kind::Window);
    ~DialogFrame() override;

    QDialog *dialog() const { return m_dialog; }
    QWidget *panel() const { return m_panel; } // object name "widget"
    QLabel *logo() const { return m_logo; }
    QLabel *titleLabel() const { return m_title; }
    QPushButton *closeButton() const { return m_close; }

    void setTitle(const QString &title);
    // Moves the dialog to the centre of its parent window (no parent: unchanged).
    void centreOnParent();
    // Gives the keyboard focus to the dialog's default button (its main one), when shown.
    void focusDefaultButton();

    // The parent's position plus half the size difference, each half rounded.
    static QPoint centredPosition(const QPoint &parentPos, const QSize &parentSize, const QSize &size);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDialog *m_dialog = nullptr;
    QWidget *m_panel = nullptr;
    QLabel *m_logo = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_close = nullptr;
};
