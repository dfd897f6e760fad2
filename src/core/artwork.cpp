/*
 * Draws every picture in code with QPainter rather than loading files: seven-segment digits and a
 * colon on the clock's dark background, a gradient title strip, one bell path on a 24-unit grid
 * that serves the running and paused pictures, the icons and the program icon, and 18-pixel
 * rounded buttons that differ only in fill colour and the white glyph a lambda draws. Each call
 * paints a fresh pixmap or image.
 */
#include "core/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vododa::artwork {

namespace {

constexpr int digitW = 16;
constexpr int digitH = 28;

QPixmap blank(int w, int h, const QColor &fill)
{
    QPixmap p(w, h);
    p.fill(fill);
    return p;
}

const QColor clockBack(20, 30, 45);
const QColor segOn(90, 230, 120);
const QColor segOff(35, 55, 60);

// The bell on a 24 x 24 grid, scaled to a square of side `size`.
QImage bellImage(int size, const QColor &body, bool paused)
{
    // A transparent fill keeps the area outside the bell see-through; the scale then maps the
    // 24-unit grid onto the square, e.g. size 48 gives a factor of 2, so the bell's top point (12,
    // 3) lands at (24, 6).
    QImage p(size, size, QImage::Format_ARGB32_Premultiplied);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.scale(size / 24.0, size / 24.0);
    QPainterPath bell;
    bell.moveTo(12, 3);
    bell.cubicTo(5, 3, 6, 12, 4, 17);
    bell.lineTo(20, 17);
    bell.cubicTo(18, 12, 19, 3, 12, 3);
    g.setPen(QPen(body.darker(160), 1.2));
    g.setBrush(body);
    g.drawPath(bell);
    g.drawEllipse(QPointF(12, 19.5), 2.2, 2.2);
    // The paused bell gets two red bars (x 14–17 and 19–22, y 12–22) drawn over its right side.
    if (paused) {
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(200, 30, 30));
        g.drawRect(14, 12, 3, 10);
        g.drawRect(19, 12, 3, 10);
    }
    return p;
}

const QColor bellGold(240, 190, 40);
const QColor bellGrey(160, 160, 160);

QPixmap bellPicture(const QColor &body, bool paused)
{
    // Drawn at the grid's own size, so the picture is 24 x 24 with no scaling.
    return QPixmap::fromImage(bellImage(24, body, paused));
}

QPixmap roundButton(const QColor &fill, void (*glyph)(QPainter &))
{
    QPixmap p(18, 18);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(fill.darker(150), 1));
    g.setBrush(fill);
    // The rectangle is inset by half a pixel so the 1-pixel border falls on whole pixels and is
    // not blurred across two.
    g.drawRoundedRect(QRectF(0.5, 0.5, 17, 17), 4, 4);
    g.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    glyph(g);
    return p;
}

} // namespace

QPixmap digit(int value)
{
    // Segments a..g: top, upper right, lower right, bottom, lower left, upper left, middle.
    static const int masks[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    QPixmap p = blank(digitW, digitH, clockBack);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // A value outside 0..9 gets mask 0, which draws every segment in the off colour: a blank digit
    // rather than a read past the table.
    const int m = (value >= 0 && value <= 9) ? masks[value] : 0;
    // Listed in bit order: bit 0 of a mask is segment a, bit 6 is g.
    const QRectF seg[7] = {
        {3, 2, 10, 2.6},    // a
        {12, 3.5, 2.6, 10}, // b
        {12, 14.5, 2.6, 10},// c
        {3, 23.4, 10, 2.6}, // d
        {1.4, 14.5, 2.6, 10},// e
        {1.4, 3.5, 2.6, 10},// f
        {3, 12.7, 10, 2.6}, // g
    };
    g.setPen(Qt::NoPen);
    for (int i = 0; i < 7; ++i) {
        // Unlit segments are still drawn, in the dim colour, so the outline of all seven shows
        // behind the lit ones.
        g.setBrush((m >> i) & 1 ? segOn : segOff);
        g.drawRoundedRect(seg[i], 1.2, 1.2);
    }
    return p;
}

QPixmap colon()
{
    QPixmap p = blank(8, digitH, clockBack);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(segOn);
    // The two dots sit at y 9 and y 19 of the 28-pixel band, level with the upper and lower halves
    // of a digit.
    g.drawEllipse(QPointF(4, 9), 1.8, 1.8);
    g.drawEllipse(QPointF(4, 19), 1.8, 1.8);
    return p;
}

QPixmap titleStrip(int width)
{
    QPixmap p(width, 30);
    QPainter g(&p);
    QLinearGradient grad(0, 0, 0, 30);
    grad.setColorAt(0, QColor(70, 110, 170));
    grad.setColorAt(1, QColor(40, 70, 125));
    g.fillRect(p.rect(), grad);
    g.setPen(QColor(150, 180, 220));
    // A lighter line along the bottom row separates the strip from what lies below.
    g.drawLine(0, 29, width, 29);
    return p;
}

QPixmap runningPicture() { return bellPicture(bellGold, false); }
QPixmap pausedPicture() { return bellPicture(bellGrey, true); }

// Drawn directly at the requested size instead of scaling the 24-pixel picture.
QImage programIcon(int size) { return bellImage(size, bellGold, false); }

QIcon runningIcon()
{
    QIcon icon;
    // Each size is scaled from the 24-pixel picture, so 16 shrinks it while 32 and 48 enlarge it.
    for (int size : {16, 24, 32, 48}) {
        icon.addPixmap(runningPicture().scaled(size, size, Qt::KeepAspectRatio,
                                               Qt::SmoothTransformation));
    }
    return icon;
}

QIcon pausedIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        icon.addPixmap(pausedPicture().scaled(size, size, Qt::KeepAspectRatio,
                                              Qt::SmoothTransformation));
    }
    return icon;
}

QPixmap minimiseButton()
{
    return roundButton(QColor(80, 130, 200), [](QPainter &g) { g.drawLine(5, 12, 13, 12); });
}

QPixmap closeButton()
{
    return roundButton(QColor(200, 70, 60), [](QPainter &g) {
        g.drawLine(5, 5, 13, 13);
        g.drawLine(13, 5, 5, 13);
    });
}

QPixmap modeButton()
{
    return roundButton(QColor(90, 150, 90), [](QPainter &g) {
        g.drawLine(5, 6, 13, 6);
        g.drawLine(5, 9, 13, 9);
        g.drawLine(5, 12, 13, 12);
    });
}

} // namespace vododa::artwork
