// The completion picture, 600 x 466: a dimmed mosaic of hexagonal tiles with one bright tile
// bearing a check mark. The window shows its upper 426 pixels; the open-now button sits at y 273.

#include "painting.h"

#include <QPainter>
#include <QRadialGradient>
#include <QtMath>

namespace {

// Paints the picture in four layers whose order matters: mosaic, dimming, bright tile, caption.
// The dimming darkens whatever is already there, so the tile and the text must follow it to stay
// bright. Mosaic, vignette and tile all take their position from kBrightTile, whereas the caption
// has fixed coordinates and would not move along.
constexpr int kWidth = 600;
constexpr int kHeight = 466;
constexpr double kTileRadius = 36.0;
const QPointF kBrightTile(300.0, 150.0);

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// A stable pseudo-random shade per tile, so the mosaic looks the same on every run.
double tileShade(int row, int column)
{
    // The conversion to unsigned keeps the remainder non-negative for negative rows and columns,
    // so the result lies in 0 to 0.999. The products are computed as int, which holds for rows up
    // to 29; the mosaic stops at 11.
    const unsigned hash =
        static_cast<unsigned>(row * 73856093) ^ static_cast<unsigned>(column * 19349663);
    return static_cast<double>(hash % 1000) / 1000.0;
}

void paintMosaic(QPainter &painter)
{
    // Spacing of hexagons standing on a point: about 62.35 pixels across and 54 down, with odd
    // rows shifted by half a column.
    const double columnStep = qSqrt(3.0) * kTileRadius;
    const double rowStep = 1.5 * kTileRadius;
    painter.setPen(Qt::NoPen);
    // Row 2, column 0 falls exactly on kBrightTile. Rows start at y -120 and run past the lower
    // edge, so no border shows.
    for (int row = -3; row < kHeight / rowStep + 3; ++row) {
        const double y = kBrightTile.y() + (row - 2) * rowStep;
        const double offset = (row % 2 == 0) ? 0.0 : columnStep / 2.0;
        for (int column = -6; column <= 6; ++column) {
            const QPointF centre(kBrightTile.x() + offset + column * columnStep, y);
            const double shade = tileShade(row, column);
            QColor tile = QColor(0x3C, 0x42, 0x45).lighter(100 + static_cast<int>(shade * 22));
            const double distance = QLineF(centre, kBrightTile).length();
            // The limit is 79.2 pixels: the six neighbours at 62.35 get lighter, the next ring
            // from 108 on does not.
            if (distance < kTileRadius * 2.2)
                tile = tile.lighter(112);
            painter.setBrush(tile);
            painter.drawPath(hexagon(centre, kTileRadius - 2.5));
        }
    }
}

void paintDimming(QPainter &painter)
{
    painter.fillRect(0, 0, kWidth, kHeight, withAlpha(Qt::black, 0.45));
    // At the centre only the flat 45 percent black applies; the lower corners are about 436 pixels
    // away, beyond the radius, and get the full 0.55 on top.
    QRadialGradient vignette(kBrightTile, 420);
    vignette.setColorAt(0.0, withAlpha(Qt::black, 0.0));
    vignette.setColorAt(1.0, withAlpha(Qt::black, 0.55));
    painter.fillRect(0, 0, kWidth, kHeight, vignette);
}

void paintBrightTile(QPainter &painter)
{
    QRadialGradient glow(kBrightTile, kTileRadius * 3.0);
    glow.setColorAt(0.0, withAlpha(palette::kSuccess, 0.45));
    glow.setColorAt(1.0, withAlpha(palette::kSuccess, 0.0));
    // The square reaches 120 pixels each way, more than the glow's radius of 108, so the glow is
    // not cut off.
    painter.fillRect(QRectF(kBrightTile.x() - 120, kBrightTile.y() - 120, 240, 240), glow);

    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::kSuccess);
    painter.drawPath(hexagon(kBrightTile, kTileRadius - 2.5));

    QPainterPath tick;
    tick.moveTo(kBrightTile + QPointF(-14, 1));
    tick.lineTo(kBrightTile + QPointF(-4, 11));
    tick.lineTo(kBrightTile + QPointF(15, -10));
    painter.setPen(QPen(QColor(0x1C, 0x20, 0x22), 6.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
}

void paintCaption(QPainter &painter)
{
    painter.setPen(Qt::white);
    painter.setFont(uiFont(20, QFont::Bold));
    painter.drawText(QRectF(0, 204, kWidth, 30), Qt::AlignCenter, QStringLiteral("安装完成"));
    painter.setPen(QColor(0xB0, 0xB6, 0xB9));
    painter.setFont(uiFont(13));
    painter.drawText(QRectF(0, 234, kWidth, 22), Qt::AlignCenter,
                     QStringLiteral("Zelvany 已准备就绪"));
}

} // namespace

QImage drawCompletion(int scale)
{
    QImage image = transparentCanvas(kWidth, kHeight, scale);
    // Makes the canvas opaque; this colour shows through the gaps between the tiles.
    image.fill(QColor(0x26, 0x2A, 0x2C));
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    paintMosaic(painter);
    paintDimming(painter);
    paintBrightTile(painter);
    paintCaption(painter);
    return image;
}
