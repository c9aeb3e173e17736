// Drawing helpers of the artwork generator: the palette, shapes and the writers
// that save each picture at 1x and 2x.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <functional>

namespace art {

// One palette around the accent blue.
inline const QColor kAccent(0x3c, 0x6e, 0xff);
inline const QColor kAccentLight(0x6f, 0x93, 0xff);
inline const QColor kAccentDeep(0x1b, 0x2f, 0x9c);
inline const QColor kNight(0x10, 0x1a, 0x5c);
inline const QColor kCyan(0x38, 0xc6, 0xff);
inline const QColor kMist(0xee, 0xf2, 0xff);
inline const QColor kInk(0x33, 0x33, 0x33);
inline const QColor kGrey(0x99, 0x99, 0x99);
inline const QColor kOrange(248, 93, 0);
inline const QColor kRed(0xf5, 0x4a, 0x45);
inline const QColor kGreen(0x2b, 0xc4, 0x8a);

using Draw = std::function<void(QPainter &p, const QSizeF &size)>;

// Renders draw at the given logical size and scale into a transparent image.
QImage render(const QSize &size, qreal scale, const Draw &draw);
// Writes "<dir>/<name>.png" and, when hidpi, "<dir>/<name>@2x.png"; records both.
void writePicture(const QString &name, const QSize &size, const Draw &draw, bool hidpi = true);
// A strip of `states` equal slices side by side; draw gets the slice index.
// Style sheets cut border images in the loaded file's own pixels, so a @2x strip
// would shift every slice: strips exist at 1x only and are scaled on 2x screens.
void writeStrip(const QString &name, const QSize &slice, int states,
                const std::function<void(QPainter &, const QSizeF &, int)> &draw);

void setOutputDir(const QString &dir);
QString outputDir();
// Every file written so far, relative to the output directory, in writing order.
const QStringList &writtenFiles();
void recordFile(const QString &relative);

// Shapes.
void roundRect(QPainter &p, const QRectF &r, qreal radius, const QBrush &brush, const QPen &pen = Qt::NoPen);
QLinearGradient vertical(const QRectF &r, const QColor &top, const QColor &bottom);
QLinearGradient diagonal(const QRectF &r, const QColor &a, const QColor &b);
QColor withAlpha(QColor c, int alpha);
// A soft glow disc.
void glow(QPainter &p, const QPointF &centre, qreal radius, const QColor &colour);
// The program's mark: a rounded square with a spark of three nodes.
void logoMark(QPainter &p, const QRectF &r, bool onDark = false);

} // namespace art
