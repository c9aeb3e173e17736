/*
 * Runs caller-supplied drawing callbacks on transparent images and stores the results as PNG files
 * under one output directory. writePicture calls render once per scale and passes each image to
 * save, which creates the folders, writes the file and appends its relative name to a list.
 * writeStrip takes the same route with a callback that repeats the drawing slice by slice. The
 * directory and the list are shared by the whole process, so setOutputDir has to run before the
 * first write.
 */
#include "painter.h"

#include <QDir>
#include <QPainterPath>
#include <QRadialGradient>

namespace art {

namespace {
QString g_dir;
QStringList g_files;
} // namespace

void setOutputDir(const QString &dir)
{
    g_dir = dir;
}
QString outputDir()
{
    return g_dir;
}
const QStringList &writtenFiles()
{
    return g_files;
}
void recordFile(const QString &relative)
{
    g_files << relative;
}

QImage render(const QSize &size, qreal scale, const Draw &draw)
{
    // The image holds device pixels while draw keeps logical units: 40x20 at scale 2 gives an
    // 80x40 image and draw still sees 40x20.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    draw(p, QSizeF(size));
    p.end();
    return image;
}

static void save(const QImage &image, const QString &relative)
{
    const QString path = g_dir + QLatin1Char('/') + relative;
    // A name may contain subfolders, so the file's own parent folder is created, not just g_dir.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Fixed compression, no text chunks: the same drawing gives the same bytes.
    if (!image.save(path, "PNG", 0))
        qFatal("cannot write %s", qPrintable(path));
    // Reached only after a successful write, because qFatal ends the process.
    recordFile(relative);
}

void writePicture(const QString &name, const QSize &size, const Draw &draw, bool hidpi)
{
    save(render(size, 1, draw), name + QStringLiteral(".png"));
    if (hidpi)
        save(render(size, 2, draw), name + QStringLiteral("@2x.png"));
}

void writeStrip(const QString &name, const QSize &slice, int states,
                const std::function<void(QPainter &, const QSizeF &, int)> &draw)
{
    const QSize whole(slice.width() * states, slice.height());
    writePicture(
        name, whole,
        [&](QPainter &p, const QSizeF &) {
            for (int i = 0; i < states; ++i) {
                p.save();
                p.translate(i * slice.width(), 0);
                // Set after the translation, so the clip is in slice coordinates and keeps a
                // drawing out of its neighbours. With 20 pixel slices, slice 2 covers x 40 to 60.
                p.setClipRect(QRectF(0, 0, slice.width(), slice.height()));
                draw(p, QSizeF(slice), i);
                p.restore();
            }
        },
        false);
}

void roundRect(QPainter &p, const QRectF &r, qreal radius, const QBrush &brush, const QPen &pen)
{
    p.save();
    p.setPen(pen);
    p.setBrush(brush);
    p.drawRoundedRect(r, radius, radius);
    p.restore();
}

QLinearGradient vertical(const QRectF &r, const QColor &top, const QColor &bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

QLinearGradient diagonal(const QRectF &r, const QColor &a, const QColor &b)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    return g;
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

void glow(QPainter &p, const QPointF &centre, qreal radius, const QColor &colour)
{
    QRadialGradient g(centre, radius);
    g.setColorAt(0, colour);
    // The rim has the same colour at alpha 0, so the disc fades out without an edge.
    g.setColorAt(1, withAlpha(colour, 0));
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
    p.restore();
}

void logoMark(QPainter &p, const QRectF &r, bool onDark)
{
    // Both axes are measured in fractions of the width, so r should be square. At width 100 the
    // nodes sit at (28, 70), (50, 30) and (72, 62).
    const qreal u = r.width();
    roundRect(p, r, u * 0.26, diagonal(r, onDark ? QColor(Qt::white) : kAccentLight, onDark ? kMist : kAccentDeep));
    const QColor ink = onDark ? kAccent : QColor(Qt::white);
    const QPointF a = r.topLeft() + QPointF(u * 0.28, u * 0.70);
    const QPointF b = r.topLeft() + QPointF(u * 0.50, u * 0.30);
    const QPointF c = r.topLeft() + QPointF(u * 0.72, u * 0.62);
    p.save();
    p.setPen(QPen(ink, u * 0.075, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(a, b);
    p.drawLine(b, c);
    p.drawLine(a, c);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    for (const QPointF &pt : {a, b, c})
        p.drawEllipse(pt, u * 0.095, u * 0.095);
    p.setBrush(onDark ? kCyan : kCyan);
    p.drawEllipse(b, u * 0.05, u * 0.05);
    p.restore();
}

} // namespace art
