/*
 * Shows a fixed-layout dialog whose buttons hand addresses to the desktop: two share links, a
 * browser download and the local models folder. It transfers nothing itself. setModel() picks one
 * of two models and setBrowserUrls() supplies the browser addresses, while share links are read
 * from the configuration at each click. The address buttons and the folder button all end in
 * open(), which logs an empty address and otherwise passes it on.
 */
#include "manualdownloaddialog.h"

#include <QDebug>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>

#include "appenv.h"
#include "shell/dialogframe.h"
#include "shell/dialogwidgets.h"

namespace {

using dialogwidgets::addButton;
using dialogwidgets::addLabel;

// The #linkinfo_label rule matches by object name, so renaming that label in Ui would lose its
// larger bold font.
const char kStyle[] = "QLabel { color: #333333; font-size: 13px; }"
                      "QLabel#linkinfo_label { font-size: 18px; font-weight: bold; }"
                      "QPushButton { border: 1px solid #d0d7ff; border-radius: 6px; background: #f5f7ff;"
                      " color: #4f6bff; font-size: 13px; }"
                      "QPushButton:hover { background: #e8ecff; }";

// Scaled contents stretch the image to the given rectangle, so the geometry sets the shown size,
// not the file's own pixels.
QLabel *addPicture(QWidget *parent, const QRect &geometry, const char *file)
{
    QLabel *label = addLabel(parent, "", geometry);
    label->setObjectName(QString());
    label->setPixmap(QPixmap(QStringLiteral(":/images/content/downloadpage/") + QLatin1String(file)));
    label->setScaledContents(true);
    return label;
}

} // namespace

struct ManualDownloadDialog::Ui {
    DialogFrame frame;
    QLabel *linkinfoLabel = nullptr;
    QPushButton *openFolderBtn = nullptr;
    QPushButton *xunleiLinkBtn = nullptr;
    QPushButton *baiduLinkBtn = nullptr;
    QPushButton *browserLinkBtn = nullptr;

    explicit Ui(QDialog *dialog)
        : frame(dialog, ManualDownloadDialog::tr("沃力克AI大模型评测"), DialogFrame::Kind::Dialog)
    {
        // Owned by the frame's panel through Qt parenthood; the widget pointers in this struct are
        // only borrowed.
        auto *body = new QWidget(frame.panel());
        body->setObjectName(QStringLiteral("manual_download_body"));
        body->setGeometry(0, DialogFrame::kTitleHeight, 600, 356);
        body->setStyleSheet(QLatin1String(kStyle));

        linkinfoLabel = addLabel(body, "linkinfo_label", QRect(0, 24, 600, 30));
        // Each picture is centred over its button: 90 + 48 / 2 and 60 + 108 / 2 are both 114. The
        // columns are 186 apart, which puts the middle one at 300, half of the body's width.
        addPicture(body, QRect(90, 84, 48, 48), "xunlei.png");
        xunleiLinkBtn =
            addButton(body, "xunlei_link_btn", QRect(60, 144, 108, 34), ManualDownloadDialog::tr("迅雷云盘下载"));
        addPicture(body, QRect(276, 84, 48, 48), "baidu.png");
        baiduLinkBtn =
            addButton(body, "baidu_link_btn", QRect(246, 144, 108, 34), ManualDownloadDialog::tr("百度网盘下载"));
        addPicture(body, QRect(462, 84, 48, 48), "browser.png");
        browserLinkBtn =
            addButton(body, "browser_link_btn", QRect(432, 144, 108, 34), ManualDownloadDialog::tr("浏览器下载"));

        // This row shares the centre line y = 246: 236 + 10 for the icons, 226 + 20 for the label,
        // 229 + 17 for the button. Moving one item means moving the others.
        addPicture(body, QRect(150, 236, 20, 20), "wj.png");
        addLabel(body, "label_5", QRect(176, 226, 200, 40), ManualDownloadDialog::tr("将资源包放在如下目录中"))
            ->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        addPicture(body, QRect(380, 236, 20, 20), "xl.png");
        openFolderBtn =
            addButton(body, "open_folder_btn", QRect(404, 229, 90, 34), ManualDownloadDialog::tr("打开目录"));
    }
};

ManualDownloadDialog::ManualDownloadDialog(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui>(this))
{
    connect(ui->frame.closeButton(), &QPushButton::clicked, this, &ManualDownloadDialog::onCloseBtnClicked);
    connect(ui->openFolderBtn, &QPushButton::clicked, this, &ManualDownloadDialog::onFolderBtnClicked);
    connect(ui->xunleiLinkBtn, &QPushButton::clicked, this, &ManualDownloadDialog::onXunLeiLinkBtnClicked);
    connect(ui->baiduLinkBtn, &QPushButton::clicked, this, &ManualDownloadDialog::onBaiduLinkBtnClicked);
    connect(ui->browserLinkBtn, &QPushButton::clicked, this, &ManualDownloadDialog::onBrowserLinkBtnClicked);
    // Ui creates the heading without text, so a first model must be set before the dialog is
    // shown.
    setModel(LlmModel::QianWen);
}

// Defaulted here because deleting Ui needs its complete type, which is defined above.
ManualDownloadDialog::~ManualDownloadDialog() = default;

// Every value other than OrionStar counts as QianWen, both in the heading and for the browser
// address.
void ManualDownloadDialog::setModel(LlmModel m)
{
    m_forOrionStar = m == LlmModel::OrionStar;
    ui->linkinfoLabel->setText(m_forOrionStar ? tr("大模型(猎户星空 14B )下载") : tr("大模型(通义千问 7B )下载"));
}

void ManualDownloadDialog::setBrowserUrls(const QString &qianwenUrl, const QString &orionstarUrl)
{
    m_qianwenUrl = qianwenUrl;
    m_orionstarUrl = orionstarUrl;
}

// Builds the key from model and service, so OrionStar with Baidu reads "orionstar_baidu" from the
// "links" section. Only a valid http or https address with a host is returned; "example.com/x" has
// no scheme and gives an empty QUrl, which open() reports as not configured.
QUrl ManualDownloadDialog::shareLink(LlmModel m, Service service)
{
    const QString key = QLatin1String(m == LlmModel::OrionStar ? "orionstar_" : "qianwen_") +
                        QLatin1String(service == Service::XunLei ? "xunlei" : "baidu");
    const QUrl url(appEnv().configValue(QStringLiteral("links"), key).trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QUrl();
    return url;
}

void ManualDownloadDialog::open(const QUrl &url, const char *what)
{
    if (url.isEmpty()) {
        qDebug() << "[download] no" << what << "address configured";
        return;
    }
    if (!QDesktopServices::openUrl(url))
        qDebug() << "[download] the desktop could not open" << url;
}

void ManualDownloadDialog::onCloseBtnClicked()
{
    close();
}

void ManualDownloadDialog::onXunLeiLinkBtnClicked()
{
    open(shareLink(model(), Service::XunLei), "XunLei share");
}

void ManualDownloadDialog::onBaiduLinkBtnClicked()
{
    open(shareLink(model(), Service::Baidu), "Baidu share");
}

void ManualDownloadDialog::onBrowserLinkBtnClicked()
{
    // An address that was never set is an empty string and becomes an empty QUrl, so the click
    // only leaves a log line.
    open(QUrl(m_forOrionStar ? m_orionstarUrl : m_qianwenUrl), "browser");
}

void ManualDownloadDialog::onFolderBtnClicked()
{
    // fromLocalFile() turns the path into a file URL; a plain path given to QUrl would lack the
    // scheme.
    open(QUrl::fromLocalFile(appEnv().modelsDir), "models folder");
}
