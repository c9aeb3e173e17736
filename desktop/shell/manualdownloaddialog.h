// Other ways to a model file when the built-in download is slow: the two cloud-drive
// share links, the file's own address for a browser, and the folder it must go to.
#pragma once

#include <QDialog>
#include <QUrl>
#include <memory>

#include "orchestration/catalogtypes.h"
#include "orchestration/settings.h"

class ManualDownloadDialog : public QDialog {
    Q_OBJECT
public:
    enum class Service { XunLei, Baidu };

    // settings: the [links] shares and the models folder.
    explicit ManualDownloadDialog(const Settings &settings, QWidget *parent = nullptr);
    ~ManualDownloadDialog() override;

    void setModel(LlmModel m);
    void setBrowserUrls(const QString &qianwenUrl, const QString &orionstarUrl);
    // What must be put where: the folder, the exact file name, its size in bytes and the
    // digest it is checked against ("SHA-1" or "SHA-256"; an empty digest is not known yet).
    void setFileDetails(const QString &folder, const QString &fileName, qint64 size, const QString &digestName,
                        const QString &digest);

    // [links] <model>_<service> of config.ini (qianwen_xunlei, qianwen_baidu,
    // orionstar_xunlei, orionstar_baidu); empty when unset or not a web address.
    static QUrl shareLink(const Settings &settings, LlmModel m, Service service);

protected slots:
    void onCloseBtnClicked();
    void onXunLeiLinkBtnClicked();
    void onBaiduLinkBtnClicked();
    void onBrowserLinkBtnClicked();
    void onFolderBtnClicked();

private:
    const Settings m_settings;
    LlmModel model() const { return m_forOrionStar ? LlmModel::OrionStar : LlmModel::QianWen; }
    static void open(const QUrl &url, const char *what);

    struct Ui;
    std::unique_ptr<Ui> ui;
    QString m_qianwenUrl;
    QString m_orionstarUrl;
    bool m_forOrionStar = false;
};
