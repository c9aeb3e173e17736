// zyntra-artwork OUTDIR: draws the desktop program's pictures into OUTDIR/images,
// assembles the two bench animations with ImageMagick's convert and writes
// OUTDIR/artwork.qrc listing everything. The same program gives the same files.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainterPath>
#include <QProcess>
#include <QRandomGenerator>
#include <QSvgGenerator>
#include <QTemporaryDir>
#include <QtMath>
#include <cstdio>

#include "painter.h"

using namespace art;

namespace {

// The size of every page background. darkBackground() also scatters its nodes and spaces its floor
// lines by these constants and not by the size it is given, so it has to be called with a picture
// of this size.
constexpr int kPageW = 920;
constexpr int kPageH = 606;

// --- backgrounds ---------------------------------------------------------------

void darkBackground(QPainter &p, const QSizeF &s)
{
    const QRectF r(QPointF(0, 0), s);
    p.fillRect(r, diagonal(r, kNight, kAccent));
    glow(p, QPointF(s.width() * 0.78, s.height() * 0.30), 330, withAlpha(kCyan, 70));
    glow(p, QPointF(s.width() * 0.10, s.height() * 0.95), 260, withAlpha(kAccentLight, 80));
    // A quiet grid of nodes: deterministic, so builds match.
    QRandomGenerator rng(20240611);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 70; ++i) {
        const QPointF pt(rng.bounded(kPageW), rng.bounded(kPageH));
        // bounded() excludes its limit: the opacity runs from 20 to 69 and the radius below from
        // 1.0 to 2.9.
        p.setBrush(withAlpha(Qt::white, 20 + rng.bounded(50)));
        const qreal rad = 1.0 + rng.bounded(20) / 10.0;
        p.drawEllipse(pt, rad, rad);
    }
    p.setPen(QPen(withAlpha(Qt::white, 22), 1));
    // Lines of a floor in perspective. Each starts 150 above the bottom and ends 2.2 times as far
    // from the middle: with a width of 920, x = 0 ends at 460 - 460 * 2.2 = -552, while x = 460
    // falls straight down.
    for (int x = 0; x <= kPageW; x += 46)
        p.drawLine(QPointF(x, s.height() - 150), QPointF(s.width() / 2 + (x - s.width() / 2) * 2.2, s.height()));
    // The squared step widens the gaps towards the viewer: the lines lie 0, 6, 24, 54 and 96 below
    // the horizon.
    for (int k = 0; k < 5; ++k) {
        const qreal y = s.height() - 150 + k * k * 6.0;
        p.drawLine(QPointF(0, y), QPointF(s.width(), y));
    }
}

// Has the parameters of a picture's drawing function, so writeAll() passes it by name for the
// pages that share it.
void lightBackground(QPainter &p, const QSizeF &s)
{
    const QRectF r(QPointF(0, 0), s);
    p.fillRect(r, vertical(r, QColor(0xf4, 0xf6, 0xff), QColor(0xff, 0xff, 0xff)));
    glow(p, QPointF(s.width() * 0.92, 40), 260, withAlpha(kAccentLight, 40));
    glow(p, QPointF(40, s.height() * 0.85), 220, withAlpha(kCyan, 25));
    // The band under the title row.
    p.fillRect(QRectF(0, 0, s.width(), 36), withAlpha(Qt::white, 160));
    p.fillRect(QRectF(0, 36, s.width(), 1), withAlpha(kAccent, 28));
}

