/*
 * Shows where a model file can be fetched by hand and hands the chosen address or folder to the
 * desktop to open. The widgets are built once in Ui; setModel, setBrowserUrls and setFileDetails
 * then fill in what depends on the model and may come in any order. Nothing is resolved until a
 * button is clicked: the slot picks the address for the current model, and open() either launches
 * it or logs why not. The dialog downloads nothing itself and stays open after a link is used.
 */
#include "shell/manualdownloaddialog.h"

#include <QDebug>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "orchestration/settings.h"
#include "shell/dialogframe.h"
#include "shell/dialogwidgets.h"
#include "services/logcategories.h"

namespace {

using dialogwidgets::addButton;
using dialogwidgets::addLabel;

// The rule with the object name is more specific than the plain QLabel rule, so the headline keeps
// its 18px bold text whatever the order of the two.
const char kStyle[] = "QLabel { color: #333333; font-size: 13px; }"
                      "QLabel#linkinfo_label { font-size: 18px; font-weight: bold; }"
                      "QPushButton { border: 1px solid #d0d7ff; border-radius: 6px; background: #f5f7ff;"
                      " color: #4f6bff; font-size: 13px; padding: 0 12px; }"
                      "QPushButton:hover { background: #e8ecff; }";

QLabel *addPicture(QWidget *parent, const QSize &size, const char *file)
{
    // The object name is cleared because pictures are not addressed by name. The pixmap is scaled
    // to the label, so the fixed size decides how large the artwork appears.
    QLabel *label = addLabel(parent, "", QRect(QPoint(0, 0), size));
    label->setObjectName(QString());
    label->setFixedSize(size);
    label->setPixmap(QPixmap(QStringLiteral(":/images/content/downloadpage/") + QLatin1String(file)));
    label->setScaledContents(true);
    return label;
}

// As wide as its text needs, never narrower than the artwork's 108 pixels.
QPushButton *addSizedButton(QWidget *parent, const char *name, const QString &text, int minWidth)
{
    QPushButton *button = addButton(parent, name, QRect(0, 0, minWidth, 34), text);
    button->setFixedHeight(34);
    button->setMinimumWidth(minWidth);
    // With the Fixed policy a layout gives the button its size hint, which grows with the text,
    // and the minimum width takes over when the text is short. A longer translation therefore
    // widens the button instead of being cut off.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// One service: its picture with its button centred below, the column centred on x.
QPushButton *addService(QWidget *parent, int centreX, const char *picture, const char *name, const QString &text)
{
    auto *column = new QWidget(parent);
    // 93 is half of the 186 pixel width. The centres 114, 300 and 486 used below give columns from
    // 21 to 207, 207 to 393 and 393 to 579, which touch but do not overlap. The height of 94 is
    // the 48 pixel picture, 12 of spacing and the 34 pixel button.
    column->setGeometry(centreX - 93, 84, 186, 94);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(addPicture(column, QSize(48, 48), picture), 0, Qt::AlignHCenter);
    QPushButton *button = addSizedButton(column, name, text, 108);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    return button;
}

} // namespace

// The dialog's widgets, kept out of the header. The frame is the first member because the
// constructor body needs its panel as the parent of everything else.
struct ManualDownloadDialog::Ui {
    DialogFrame frame;
    QLabel *linkinfoLabel = nullptr;
    QPushButton *openFolderBtn = nullptr;
    QPushButton *xunleiLinkBtn = nullptr;
    QPushButton *baiduLinkBtn = nullptr;
    QPushButton *browserLinkBtn = nullptr;
    QLabel *fileDetailsLabel = nullptr;

