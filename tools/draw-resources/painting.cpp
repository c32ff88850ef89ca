/*
 * Supplies the blank canvas, the hexagon outline and the font that pictures are drawn with; no
 * state is kept between calls.
 */
#include "painting.h"

#include <QtMath>

QImage transparentCanvas(int width, int height, int scale)
{
    QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
    // A painter on the image then draws in the picture's own coordinates, whatever the scale.
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised pixels, so undrawn areas would show garbage without this.
    image.fill(Qt::transparent);
    return image;
}

QPainterPath hexagon(QPointF centre, double radius)
{
    QPainterPath path;
    for (int corner = 0; corner < 6; ++corner) {
        // Since y grows downwards, -90 degrees puts corner 0 at the top: radius 21 around (32, 32)
        // starts at (32, 11).
        const double angle = qDegreesToRadians(60.0 * corner - 90.0);
        const QPointF point(centre.x() + radius * qCos(angle), centre.y() + radius * qSin(angle));
        if (corner == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

QFont uiFont(int pixelSize, int weight)
{
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}