// The home page's hero: a glowing chip with orbiting tokens.
void hero(QPainter &p, const QPointF &c, qreal u)
{
    // Apart from pen widths and the dots, every measure is a multiple of u, so the hero scales as
    // one. With u = 100 the chip is 110 wide and the flat orbit reaches 135 to each side and 55 up
    // and down.
    glow(p, c, u * 1.7, withAlpha(kCyan, 90));
    p.save();
    p.setPen(QPen(withAlpha(Qt::white, 70), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, u * 1.35, u * 0.55);
    p.drawEllipse(c, u * 1.05, u * 1.05);
    const QRectF chip(c.x() - u * 0.55, c.y() - u * 0.55, u * 1.1, u * 1.1);
    p.setPen(QPen(withAlpha(Qt::white, 150), 2.0, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 5; ++i) {
        // Five pins per side at 0.18, 0.34, 0.50, 0.66 and 0.82 of the edge, which is symmetrical
        // about the middle. Changing the start or the step alone shifts them off centre.
        const qreal t = chip.left() + chip.width() * (0.18 + i * 0.16);
        p.drawLine(QPointF(t, chip.top() - u * 0.14), QPointF(t, chip.top()));
        p.drawLine(QPointF(t, chip.bottom()), QPointF(t, chip.bottom() + u * 0.14));
        const qreal v = chip.top() + chip.height() * (0.18 + i * 0.16);
        p.drawLine(QPointF(chip.left() - u * 0.14, v), QPointF(chip.left(), v));
        p.drawLine(QPointF(chip.right(), v), QPointF(chip.right() + u * 0.14, v));
    }
    // Painted after the orbits and the pins, so that the body covers the parts of the orbits that
    // cross it and the inner ends of the pins.
    roundRect(p, chip, u * 0.16, diagonal(chip, kAccentLight, kAccentDeep), QPen(withAlpha(Qt::white, 200), 1.5));
    logoMark(p, chip.adjusted(u * 0.22, u * 0.22, -u * 0.22, -u * 0.22), true);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        // Six dots, 60 degrees apart and turned by 0.4 radians. They use the radii of the flat
        // ellipse above, 1.35 and 0.55 of u, and leave the orbit if only one of the two places is
        // changed.
        const qreal a = i * M_PI / 3 + 0.4;
        const QPointF pt = c + QPointF(std::cos(a) * u * 1.35, std::sin(a) * u * 0.55);
        p.setBrush(i % 2 ? kCyan : QColor(Qt::white));
        p.drawEllipse(pt, 3.2, 3.2);
    }
    p.restore();
}

// --- buttons -------------------------------------------------------------------

QColor stateShade(const QColor &c, int state)
{
    // The state numbers are the frame numbers of a three-frame strip: 0 leaves the colour alone, 1
    // makes it 12 percent lighter and 2 darker by the same factor.
    return state == 1 ? c.lighter(112) : state == 2 ? c.darker(112) : c;
}

void primaryButton(QPainter &p, const QSizeF &s, int state)
{
    // One pixel is left free on each side for the antialiased edge, which would otherwise be cut
    // off at the picture's border. A radius of half the height makes the ends round: a 160 by 44
    // button has a body 42 high and a radius of 21.
    const QRectF r = QRectF(QPointF(0, 0), s).adjusted(1, 1, -1, -1);
    roundRect(p, r, r.height() / 2, diagonal(r, stateShade(kAccentLight, state), stateShade(kAccent, state)));
    // A sheen over the upper half, stronger in state 1. State 2 goes without it and looks flat
    // beside the other two.
    if (state != 2)
        roundRect(p, r.adjusted(2, 1, -2, -r.height() / 2), r.height() / 4, withAlpha(Qt::white, state == 1 ? 40 : 26));
}

void secondaryButton(QPainter &p, const QSizeF &s, int state)
{
    const QRectF r = QRectF(QPointF(0, 0), s).adjusted(1, 1, -1, -1);
    // White cannot get any lighter, so this button uses three fixed fills instead of stateShade().
    const QColor fill = state == 0 ? QColor(Qt::white) : state == 1 ? kMist : QColor(0xdd, 0xe5, 0xff);
    roundRect(p, r, r.height() / 2, fill, QPen(kAccent, 1.2));
}

void disabledButton(QPainter &p, const QSizeF &s)
{
    const QRectF r = QRectF(QPointF(0, 0), s).adjusted(1, 1, -1, -1);
    roundRect(p, r, r.height() / 2, QColor(0xc9, 0xd1, 0xe8));
}

enum class Glyph { Close, Min, Menu };

// State 0 draws the bare glyph on a transparent ground. "light" is for dark pages and gives white
// ink; without it the ink is dark grey.
void headerButton(QPainter &p, const QSizeF &s, int state, Glyph glyph, bool light)
{
    const QRectF r(3, 3, s.width() - 6, s.height() - 6);
    if (state > 0) {
        // The close button turns red whatever "light" says; the others get a veil, white on dark
        // pages and the accent colour on light ones, denser in state 2.
        const QColor bg = glyph == Glyph::Close ? (state == 1 ? kRed : kRed.darker(115))
                          : light               ? withAlpha(Qt::white, state == 1 ? 45 : 75)
                                                : withAlpha(kAccentDeep, state == 1 ? 22 : 45);
        roundRect(p, r, 5, bg);
    }
    // White also for an active close button on a light page: with light false, state 0 gives a
    // grey cross and state 1 a white cross on red.
    const QColor ink = (glyph == Glyph::Close && state > 0) || light ? QColor(Qt::white) : QColor(0x50, 0x50, 0x50);
    p.save();
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = r.center();
    switch (glyph) {
    case Glyph::Close:
        p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
        p.drawLine(c + QPointF(-5, 5), c + QPointF(5, -5));
        break;
    case Glyph::Min:
        p.drawLine(c + QPointF(-6, 0), c + QPointF(6, 0));
        break;
    case Glyph::Menu:
        for (int k = -1; k <= 1; ++k)
            p.drawLine(c + QPointF(-6, k * 4.5), c + QPointF(6, k * 4.5));
        break;
    }
    p.restore();
}

// --- devices and icons ---------------------------------------------------------

void gpuCard(QPainter &p, const QSizeF &s, bool muted)
{
    // The muted pair replaces the accent colours by greys and changes nothing else, so the normal
    // and the "off" picture have the same outline.
    const QColor a = muted ? QColor(0xb8, 0xbf, 0xd6) : kAccentLight;
    const QColor b = muted ? QColor(0x8c, 0x94, 0xad) : kAccentDeep;
    glow(p, QPointF(s.width() / 2, s.height() / 2), s.width() * 0.55, withAlpha(a, 60));
    const QRectF board(10, 34, s.width() - 20, 62);
    roundRect(p, board, 8, diagonal(board, a, b));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 2; ++i) {
        // Fixed offsets meant for the picture's width of 104: the board then runs from 10 to 94
        // and the fans, 16 in radius, sit at 32 and 72. The board widens with the picture, but the
        // fans do not move with it.
        const QPointF c(board.left() + 22 + i * 40, board.center().y());
        p.setBrush(withAlpha(Qt::white, 60));
        p.drawEllipse(c, 16, 16);
        p.setBrush(withAlpha(b, 230));
        p.drawEllipse(c, 11, 11);
        p.setPen(QPen(withAlpha(Qt::white, 140), 1.4));
        for (int k = 0; k < 6; ++k) {
            const qreal ang = k * M_PI / 3;
            p.drawLine(c, c + QPointF(std::cos(ang) * 10, std::sin(ang) * 10));
        }
        // The spokes have set a pen. Without this the discs of the second fan would be drawn with
        // an outline.
        p.setPen(Qt::NoPen);
    }
    roundRect(p, QRectF(board.left() + 8, board.bottom(), board.width() * 0.62, 7), 2, withAlpha(b, 200));
    p.setBrush(QColor(0xf2, 0xb6, 0x3c));
    for (int k = 0; k < 9; ++k)
        p.drawRect(QRectF(board.left() + 12 + k * 6, board.bottom() + 2, 3, 4));
}