    explicit Ui(QDialog *dialog)
        : frame(dialog, ManualDownloadDialog::tr("沃力克AI大模型评测"), DialogFrame::Kind::Dialog)
    {
        auto *body = new QWidget(frame.panel());
        body->setObjectName(QStringLiteral("manual_download_body"));
        body->setGeometry(0, DialogFrame::kTitleHeight, 600, 356);
        body->setStyleSheet(QLatin1String(kStyle));

        linkinfoLabel = addLabel(body, "linkinfo_label", QRect(0, 24, 600, 30));
        xunleiLinkBtn =
            addService(body, 114, "xunlei.png", "xunlei_link_btn", ManualDownloadDialog::tr("迅雷云盘下载"));
        baiduLinkBtn = addService(body, 300, "baidu.png", "baidu_link_btn", ManualDownloadDialog::tr("百度网盘下载"));
        browserLinkBtn =
            addService(body, 486, "browser.png", "browser_link_btn", ManualDownloadDialog::tr("浏览器下载"));

        // Folder icon, hint, arrow and button in one centred row: a longer hint pushes
        // the arrow along instead of running under it.
        QHBoxLayout *folder = dialogwidgets::addCentredRow(body, "folder_row", QRect(20, 226, 560, 40), 6);
        // The widget that carries the row's layout; the row's pictures, hint and button must be
        // created as its children for the layout to place them.
        QWidget *row = folder->parentWidget();
        folder->addWidget(addPicture(row, QSize(20, 20), "wj.png"));
        QLabel *hint = addLabel(row, "label_5", QRect(0, 0, 200, 40),
                                ManualDownloadDialog::tr("将资源包放在如下目录中"), Qt::AlignLeft | Qt::AlignVCenter);
        hint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        folder->addWidget(hint);
        folder->addSpacing(4);
        folder->addWidget(addPicture(row, QSize(20, 20), "xl.png"));
        openFolderBtn = addSizedButton(row, "open_folder_btn", ManualDownloadDialog::tr("打开目录"), 90);
        folder->addWidget(openFolderBtn);
        folder->addStretch(1);
        fileDetailsLabel =
            addLabel(body, "file_details_label", QRect(30, 268, 540, 84), QString(), Qt::AlignLeft | Qt::AlignTop);
        fileDetailsLabel->setWordWrap(true);
        // Lets the user copy the exact file name and digest to compare them with the downloaded
        // file.
        fileDetailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        fileDetailsLabel->setStyleSheet(QStringLiteral("font-size: 12px;"));
    }
};

// The settings are held as a member of the dialog's own, so the slots can look up links and the
// folder at click time. The final setModel needs the labels, so it must follow the creation of Ui;
// it gives the dialog a headline before the caller picks a model.
ManualDownloadDialog::ManualDownloadDialog(const Settings &settings, QWidget *parent)
    : QDialog(parent), m_settings(settings), ui(std::make_unique<Ui>(this))
{
    connect(ui->frame.closeButton(), &QPushButton::clicked, this, &ManualDownloadDialog::onCloseBtnClicked);
    connect(ui->openFolderBtn, &QPushButton::clicked, this, &ManualDownloadDialog::onFolderBtnClicked);
    connect(ui->xunleiLinkBtn, &QPushButton::clicked, this, &ManualDownloadDialog::onXunLeiLinkBtnClicked);
    connect(ui->baiduLinkBtn, &QPushButton::clicked, this, &ManualDownloadDialog::onBaiduLinkBtnClicked);
    connect(ui->browserLinkBtn, &QPushButton::clicked, this, &ManualDownloadDialog::onBrowserLinkBtnClicked);
    setModel(LlmModel::QianWen);
}

// Defaulted here, where Ui is a complete type; in the header, unique_ptr could not delete the
// forward-declared struct.
ManualDownloadDialog::~ManualDownloadDialog() = default;

// Keeps the choice as a flag, so any value other than OrionStar counts as QianWen, both in the
// headline and in the links opened later.
void ManualDownloadDialog::setModel(LlmModel m)
{
    m_forOrionStar = m == LlmModel::OrionStar;
    ui->linkinfoLabel->setText(m_forOrionStar ? tr("大模型(猎户星空 14B )下载") : tr("大模型(通义千问 7B )下载"));
}

// Stores the addresses of both models; the click picks one, so a later setModel needs no new call
// here.
void ManualDownloadDialog::setBrowserUrls(const QString &qianwenUrl, const QString &orionstarUrl)
{
    m_qianwenUrl = qianwenUrl;
    m_orionstarUrl = orionstarUrl;
}

void ManualDownloadDialog::setFileDetails(const QString &folder, const QString &fileName, qint64 size,
                                          const QString &digestName, const QString &digest)
{
    // Builds four lines: folder, file name, size in bytes and digest. With an empty digest the
    // last line says that the model hub supplies it when the download starts. The two-argument
    // arg() fills both places in one pass, so a percent sign in the first value is not taken for a
    // placeholder.
    ui->fileDetailsLabel->setText(tr("文件夹：%1").arg(folder) + QLatin1Char('\n') + tr("文件名：%1").arg(fileName) +
                                  QLatin1Char('\n') + tr("大小：%1 字节").arg(size) + QLatin1Char('\n') +
                                  (digest.isEmpty() ? tr("%1：下载开始时由模型库给出").arg(digestName)
                                                    : tr("%1：%2").arg(digestName, digest)));
}

QUrl ManualDownloadDialog::shareLink(const Settings &settings, LlmModel m, Service service)
{
    // Joins model and service into the key: OrionStar with Baidu gives "orionstar_baidu".
    const QString key = QLatin1String(m == LlmModel::OrionStar ? "orionstar_" : "qianwen_") +
                        QLatin1String(service == Service::XunLei ? "xunlei" : "baidu");
    const QUrl url(settings.configValue(QStringLiteral("links"), key).trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A configured value must parse strictly, name a host and use http or https. Anything else,
    // such as a file: address or text without a scheme, gives an empty URL, which open() treats as
    // not configured.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QUrl();
    return url;
}

// The common end of all link and folder buttons. An empty address or a refusal by the desktop is
// only logged under the download category; the dialog shows no message. The what text serves the
// log alone.
void ManualDownloadDialog::open(const QUrl &url, const char *what)
{
    if (url.isEmpty()) {
        qCDebug(lcDownload) << "[download] no" << what << "address configured";
        return;
    }
    if (!QDesktopServices::openUrl(url))
        qCDebug(lcDownload) << "[download] the desktop could not open" << url;
}

void ManualDownloadDialog::onCloseBtnClicked()
{
    close();
}

void ManualDownloadDialog::onXunLeiLinkBtnClicked()
{
    open(shareLink(m_settings, model(), Service::XunLei), "XunLei share");
}

void ManualDownloadDialog::onBaiduLinkBtnClicked()
{
    open(shareLink(m_settings, model(), Service::Baidu), "Baidu share");
}

void ManualDownloadDialog::onBrowserLinkBtnClicked()
{
    // Until setBrowserUrls has been called both strings are empty, and the click only leaves a log
    // entry.
    open(QUrl(m_forOrionStar ? m_orionstarUrl : m_qianwenUrl), "browser");
}

void ManualDownloadDialog::onFolderBtnClicked()
{
    // fromLocalFile turns the path into a file: URL and takes care of spaces and drive letters,
    // which parsing the path as a URL would not.
    open(QUrl::fromLocalFile(m_settings.modelsDir), "models folder");
}
