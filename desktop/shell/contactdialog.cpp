/*
 * Shows the group number as text and, if the link can be rendered, a QR code under it. Ui does all
 * the building inside a DialogFrame's panel while the dialog is being constructed, and the
 * constructor only connects the close button. The link is used once and not stored.
 */
#include "shell/contactdialog.h"

#include <QLabel>
#include <QPushButton>

#include "shell/dialogframe.h"
#include "shell/qrcodeimage.h"

namespace {
const char kGroupNumber[] = "726503418";
}

struct ContactDialog::Ui {
    DialogFrame frame;

    Ui(QDialog *dialog, const QString &link) : frame(dialog, ContactDialog::tr("联系我们"))
    {
        QWidget *panel = frame.panel();
        auto *heading = new QLabel(ContactDialog::tr("沃力克AI大模型评测官方交流群"), panel);
        heading->setObjectName(QStringLiteral("label"));
        heading->setGeometry(0, 50, 600, 30);
        heading->setAlignment(Qt::AlignCenter);
        heading->setStyleSheet(QStringLiteral("color: #333333; font-size: 18px; font-weight: bold;"));

        auto *group = new QLabel(ContactDialog::tr("QQ交流群：") + QLatin1String(kGroupNumber), panel);
        group->setObjectName(QStringLiteral("label_2"));
        group->setGeometry(0, 84, 600, 22);
        group->setAlignment(Qt::AlignCenter);
        // Lets the user select the number with the mouse and copy it.
        group->setTextInteractionFlags(Qt::TextSelectableByMouse);
        group->setStyleSheet(QStringLiteral("color: #666666; font-size: 14px;"));

        auto *qr = new QLabel(panel);
        qr->setObjectName(QStringLiteral("label_3"));
        qr->setGeometry(220, 114, 161, 161);
        qr->setAlignment(Qt::AlignCenter);
        // Drawn in device pixels, so that every module keeps sharp edges on any screen.
        const qreal ratio = dialog->devicePixelRatioF();
        // At a ratio of 1.5 this asks for int(241.5) = 241 device pixels.
        QImage code = qrcode::render(link, int(161 * ratio));
        // A null image hides the label, so no empty square is left and the group number stands
        // alone.
        if (code.isNull()) {
            qr->hide();
        } else {
            // Set before the conversion, so the code is drawn at about 161 logical pixels. Without
            // it, 241 pixels would count as 241 logical ones and overflow the label.
            code.setDevicePixelRatio(ratio);
            qr->setPixmap(QPixmap::fromImage(code));
            // Gives screen readers the link, which the picture alone does not convey.
            qr->setAccessibleName(ContactDialog::tr("二维码：%1").arg(link));
            qr->setToolTip(link);
        }
    }
};

ContactDialog::ContactDialog(const QString &link, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui>(this, link))
{
    connect(ui->frame.closeButton(), &QPushButton::clicked, this, &ContactDialog::onCloseBtnClicked);
}

ContactDialog::~ContactDialog() = default;

void ContactDialog::onCloseBtnClicked()
{
    close();
}
