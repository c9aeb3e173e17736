// Asks whether results may be sent to the report service, naming what a report holds.
// Accepted only through "允许发送"; "不发送" is the default button with the first focus,
// and it, Esc and the close button reject. Tab goes round close, allow and refuse.
#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;
class DialogFrame;

class ReportConsentDialog : public QDialog {
    Q_OBJECT

public:
    explicit ReportConsentDialog(QWidget *parent = nullptr);
    ~ReportConsentDialog() override;

    DialogFrame &frame() const { return *m_frame; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *allowButton() const { return m_allow; }
    QPushButton *refuseButton() const { return m_refuse; }

private:
    std::unique_ptr<DialogFrame> m_frame;
    QLabel *m_message = nullptr;
    QPushButton *m_allow = nullptr;
    QPushButton *m_refuse = nullptr;
};
