// "联系我们": the community group's number and, when a contact link is configured, a
// QR code of it.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class ContactDialog : public QDialog {
    Q_OBJECT

public:
    // `link`: the configured contact address ([contact] link); empty shows no code.
    explicit ContactDialog(const QString &link, QWidget *parent = nullptr);
    explicit ContactDialog(QWidget *parent = nullptr) : ContactDialog(QString(), parent) {}
    ~ContactDialog() override;

protected slots:
    void onCloseBtnClicked();

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
};