void cpuChip(QPainter &p, const QSizeF &s, bool muted)
{
    const QColor a = muted ? QColor(0xb8, 0xbf, 0xd6) : kAccentLight;
    const QColor b = muted ? QColor(0x8c, 0x94, 0xad) : kAccentDeep;
    const QPointF c(s.width() / 2, s.height() / 2);
    glow(p, c, s.width() * 0.55, withAlpha(a, 60));
    const QRectF chip(c.x() - 30, c.y() - 30, 60, 60);
    p.setPen(QPen(b, 3, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 5; ++i) {
        // Pins at 8, 19, 30, 41 and 52 along an edge of 60, symmetrical about 30. The chip is
        // painted afterwards and hides the round caps at their inner ends.
        const qreal t = chip.left() + 8 + i * 11;
        p.drawLine(QPointF(t, chip.top() - 9), QPointF(t, chip.top()));
        p.drawLine(QPointF(t, chip.bottom()), QPointF(t, chip.bottom() + 9));
        const qreal v = chip.top() + 8 + i * 11;
        p.drawLine(QPointF(chip.left() - 9, v), QPointF(chip.left(), v));
        p.drawLine(QPointF(chip.right(), v), QPointF(chip.right() + 9, v));
    }
    roundRect(p, chip, 9, diagonal(chip, a, b));
    roundRect(p, chip.adjusted(14, 14, -14, -14), 5, withAlpha(Qt::white, 60), QPen(withAlpha(Qt::white, 180), 1.5));
}

// Draws a white sign on a coloured disc, or on a triangle for '!'. It works from the origin of the
// painter, so a caller that wants it elsewhere translates first. A kind without a case below gives
// the plain disc.
void circleIcon(QPainter &p, const QSizeF &s, const QColor &colour, QChar kind)
{
    const QRectF r = QRectF(QPointF(0, 0), s).adjusted(1, 1, -1, -1);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    if (kind == QLatin1Char('!')) {
        QPainterPath tri;
        tri.moveTo(r.center().x(), r.top());
        tri.lineTo(r.right(), r.bottom());
        tri.lineTo(r.left(), r.bottom());
        tri.closeSubpath();
        p.drawPath(tri);
    } else {
        p.drawEllipse(r);
    }
    // The stroke grows with the icon: about 1.8 for a width of 16 and 5.8 for 52.
    p.setPen(QPen(Qt::white, s.width() / 9.0, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = r.center();
    const qreal u = r.width() / 2;
    switch (kind.unicode()) {
    case '!':
        p.drawLine(c + QPointF(0, -u * 0.25), c + QPointF(0, u * 0.30));
        // A point drawn with a round cap is a dot as wide as the pen.
        p.drawPoint(c + QPointF(0, u * 0.68));
        break;
    case 'x':
        p.drawLine(c + QPointF(-u * 0.4, -u * 0.4), c + QPointF(u * 0.4, u * 0.4));
        p.drawLine(c + QPointF(-u * 0.4, u * 0.4), c + QPointF(u * 0.4, -u * 0.4));
        break;
    case '-':
        p.drawLine(c + QPointF(-u * 0.45, 0), c + QPointF(u * 0.45, 0));
        break;
    case '?': {
        QPainterPath q;
        q.moveTo(c + QPointF(-u * 0.35, -u * 0.25));
        q.cubicTo(c + QPointF(-u * 0.35, -u * 0.75), c + QPointF(u * 0.45, -u * 0.75), c + QPointF(u * 0.35, -u * 0.2));
        q.cubicTo(c + QPointF(u * 0.3, u * 0.05), c + QPointF(0, u * 0.05), c + QPointF(0, u * 0.3));
        // The brush still holds the disc's colour, and drawPath() would fill the open hook with it
        // as if it were closed, which shows wherever that colour is translucent.
        p.setBrush(Qt::NoBrush);
        p.drawPath(q);
        p.drawPoint(c + QPointF(0, u * 0.65));
        break;
    }
    case 'v':
        // Both strokes end at (-0.1, 0.35) of u, the corner of the tick; move that point in both
        // lines together.
        p.drawLine(c + QPointF(-u * 0.45, 0), c + QPointF(-u * 0.1, u * 0.35));
        p.drawLine(c + QPointF(-u * 0.1, u * 0.35), c + QPointF(u * 0.5, -u * 0.35));
        break;
    case 'u':
        // The arrow up and the arrow down below mirror each other: the signs of the vertical
        // offsets are swapped.
        p.drawLine(c + QPointF(0, u * 0.45), c + QPointF(0, -u * 0.45));
        p.drawLine(c + QPointF(-u * 0.4, -u * 0.05), c + QPointF(0, -u * 0.45));
        p.drawLine(c + QPointF(u * 0.4, -u * 0.05), c + QPointF(0, -u * 0.45));
        break;
    case 'd':
        p.drawLine(c + QPointF(0, -u * 0.45), c + QPointF(0, u * 0.45));
        p.drawLine(c + QPointF(-u * 0.4, u * 0.05), c + QPointF(0, u * 0.45));
        p.drawLine(c + QPointF(u * 0.4, u * 0.05), c + QPointF(0, u * 0.45));
        break;
    }
    p.restore();
}

void bigBadge(QPainter &p, const QSizeF &s, const QColor &colour, QChar kind)
{
    const QPointF c(s.width() / 2, s.height() / 2);
    glow(p, c, s.width() * 0.5, withAlpha(colour, 70));
    // The size comes from the width alone, so a picture must be at least 0.56 of its width high.
    // For 160 by 120 the icon is 89.6 across and its upper left corner is at (35.2, 15.2).
    const qreal d = s.width() * 0.56;
    p.save();
    p.translate(c - QPointF(d / 2, d / 2));
    circleIcon(p, QSizeF(d, d), colour, kind);
    p.restore();
}

// Draws a star for orion and three waves otherwise, from the painter's origin; benchFrame()
// translates before it calls this.
void modelIcon(QPainter &p, const QSizeF &s, bool orion)
{
    const QRectF r = QRectF(QPointF(0, 0), s).adjusted(1, 1, -1, -1);
    roundRect(p, r, r.width() * 0.26, diagonal(r, orion ? kAccentLight : kCyan, orion ? kAccentDeep : kAccent));
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const QPointF c = r.center();
    const qreal u = r.width();
    if (orion) {
        // A four-pointed star with two companions.
        QPainterPath star;
        // Eight corners, 45 degrees apart, with the long and the short radius in turn. The start
        // at minus 90 degrees puts the first long point at the top, as y grows downwards. In a 40
        // pixel icon u is 38, so the radii are 11.4 and 3.8.
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4 - M_PI / 2;
            const qreal rad = i % 2 ? u * 0.10 : u * 0.30;
            const QPointF pt = c + QPointF(std::cos(a) * rad, std::sin(a) * rad);
            // The first corner opens the path, the others extend it.
            i ? star.lineTo(pt) : star.moveTo(pt);
        }
        star.closeSubpath();
        p.drawPath(star);
        p.drawEllipse(c + QPointF(u * 0.27, -u * 0.24), u * 0.05, u * 0.05);
        p.drawEllipse(c + QPointF(-u * 0.25, u * 0.26), u * 0.035, u * 0.035);
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, u * 0.075, Qt::SolidLine, Qt::RoundCap));
        for (int k = -1; k <= 1; ++k) {
            QPainterPath w;
            const qreal y = c.y() + k * u * 0.17;
            w.moveTo(c.x() - u * 0.3, y);
            // The control points lie 0.12 of u above and then below the line, which bends each
            // stroke into one wave. The three strokes are 0.17 of u apart.
            w.cubicTo(c.x() - u * 0.12, y - u * 0.12, c.x() + u * 0.02, y + u * 0.12, c.x() + u * 0.3, y);
            p.drawPath(w);
        }
    }
    p.restore();
}

