#include "AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// Drawn on a 256 x 256 grid: a dark blue tile, two pale frames behind a film
// frame (a picture sequence), a play sign on the film. Below 32 pixels the
// film's sprocket holes are left out, they would only blur.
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

    // Frames behind: the sequence the film is made of.
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawRoundedRect(QRectF(68, 40, 148, 112), 12, 12);
    p.setBrush(QColor(255, 255, 255, 120));
    p.drawRoundedRect(QRectF(54, 58, 148, 112), 12, 12);

    // The film frame.
    const QRectF film(40, 78, 148, 120);
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(film, 12, 12);
    if (Size >= 32) {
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
    play.moveTo(c.x() - 22, c.y() - 28);
    play.lineTo(c.x() + 30, c.y());
    play.lineTo(c.x() - 22, c.y() + 28);
    play.closeSubpath();
    p.setBrush(QColor(255, 140, 26));
    p.drawPath(play);
    p.end();
    return image;
}
