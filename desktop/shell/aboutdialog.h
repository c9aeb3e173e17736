// "关于我们": version, the models' filing numbers and links to the maker's site.
#pragma once

#include <QDialog>
#include <QUrl>
#include <memory>

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

    // "https://<[links] site_host>" + path; the host defaults to the maker's site.
    static QUrl siteUrl(const QString &path);

protected slots:
    void onLicenseBtnClicked();
    void onSiteBtnClicked();
    void onPrivacyBtnClicked();

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
};