// --- animations ----------------------------------------------------------------

// One frame of the memory check: a memory module scanned by a light bar.
void checkingFrame(QPainter &p, const QSizeF &s, int frame)
{
    const QPointF c(s.width() / 2, s.height() / 2);
    glow(p, c, 130, withAlpha(kAccentLight, 60 + frame * 15));
    const QRectF stick(c.x() - 120, c.y() - 34, 240, 68);
    roundRect(p, stick, 8, diagonal(stick, kAccentLight, kAccentDeep));
    // Each frame lights two neighbouring chips: frame 1 lights chips 2 and 3, so three frames pass
    // over all six. A different number of frames needs another mapping here.
    for (int i = 0; i < 6; ++i)
        roundRect(p, QRectF(stick.left() + 14 + i * 37, stick.top() + 12, 28, 30), 3,
                  i == frame * 2 || i == frame * 2 + 1 ? kCyan : withAlpha(Qt::white, 70));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xb6, 0x3c));
    for (int k = 0; k < 24; ++k)
        p.drawRect(QRectF(stick.left() + 12 + k * 9.3, stick.bottom() - 10, 5, 7));
    // One dot for each frame, with the current one solid. Their number must follow the frame count
    // in writeCheckingStrip().
    for (int k = 0; k < 3; ++k) {
        p.setBrush(k == frame ? kAccent : withAlpha(kAccent, 60));
        p.drawEllipse(QPointF(c.x() - 24 + k * 24, stick.bottom() + 40), 6, 6);
    }
    // The bar's middle is 20, 120 and 220 along the module's length of 240 in frames 0, 1 and 2.
    const qreal scan = stick.left() + 20 + frame * 100;
    // The gradient is exactly as wide as the rectangle filled below and fades to nothing at both
    // ends, so the light has no hard edges.
    QLinearGradient g(QPointF(scan - 30, 0), QPointF(scan + 30, 0));
    g.setColorAt(0, withAlpha(Qt::white, 0));
    g.setColorAt(0.5, withAlpha(Qt::white, 150));
    g.setColorAt(1, withAlpha(Qt::white, 0));
    p.fillRect(QRectF(scan - 30, stick.top() - 14, 60, stick.height() + 28), g);
}

void writeCheckingStrip()
{
    // The three frames are a condition of checkingFrame(), whose chips, dots and light bar are
    // laid out for frames 0 to 2.
    writeStrip(QStringLiteral("images/content/checkpage/checking-animation"), QSize(426, 240), 3,
               [](QPainter &p, const QSizeF &s, int i) { checkingFrame(p, s, i); });
}

void benchFrame(QPainter &p, const QSizeF &s, int frame, int frames, bool orion)
{
    // An opaque ground, because writeBenchGif() drops the alpha channel before it saves a frame.
    p.fillRect(QRectF(QPointF(0, 0), s), Qt::white);
    // Runs from 0 to 23/24 with 24 frames and never reaches 1. The step from the last frame back
    // to the first is as large as the others, so the loop has no jump; that needs every motion
    // below to make whole turns in one run of t.
    const qreal t = qreal(frame) / frames;
    const QPointF c(s.width() / 2, s.height() / 2);
    glow(p, c, 110, withAlpha(orion ? kAccentLight : kCyan, 70));
    p.save();
    if (orion) {
        p.setPen(QPen(withAlpha(kAccent, 60), 1.2));
        p.setBrush(Qt::NoBrush);
        for (int ring = 1; ring <= 3; ++ring)
            p.drawEllipse(c, 30.0 + ring * 24, 14.0 + ring * 14);
        p.setPen(Qt::NoPen);
        for (int ring = 1; ring <= 3; ++ring) {
            for (int k = 0; k < ring + 1; ++k) {
                // Ring 1 carries two tokens, ring 2 three and ring 3 four, evenly spaced. The even
                // ring turns the other way. The radii repeat those of the ellipses above, 54 by
                // 28, 78 by 42 and 102 by 56, and have to be changed with them.
                const qreal a = 2 * M_PI * (t * (ring % 2 ? 1 : -1) + qreal(k) / (ring + 1));
                const QPointF pt = c + QPointF(std::cos(a) * (30.0 + ring * 24), std::sin(a) * (14.0 + ring * 14));
                p.setBrush(k % 2 ? kCyan : kAccent);
                p.drawEllipse(pt, 4.5, 4.5);
            }
        }
    } else {
        p.setPen(Qt::NoPen);
        const int bars = 15;
        for (int i = 0; i < bars; ++i) {
            // The height swings between 16 and 60. The sine completes one period while t goes from
            // 0 to 1, and i / 7 lets the pattern repeat every seven bars.
            const qreal h = 16 + 44 * (0.5 + 0.5 * std::sin(2 * M_PI * (t + i / 7.0)));
            const QRectF bar(c.x() - bars * 7 + i * 14, c.y() - h / 2, 8, h);
            roundRect(p, bar, 4, vertical(bar, kCyan, kAccent));
        }
    }
    const QRectF core(c.x() - 26, c.y() - 26, 52, 52);
    // modelIcon() draws from the origin, hence the move to the square's corner. It comes last so
    // that it lies over the rings or bars.
    p.translate(core.topLeft());
    modelIcon(p, core.size(), orion);
    p.restore();
}

