/*
 * Encodes a text with libqrencode and paints its dark modules as whole-pixel squares, returning a
 * null image when there is nothing to encode or encoding fails.
 */
#include "shell/qrcodeimage.h"

#include <QPainter>
#include <qrencode.h>

#include <memory>

namespace qrcode {

QImage render(const QString &text, int side)
{
    if (text.isEmpty())
        return QImage();
    const QByteArray utf8 = text.toUtf8();
    // Level M: survives a smudged or slanted screen photo, and a link of a few hundred
    // bytes still fits.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return QImage();
    constexpr int kQuiet = 4;
    const int modules = code->width + 2 * kQuiet;
    // For a code 21 modules wide and a side of 200, modules is 29, scale 6 and offset 13 + 24 =
    // 37. With a side of 20, scale stays 1 and the image grows to 29 pixels.
    const int scale = std::max(1, side / modules);
    const int size = std::max(side, modules * scale);
    const int offset = (size - modules * scale) / 2 + kQuiet * scale;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x24, 0x33));
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.drawRect(offset + x * scale, offset + y * scale, scale, scale);
    return image;
}

} // namespace qrcode
