// "关于我们": version, the models' filing numbers and links to the maker's site.
#pragma once

#include <QDialog>
#include <QUrl>
#include <memory>

struct Settings;

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(const Settings &settings, QWidget *parent = nullptr);
    ~AboutDialog() override;

    // "https://<[links] site_host>" + path; the host defaults to the maker's site.
    QUrl siteUrl(const QString &path) const;

protected slots:
    void onLicenseBtnClicked();
    void onSiteBtnClicked();
    void onPrivacyBtnClicked();

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
    QString m_siteHost; // [links] site_host, else the project's site
};
