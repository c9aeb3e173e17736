// "联系我们": the community group's number and QR code.
#pragma once

#include <QDialog>
#include <memory>

class ContactDialog : public QDialog {
    Q_OBJECT

public:
    explicit ContactDialog(QWidget *parent = nullptr);
    ~ContactDialog() override;

protected slots:
    void onCloseBtnClicked();

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
};
