// A QR code of a text, encoded by libqrencode and drawn at run time.
#pragma once

#include <QImage>
#include <QString>

namespace qrcode {

// Dark modules on white with the standard quiet zone of four modules, each module a
// whole number of pixels, centred in a square of `side` pixels (at least one pixel
// per module). Null when the text cannot be encoded (empty, or too long for a code).
QImage render(const QString &text, int side);

} // namespace qrcode