// Renders the frames as PNGs, lets convert join them and records the file only when that has
// worked. The recorded name is what main() looks for to decide whether the run succeeded.
bool writeBenchGif(const QString &name, bool orion)
{
    // Holds the frames until convert has read them and is deleted with them on every return.
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return false;
    const int frames = 24;
    // convert counts the delay in hundredths of a second: 24 frames of 6 make a cycle of 1.44
    // seconds. A loop count of 0 repeats without end. Both settings must stand before the images
    // they apply to.
    QStringList args{QStringLiteral("-delay"), QStringLiteral("6"), QStringLiteral("-loop"), QStringLiteral("0")};
    for (int f = 0; f < frames; ++f) {
        const QImage image =
            render(QSize(300, 200), 1, [&](QPainter &p, const QSizeF &s) { benchFrame(p, s, f, frames, orion); });
        const QString path = tmp.filePath(QStringLiteral("f%1.png").arg(f, 2, 10, QLatin1Char('0')));
        image.convertToFormat(QImage::Format_RGB32).save(path, "PNG", 0);
        args << path;
    }
    const QString out = outputDir() + QStringLiteral("/") + name;
    // convert works through its arguments in order: the layers can be optimized only after all
    // frames are read, and the output name has to come last.
    args << QStringLiteral("-layers") << QStringLiteral("Optimize") << out;
    QProcess convert;
    convert.start(QStringLiteral("convert"), args);
    // A convert that is not installed ends up here as well: the process never starts and
    // waitForFinished() returns false. So does one that takes longer than two minutes.
    if (!convert.waitForFinished(120000) || convert.exitStatus() != QProcess::NormalExit || convert.exitCode() != 0) {
        std::fprintf(stderr, "zyntra-artwork: error: convert failed for %s: %s\n", qPrintable(name),
                     convert.readAllStandardError().constData());
        return false;
    }
    recordFile(name);
    return true;
}

