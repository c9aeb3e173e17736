/*
 * Builds the dialog that shows the program's version, two filing numbers and three links that open
 * in the system browser. Ui creates the widgets inside the panel of a DialogFrame, which supplies
 * the window, title and close button. The constructor then connects the buttons, fills in the
 * version and picks the host name. The three link slots pass a fixed path through siteUrl, so they
 * share the host that was read once at construction.
 */
#include "shell/aboutdialog.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "orchestration/settings.h"
#include "shell/dialogframe.h"
#include "shell/dialogwidgets.h"

namespace {

using dialogwidgets::addLabel;

// A bare host name: siteUrl puts the scheme before it and the path after it.
const char kDefaultSiteHost[] = "www.vorlix.com";

// The # selectors match the object names given in Ui, so a renamed label falls back to the plain
// QLabel rule.
const char kAboutStyle[] = "QLabel { color: #333333; font-size: 13px; }"
                           "QLabel#label_3 { font-size: 20px; font-weight: bold; }"
                           "QLabel#label_6, QLabel#label_7, QLabel#label_8 { color: #999999; font-size: 12px; }"
                           "QPushButton { border: none; background: transparent; color: #4f6bff; font-size: 13px;"
                           "  padding: 0 4px; }"
                           "QPushButton:hover { text-decoration: underline; }";

// The position in the rectangle is provisional, as the row's layout places the button. With a
// fixed size policy the width follows the size hint, so a longer translation gets a wider button,
// while the height stays 24.
QPushButton *addLink(QHBoxLayout *row, const char *name, const QString &text)
{
    QPushButton *button = dialogwidgets::addButton(row->parentWidget(), name, QRect(0, 0, 80, 24), text);
    button->setFlat(true);
    button->setFixedHeight(24);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(button);
    return button;
}

void addSeparator(QHBoxLayout *row, const char *name)
{
    QLabel *bar = addLabel(row->parentWidget(), name, QRect(0, 0, 10, 24), QStringLiteral("|"));
    bar->setFixedSize(10, 24);
    row->addWidget(bar);
}

} // namespace

struct AboutDialog::Ui {
    DialogFrame frame;
    QLabel *versionLabel = nullptr;
    QPushButton *siteBtn = nullptr;
    QPushButton *licenseBtn = nullptr;
    QPushButton *privacyBtn = nullptr;

    explicit Ui(QDialog *dialog) : frame(dialog, AboutDialog::tr("关于我们"))
    {
        QWidget *panel = frame.panel();
        auto *body = new QWidget(panel);
        body->setObjectName(QStringLiteral("about_body"));
        // Starts at y = 40 to stay clear of the frame's title row, whose close button ends at y =
        // 33.
        body->setGeometry(0, 40, 600, 356);
        body->setStyleSheet(QLatin1String(kAboutStyle));

        QLabel *logo = addLabel(body, "label_2", QRect(260, 10, 80, 80), QString());
        logo->setPixmap(QPixmap(QStringLiteral(":/images/common/ai-logo.png")));
        logo->setScaledContents(true);
        addLabel(body, "label_3", QRect(0, 100, 600, 30), AboutDialog::tr("沃力克AI大模型评测"));
        // Caption and value meet around the middle of the 600 pixel body: one is right-aligned up
        // to x = 296, the other starts at x = 304, which leaves a gap of 8 around x = 300.
        addLabel(body, "label_4", QRect(0, 138, 296, 20), AboutDialog::tr("当前版本:"),
                 Qt::AlignRight | Qt::AlignVCenter);
        versionLabel =
            addLabel(body, "version_label", QRect(304, 138, 296, 20), QString(), Qt::AlignLeft | Qt::AlignVCenter);
        addLabel(body, "label", QRect(40, 170, 520, 44),
                 AboutDialog::tr("使用猎户星空大模型 网信算备 110107894161401240013 号\n"
                                 "使用通义千问大模型 网信算备 330110507206401230035 号"));
        QHBoxLayout *links = dialogwidgets::addCentredRow(body, "links_row", QRect(0, 236, 600, 24), 0);
        siteBtn = addLink(links, "site_btn", AboutDialog::tr("沃力克官网"));
        addSeparator(links, "label_7");
        licenseBtn = addLink(links, "license_btn", AboutDialog::tr("用户协议"));
        addSeparator(links, "label_8");
        privacyBtn = addLink(links, "privacy_btn", AboutDialog::tr("隐私政策"));
        // Takes up the free width after the last link, so the row does not spread the links apart.
        links->addStretch(1);
        addLabel(body, "label_6", QRect(0, 300, 600, 20), AboutDialog::tr("Copyright © 沃力克科技 版权所有"));
    }
};

AboutDialog::AboutDialog(const Settings &settings, QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui>(this))
{
    connect(ui->frame.closeButton(), &QPushButton::clicked, this, &QDialog::close);
    connect(ui->licenseBtn, &QPushButton::clicked, this, &AboutDialog::onLicenseBtnClicked);
    connect(ui->privacyBtn, &QPushButton::clicked, this, &AboutDialog::onPrivacyBtnClicked);
    connect(ui->siteBtn, &QPushButton::clicked, this, &AboutDialog::onSiteBtnClicked);
    ui->versionLabel->setText(settings.versionText());
    m_siteHost = settings.configValue(QStringLiteral("links"), QStringLiteral("site_host"));
    // An empty entry counts as no entry; without this the links would have a scheme and a path but
    // no host.
    if (m_siteHost.isEmpty())
        m_siteHost = QLatin1String(kDefaultSiteHost);
}

// Defined here because unique_ptr needs the complete Ui to delete it, and the header only declares
// that type.
AboutDialog::~AboutDialog() = default;

QUrl AboutDialog::siteUrl(const QString &path) const
{
    // The parts are joined as they are, so the path must begin with a slash or it would run into
    // the host name.
    return QUrl(QStringLiteral("https://") + m_siteHost + path);
}

void AboutDialog::onLicenseBtnClicked()
{
    QDesktopServices::openUrl(siteUrl(QStringLiteral("/userAgreement.htm")));
}

void AboutDialog::onSiteBtnClicked()
{
    QDesktopServices::openUrl(siteUrl(QStringLiteral("/")));
}

void AboutDialog::onPrivacyBtnClicked()
{
    QDesktopServices::openUrl(siteUrl(QStringLiteral("/privacyAI.htm")));
}
