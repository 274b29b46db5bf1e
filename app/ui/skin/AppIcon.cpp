#include "AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// Drawn on a 256 x 256 grid: a dark blue tile, two pale frames behind a film
// frame (a picture sequence), a play sign on the film. Below 32 pixels the
// film's sprocket holes and the frames behind are left out and the film and
// its play sign fill the tile: at 16 pixels they would only blur.
QImage DrawAppIcon(int Size)
{
    QImage image(Size, Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(Size / 256.0, Size / 256.0);

    // The tile.
    QLinearGradient tile(0, 0, 0, 256);
    tile.setColorAt(0.0, QColor(36, 92, 168));
    tile.setColorAt(1.0, QColor(16, 49, 104));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(12, 12, 232, 232), 44, 44);

    const bool small = Size < 32;
    if (!small) {
        // Frames behind: the sequence the film is made of.
        p.setBrush(QColor(255, 255, 255, 70));
        p.drawRoundedRect(QRectF(68, 40, 148, 112), 12, 12);
        p.setBrush(QColor(255, 255, 255, 120));
        p.drawRoundedRect(QRectF(54, 58, 148, 112), 12, 12);
    }

    // The film frame.
    const QRectF film = small ? QRectF(40, 56, 176, 144) : QRectF(40, 78, 148, 120);
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(film, 12, 12);
    if (!small) {
        p.setBrush(QColor(16, 49, 104));
        for (int i = 0; i < 6; ++i) {
            const double x = film.left() + 14 + i * 22.5;
            p.drawRoundedRect(QRectF(x, film.top() + 8, 12, 10), 2.5, 2.5);
            p.drawRoundedRect(QRectF(x, film.bottom() - 18, 12, 10), 2.5, 2.5);
        }
    }

    // The play sign.
    QPainterPath play;
    const QPointF c = film.center();
    const double k = small ? 1.6 : 1.0;
    play.moveTo(c.x() - 22 * k, c.y() - 28 * k);
    play.lineTo(c.x() + 30 * k, c.y());
    play.lineTo(c.x() - 22 * k, c.y() + 28 * k);
    play.closeSubpath();
    p.setBrush(QColor(255, 140, 26));
    p.drawPath(play);
    p.end();
    return image;
}

QByteArray AppIconSvg()
{
    // The large drawing of DrawAppIcon on its 256 x 256 grid.
    QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
        "  <defs>\n"
        "    <linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"256\" gradientUnits=\"userSpaceOnUse\">\n"
        "      <stop offset=\"0\" stop-color=\"#245ca8\"/>\n"
        "      <stop offset=\"1\" stop-color=\"#103168\"/>\n"
        "    </linearGradient>\n"
        "  </defs>\n"
        "  <rect x=\"12\" y=\"12\" width=\"232\" height=\"232\" rx=\"44\" fill=\"url(#tile)\"/>\n"
        "  <rect x=\"68\" y=\"40\" width=\"148\" height=\"112\" rx=\"12\" fill=\"#ffffff\" fill-opacity=\"0.275\"/>\n"
        "  <rect x=\"54\" y=\"58\" width=\"148\" height=\"112\" rx=\"12\" fill=\"#ffffff\" fill-opacity=\"0.47\"/>\n"
        "  <rect x=\"40\" y=\"78\" width=\"148\" height=\"120\" rx=\"12\" fill=\"#fafafa\"/>\n"
        "  <g fill=\"#103168\">\n";
    const QRectF film(40, 78, 148, 120);
    for (int i = 0; i < 6; ++i) {
        const double x = film.left() + 14 + i * 22.5;
        for (double y : {film.top() + 8, film.bottom() - 18})
            svg += QStringLiteral("    <rect x=\"%1\" y=\"%2\" width=\"12\" height=\"10\" rx=\"2.5\"/>\n")
                       .arg(x)
                       .arg(y)
                       .toUtf8();
    }
    const QPointF c = film.center();
    svg += "  </g>\n";
    svg += QStringLiteral("  <path d=\"M %1 %2 L %3 %4 L %5 %6 Z\" fill=\"#ff8c1a\"/>\n")
               .arg(c.x() - 22)
               .arg(c.y() - 28)
               .arg(c.x() + 30)
               .arg(c.y())
               .arg(c.x() - 22)
               .arg(c.y() + 28)
               .toUtf8();
    svg += "</svg>\n";
    return svg;
}
