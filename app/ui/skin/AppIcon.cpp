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