void writeAll()
{
    // All names are relative to the output directory, as the resource list written later needs
    // them. Pictures and strips are named without an extension, the GIFs and the icon with theirs.
    const QString c = QStringLiteral("images/common/");
    const QString h = QStringLiteral("images/header/");
    const QString k = QStringLiteral("images/content/");

    writePicture(c + QStringLiteral("ai-logo"), QSize(80, 80), [](QPainter &p, const QSizeF &s) {
        glow(p, QPointF(40, 40), 40, withAlpha(kAccentLight, 60));
        logoMark(p, QRectF(QPointF(10, 10), s - QSizeF(20, 20)));
    });
    writePicture(c + QStringLiteral("ai-logo_x"), QSize(22, 22),
                 [](QPainter &p, const QSizeF &s) { logoMark(p, QRectF(QPointF(1, 1), s - QSizeF(2, 2))); });
    writePicture(c + QStringLiteral("ai-logo_w"), QSize(22, 22),
                 [](QPainter &p, const QSizeF &s) { logoMark(p, QRectF(QPointF(1, 1), s - QSizeF(2, 2)), true); });
    writePicture(c + QStringLiteral("pc"), QSize(16, 16), [](QPainter &p, const QSizeF &) {
        p.setPen(QPen(QColor(Qt::white), 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 9), 1.5, 1.5);
        p.drawLine(QPointF(5, 14), QPointF(11, 14));
        p.drawLine(QPointF(8, 11.5), QPointF(8, 14));
    });
    // The same drawing as "pc" in grey; a change to one shape belongs in both.
    writePicture(c + QStringLiteral("pc_dark"), QSize(16, 16), [](QPainter &p, const QSizeF &) {
        p.setPen(QPen(kGrey, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 9), 1.5, 1.5);
        p.drawLine(QPointF(5, 14), QPointF(11, 14));
        p.drawLine(QPointF(8, 11.5), QPointF(8, 14));
    });
    {
        // Drawn at 256 and scaled down smoothly to 64, the one size stored in the icon file.
        const QImage icon = render(QSize(256, 256), 1, [](QPainter &p, const QSizeF &s) {
            logoMark(p, QRectF(QPointF(8, 8), s - QSizeF(16, 16)));
        });
        const QString path = outputDir() + QStringLiteral("/") + c + QStringLiteral("app.ico");
        QImageWriter writer(path, "ico");
        // Without a usable ico writer or a writable path the program stops here through qFatal(),
        // which does not return, so writeQrc() never lists a missing icon.
        if (!writer.write(icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)))
            qFatal("cannot write %s", qPrintable(path));
        // The file is written here directly and not by one of the picture helpers, so it has to be
        // put on the list by hand.
        recordFile(c + QStringLiteral("app.ico"));
    }

    const struct {
        const char *name;
        Glyph glyph;
    } header[] = {{"sys_close_btn", Glyph::Close}, {"sys_min_btn", Glyph::Min}, {"sys_menu_btn", Glyph::Menu}};
    // Three buttons in two variants give six strips: "_1" has white ink for dark pages, "_2" grey
    // ink for light ones.
    for (const auto &b : header)
        for (int variant = 1; variant <= 2; ++variant)
            writeStrip(h + QLatin1String(b.name) + QStringLiteral("_%1").arg(variant), QSize(26, 26), 3,
                       [&](QPainter &p, const QSizeF &s, int st) { headerButton(p, s, st, b.glyph, variant == 1); });

    // Pages.
    writePicture(k + QStringLiteral("homepage/bg"), QSize(kPageW, kPageH), [](QPainter &p, const QSizeF &s) {
        darkBackground(p, s);
        // Painted over the background, around (680.8, 266.6). With a unit of 100 the wide orbit
        // ends at 815.8, inside the page's 920.
        hero(p, QPointF(s.width() * 0.74, s.height() * 0.44), 100);
    });
    // These pages share one drawing, but each gets its own file under its own folder.
    for (const char *page :
         {"platpage", "checkpage", "benchpage", "resultpage", "infopage", "downloadpage", "hwerrpage"})
        writePicture(k + QLatin1String(page) + QStringLiteral("/bg"), QSize(kPageW, kPageH), lightBackground);

    writePicture(k + QStringLiteral("homepage/arrow"), QSize(12, 12), [](QPainter &p, const QSizeF &) {
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(2.5, 4.5), QPointF(6, 8), QPointF(9.5, 4.5)}));
    });
    writePicture(k + QStringLiteral("homepage/clock"), QSize(16, 16), [](QPainter &p, const QSizeF &) {
        p.setPen(QPen(withAlpha(Qt::white, 200), 1.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(8, 8), 6.2, 6.2);
        p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
        p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
    });
    writeStrip(k + QStringLiteral("homepage/button-start"), QSize(200, 52), 3,
               [](QPainter &p, const QSizeF &s, int st) {
                   const QRectF r = QRectF(QPointF(0, 0), s).adjusted(1, 1, -1, -1);
                   // The fill is white already and cannot be lightened, so state 1 keeps it and
                   // adds a cyan wash with a border. Only state 2 goes through stateShade().
                   roundRect(p, r, r.height() / 2, stateShade(QColor(Qt::white), st == 2 ? 2 : 0));
                   if (st == 1)
                       roundRect(p, r, r.height() / 2, withAlpha(kCyan, 40), QPen(kCyan, 1.5));
               });
    writeStrip(k + QStringLiteral("homepage/model-select"), QSize(280, 44), 3,
               [](QPainter &p, const QSizeF &s, int st) {
                   const QRectF r = QRectF(QPointF(0, 0), s).adjusted(1, 1, -1, -1);
                   roundRect(p, r, 8,
                             withAlpha(Qt::white, st == 0   ? 28
                                                  : st == 1 ? 44
                                                            : 60),
                             QPen(withAlpha(Qt::white, 90), 1));
               });

    // The four device pictures have the same size, so a device can switch between its normal and
    // its "off" picture without moving the layout.
    writePicture(k + QStringLiteral("platpage/gpu"), QSize(104, 130),
                 [](QPainter &p, const QSizeF &s) { gpuCard(p, s, false); });
    writePicture(k + QStringLiteral("platpage/cpu"), QSize(104, 130),
                 [](QPainter &p, const QSizeF &s) { cpuChip(p, s, false); });
    writePicture(k + QStringLiteral("platpage/gpu_off"), QSize(104, 130),
                 [](QPainter &p, const QSizeF &s) { gpuCard(p, s, true); });
    writePicture(k + QStringLiteral("platpage/cpu_off"), QSize(104, 130),
                 [](QPainter &p, const QSizeF &s) { cpuChip(p, s, true); });
    // Despite the name "err" this is a question mark, grey at first and in two accent shades for
    // states 1 and 2.
    writeStrip(k + QStringLiteral("platpage/err"), QSize(14, 14), 3, [](QPainter &p, const QSizeF &s, int st) {
        circleIcon(p, s, st == 0 ? kGrey : st == 1 ? kAccent : kAccentDeep, QLatin1Char('?'));
    });
    writePicture(k + QStringLiteral("platpage/checkbox-on"), QSize(18, 18), [](QPainter &p, const QSizeF &s) {
        roundRect(p, QRectF(QPointF(1, 1), s - QSizeF(2, 2)), 4, kAccent);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(4.5, 9), QPointF(7.5, 12), QPointF(13.5, 6)}));
    });
    writePicture(k + QStringLiteral("platpage/checkbox-off"), QSize(18, 18), [](QPainter &p, const QSizeF &s) {
        // Inset by 1.5, since half of the 1.3 wide outline falls outside the rectangle: its outer
        // edge lies at 0.85, close to the filled box of the checked picture, so the box hardly
        // changes size when it is toggled.
        roundRect(p, QRectF(QPointF(1.5, 1.5), s - QSizeF(3, 3)), 4, Qt::white, QPen(QColor(0xb4, 0xbd, 0xd8), 1.3));
    });
    writePicture(k + QStringLiteral("platpage/checkbox-disabled"), QSize(18, 18), [](QPainter &p, const QSizeF &s) {
        roundRect(p, QRectF(QPointF(1.5, 1.5), s - QSizeF(3, 3)), 4, QColor(0xee, 0xef, 0xf3),
                  QPen(QColor(0xd5, 0xd8, 0xe2), 1.3));
    });
    // The button functions take the frame number as their state, so they fit the strip's drawing
    // function as they are.
    writeStrip(k + QStringLiteral("platpage/button-primary"), QSize(160, 44), 3, primaryButton);
    writeStrip(k + QStringLiteral("platpage/button-secondary"), QSize(160, 44), 3, secondaryButton);
    writePicture(k + QStringLiteral("platpage/button-disabled"), QSize(160, 44), disabledButton);
    writePicture(k + QStringLiteral("platpage/card"), QSize(300, 260), [](QPainter &p, const QSizeF &s) {
        roundRect(p, QRectF(QPointF(1, 1), s - QSizeF(2, 2)), 14, Qt::white, QPen(withAlpha(kAccent, 40), 1));
    });

    writeCheckingStrip();
    // The first frame of the memory check with a warning sign above the module's right end. It has
    // the size of an animation frame and the same layout, so a change in checkingFrame() shows
    // here too.
    writePicture(k + QStringLiteral("checkpage/memory"), QSize(426, 240), [](QPainter &p, const QSizeF &s) {
        checkingFrame(p, s, 0);
        p.save();
        p.translate(s.width() / 2 + 100, 30);
        circleIcon(p, QSizeF(44, 44), kOrange, QLatin1Char('!'));
        p.restore();
    });

    writePicture(k + QStringLiteral("benchpage/frame"), QSize(340, 240), [](QPainter &p, const QSizeF &s) {
        roundRect(p, QRectF(QPointF(1, 1), s - QSizeF(2, 2)), 18, Qt::white, QPen(withAlpha(kAccent, 45), 1.2));
    });
    // The results are not looked at here: a failed animation is missing from the written files,
    // and main() ends with an error for that.
    writeBenchGif(k + QStringLiteral("benchpage/nos.gif"), true);
    writeBenchGif(k + QStringLiteral("benchpage/nqw.gif"), false);

    writePicture(k + QStringLiteral("resultpage/qianwen"), QSize(40, 40),
                 [](QPainter &p, const QSizeF &s) { modelIcon(p, s, false); });
    writePicture(k + QStringLiteral("resultpage/orionstar"), QSize(40, 40),
                 [](QPainter &p, const QSizeF &s) { modelIcon(p, s, true); });
    writePicture(k + QStringLiteral("resultpage/notrun"), QSize(16, 16),
                 [](QPainter &p, const QSizeF &s) { circleIcon(p, s, kGrey, QLatin1Char('-')); });
    writePicture(k + QStringLiteral("resultpage/warning"), QSize(16, 16),
                 [](QPainter &p, const QSizeF &s) { circleIcon(p, s, kOrange, QLatin1Char('!')); });
    // Same colour as the warning above; the two differ by shape, a disc with a cross against a
    // triangle.
    writePicture(k + QStringLiteral("resultpage/error"), QSize(16, 16),
                 [](QPainter &p, const QSizeF &s) { circleIcon(p, s, kOrange, QLatin1Char('x')); });
    writePicture(k + QStringLiteral("resultpage/card"), QSize(362, 133), [](QPainter &p, const QSizeF &s) {
        roundRect(p, QRectF(QPointF(1, 1), s - QSizeF(2, 2)), 14, Qt::white, QPen(withAlpha(kAccent, 40), 1));
    });
    // Just the glow; the picture carries no figure of its own.
    writePicture(k + QStringLiteral("resultpage/score-badge"), QSize(220, 120), [](QPainter &p, const QSizeF &s) {
        glow(p, QPointF(s.width() / 2, s.height() / 2), 110, withAlpha(kAccentLight, 50));
    });

    writePicture(k + QStringLiteral("downloadpage/download"), QSize(160, 120),
                 [](QPainter &p, const QSizeF &s) { bigBadge(p, s, kAccent, QLatin1Char('d')); });
    writePicture(k + QStringLiteral("downloadpage/failed"), QSize(160, 120),
                 [](QPainter &p, const QSizeF &s) { bigBadge(p, s, kOrange, QLatin1Char('x')); });
    writePicture(k + QStringLiteral("downloadpage/finished"), QSize(160, 120),
                 [](QPainter &p, const QSizeF &s) { bigBadge(p, s, kGreen, QLatin1Char('v')); });
    // The lambda copies the colour under its own name, because C++17 does not let a lambda capture
    // a structured binding directly.
    for (const auto &[name, colour] : {std::pair{"xunlei", QColor(0x2f, 0x8c, 0xff)},
                                       std::pair{"baidu", QColor(0x30, 0x6c, 0xf0)}, std::pair{"browser", kCyan}})
        writePicture(k + QStringLiteral("downloadpage/") + QLatin1String(name), QSize(48, 48),
                     [colour = colour](QPainter &p, const QSizeF &s) {
                         const QRectF r = QRectF(QPointF(0, 0), s).adjusted(2, 2, -2, -2);
                         roundRect(p, r, 12, diagonal(r, colour.lighter(120), colour.darker(110)));
                         p.save();
                         // Centres the 24 pixel arrow in the 48 pixel tile. Its disc is
                         // translucent white and lets the tile's gradient through.
                         p.translate(12, 12);
                         circleIcon(p, QSizeF(24, 24), withAlpha(Qt::white, 60), QLatin1Char('d'));
                         p.restore();
                     });
    writePicture(k + QStringLiteral("downloadpage/wj"), QSize(20, 20), [](QPainter &p, const QSizeF &) {
        QPainterPath folder;
        folder.moveTo(2, 5);
        folder.lineTo(8, 5);
        folder.lineTo(10, 7);
        folder.lineTo(18, 7);
        folder.lineTo(18, 16);
        folder.lineTo(2, 16);
        folder.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawPath(folder);
    });
    writePicture(k + QStringLiteral("downloadpage/xl"), QSize(20, 20),
                 [](QPainter &p, const QSizeF &s) { circleIcon(p, s, kAccent, QLatin1Char('d')); });

    writePicture(k + QStringLiteral("hwerrpage/hwerr"), QSize(220, 160), [](QPainter &p, const QSizeF &s) {
        glow(p, QPointF(s.width() / 2, s.height() / 2), 100, withAlpha(kAccentLight, 55));
        // Screen, neck and foot are placed by fixed numbers around x = 110, the middle of the 220
        // wide picture. The warning sign is painted last, over the screen's lower right corner.
        const QRectF screen(40, 22, 140, 92);
        roundRect(p, screen, 10, diagonal(screen, kAccentLight, kAccentDeep));
        roundRect(p, screen.adjusted(8, 8, -8, -8), 5, withAlpha(Qt::white, 40));
        roundRect(p, QRectF(96, 114, 28, 16), 2, kAccentDeep);
        roundRect(p, QRectF(76, 128, 68, 8), 4, kAccentDeep);
        p.save();
        p.translate(138, 70);
        circleIcon(p, QSizeF(52, 52), kOrange, QLatin1Char('!'));
        p.restore();
    });

    // Dialog pictures.
    writeStrip(k + QStringLiteral("exitconfirmdialog/button-confirm"), QSize(130, 40), 3, secondaryButton);
    // Here cancelling gets the filled primary look and confirming the outlined one, the reverse of
    // what the names suggest.
    writeStrip(k + QStringLiteral("exitconfirmdialog/button-cancel"), QSize(130, 40), 3, primaryButton);
    writePicture(k + QStringLiteral("exitconfirmdialog/warning"), QSize(56, 56),
                 [](QPainter &p, const QSizeF &s) { bigBadge(p, s, kOrange, QLatin1Char('!')); });

    writeStrip(k + QStringLiteral("updatedialog/updateing_animation"), QSize(421, 421), 7,
               [](QPainter &p, const QSizeF &s, int f) {
                   const QPointF mid(s.width() / 2, s.height() / 2);
                   glow(p, mid, 200, withAlpha(kAccentLight, 60));
                   p.setPen(QPen(withAlpha(kAccent, 40), 16, Qt::SolidLine, Qt::RoundCap));
                   p.drawEllipse(mid, 140, 140);
                   // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock.
                   // Frame 0 starts at the top and each frame moves on clockwise by 360 / 7
                   // degrees: frame 1 starts at 38.57 degrees, which is 617. The negative span
                   // draws a quarter circle clockwise, and after seven frames the arc is back at
                   // the top.
                   p.setPen(QPen(kAccent, 16, Qt::SolidLine, Qt::RoundCap));
                   p.drawArc(QRectF(mid.x() - 140, mid.y() - 140, 280, 280), int((90 - f * (360.0 / 7)) * 16),
                             -90 * 16);
                   p.save();
                   p.translate(mid - QPointF(60, 60));
                   logoMark(p, QRectF(0, 0, 120, 120));
                   p.restore();
               });
    const struct {
        const char *name;
        QColor colour;
        char kind;
    } update[] = {{"noupdate", kGreen, 'v'},
                  {"newver", kAccent, 'u'},
                  {"update_downloading", kAccent, 'd'},
                  {"update_finish", kGreen, 'v'},
                  {"err", kOrange, 'x'}};
    // One badge for each row of the table; another picture of this kind needs just another row.
    for (const auto &u : update)
        writePicture(k + QStringLiteral("updatedialog/") + QLatin1String(u.name), QSize(120, 120),
                     [&](QPainter &p, const QSizeF &s) { bigBadge(p, s, u.colour, QLatin1Char(u.kind)); });
}

