// The small pictures: chevrons of the custom-install toggle, the close cross, the ticked box.

#include "painting.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

// Draws the small line icons, each on its own canvas with coordinates that do not depend on the
// scale, which goes only to transparentCanvas. Pictures that replace one another share their
// extent, so a widget that swaps them does not seem to jump: both chevrons span 5.5 to 14.5 across
// and 8 to 12.5 down.
QImage drawChevron(bool pointingUp, int scale)
{
    QImage image = transparentCanvas(20, 20, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette::kChevronGrey, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath chevron;
    if (pointingUp) {
        chevron.moveTo(5.5, 12.5);
        chevron.lineTo(10.0, 8.0);
        chevron.lineTo(14.5, 12.5);
    } else {
        chevron.moveTo(5.5, 8.0);
        chevron.lineTo(10.0, 12.5);
        chevron.lineTo(14.5, 8.0);
    }
    painter.drawPath(chevron);
    return image;
}

QImage drawCloseCross(const QColor &colour, int scale)
{
    QImage image = transparentCanvas(22, 22, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
    // The two strokes cross at (11, 11), the middle of the 22-pixel canvas.
    painter.drawLine(QPointF(6.0, 6.0), QPointF(16.0, 16.0));
    painter.drawLine(QPointF(16.0, 6.0), QPointF(6.0, 16.0));
    return image;
}

QImage drawUncheckedBox(int scale)
{
    QImage image = transparentCanvas(16, 16, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette::kGreyText, 1.0));
    painter.setBrush(Qt::NoBrush);
    // The 1-pixel pen is centred on the edge, so the outline covers 1 to 15, the same area as the
    // filled box in drawCheckedBox.
    painter.drawRoundedRect(QRectF(1.5, 1.5, 13.0, 13.0), 3.0, 3.0);
    return image;
}

QImage drawCheckedBox(int scale)
{
    QImage image = transparentCanvas(16, 16, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::kSuccess);
    painter.drawRoundedRect(QRectF(1.0, 1.0, 14.0, 14.0), 3.0, 3.0);
    painter.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this the open tick would also be filled with the green of the box.
    painter.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(4.3, 8.2);
    tick.lineTo(6.9, 10.8);
    tick.lineTo(11.8, 5.3);
    painter.drawPath(tick);
    return image;
}