// Has to run after writeAll(), as it lists what has been recorded by then. rcc resolves the names
// from the directory of the .qrc file, so the relative names fit, and the prefix "/" makes them
// available as ":/images/...". A failed open or a short write returns false.
bool writeQrc()
{
    QFile qrc(outputDir() + QStringLiteral("/artwork.qrc"));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text = "<RCC>\n  <qresource prefix=\"/\">\n";
    for (const QString &f : writtenFiles())
        text += "    <file>" + f.toUtf8() + "</file>\n";
    text += "  </qresource>\n</RCC>\n";
    return qrc.write(text) == text.size();
}

} // namespace

// The application icon for a desktop's icon theme: hicolor PNGs at the theme's sizes
// and a scalable SVG, all from the same drawing as the window's own logo.
int writeThemeIcons(const QString &dir, const QString &name)
{
    const auto draw = [](QPainter &p, const QSizeF &s) {
        // A margin of 1/32 of the side at every size: 8 at 256 pixels, as in app.ico, and half a
        // pixel at 16.
        const qreal m = s.width() / 32;
        logoMark(p, QRectF(QPointF(m, m), s - QSizeF(2 * m, 2 * m)));
    };
    for (int px : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // Both "%2" are replaced by the one number, so 48 gives "hicolor/48x48/apps".
        const QString sub = QStringLiteral("%1/hicolor/%2x%2/apps").arg(dir).arg(px);
        QDir().mkpath(sub);
        const QString path = sub + QLatin1Char('/') + name + QStringLiteral(".png");
        // The first size that cannot be written ends the run with 1; the icons written before it
        // stay.
        if (!render(QSize(px, px), 1, draw).save(path, "PNG")) {
            std::fprintf(stderr, "zyntra-artwork: error: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QString sub = dir + QStringLiteral("/hicolor/scalable/apps");
    QDir().mkpath(sub);
    QSvgGenerator svg;
    svg.setFileName(sub + QLatin1Char('/') + name + QStringLiteral(".svg"));
    svg.setSize(QSize(256, 256));
    // Same extent as the size, so one unit of the drawing is one pixel of the nominal 256.
    svg.setViewBox(QRect(0, 0, 256, 256));
    svg.setTitle(QStringLiteral("ZYNTRA LLM Benchmark"));
    QPainter p;
    if (!p.begin(&svg)) {
        std::fprintf(stderr, "zyntra-artwork: error: cannot write the SVG icon\n");
        return 1;
    }
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, QSizeF(256, 256));
    // The generator completes the file when painting ends, so this has to come before the function
    // reports success.
    p.end();
    return 0;
}

int main(int argc, char **argv)
{
    // Must be set before QGuiApplication is constructed, which picks its platform there. The
    // offscreen platform lets the program run on a machine without a display, and it replaces any
    // value from the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The icon mode returns at once and touches neither the output directory setting nor
    // artwork.qrc.
    if (argc == 4 && QByteArray(argv[1]) == "--icons")
        return writeThemeIcons(QDir(QString::fromLocal8Bit(argv[2])).absolutePath(), QString::fromLocal8Bit(argv[3]));
    if (argc != 2) {
        std::fprintf(stderr, "usage: zyntra-artwork OUTDIR\n       zyntra-artwork --icons DIR NAME\n");
        // 2 stands for wrong usage, 1 for a file that could not be produced.
        return 2;
    }
    // The drawing functions build their paths from this directory, so it is set and created before
    // writeAll().
    setOutputDir(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    QDir().mkpath(outputDir());
    writeAll();
    // writeBenchGif() has already printed the reason for a missing animation. Leaving here keeps
    // artwork.qrc from being written with an incomplete list.
    if (!writtenFiles().contains(QStringLiteral("images/content/benchpage/nos.gif")) ||
        !writtenFiles().contains(QStringLiteral("images/content/benchpage/nqw.gif")))
        return 1;
    if (!writeQrc()) {
        std::fprintf(stderr, "zyntra-artwork: error: cannot write artwork.qrc\n");
        return 1;
    }
    return 0;
}
