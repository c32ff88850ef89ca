// The two carousel banners, 600 x 326. The lower middle stays calm: the install button lies there.

#include "painting.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace {

// Paints two banners from shared parts, back to front: backdrop, then the picture, then the text.
// The coordinates stay in a 600 by 326 space, and the scale goes only to transparentCanvas. The
// helpers share one painter and leave their pen, brush and font behind, so each sets what it needs
// before drawing. A new helper must do the same, and must come after whatever it should cover.
constexpr int kWidth = 600;
constexpr int kHeight = 326;

// Takes the colour by value, so palette constants stay untouched. It replaces the alpha instead of
// multiplying it, and alpha must lie between 0 and 1.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// Fills the whole canvas, so it has to be painted first. glowCentre places both the glow and the
// brightest dots behind the banner's main picture.
void paintBackdrop(QPainter &painter, QPointF glowCentre)
{
    QLinearGradient base(0, 0, kWidth, kHeight);
    base.setColorAt(0.0, palette::kBackgroundDeep);
    base.setColorAt(1.0, palette::kBackground.lighter(108));
    painter.fillRect(0, 0, kWidth, kHeight, base);

    QRadialGradient glow(glowCentre, 260);
    glow.setColorAt(0.0, withAlpha(palette::kAccent, 0.22));
    glow.setColorAt(1.0, withAlpha(palette::kAccent, 0.0));
    painter.fillRect(0, 0, kWidth, kHeight, glow);

    painter.setPen(Qt::NoPen);
    for (int y = 14; y < kHeight; y += 18) {
        for (int x = 14; x < kWidth; x += 18) {
            // Dots fade with distance from the glow: 0.10 at its centre, 0.05 at 150 pixels and 0
            // from 300 pixels on. Without qMax the alpha would turn negative beyond that.
            const double distance = QLineF(glowCentre, QPointF(x, y)).length();
            const double alpha = qMax(0.0, 0.10 - distance / 3000.0);
            painter.setBrush(withAlpha(Qt::white, alpha));
            painter.drawEllipse(QPointF(x, y), 1.0, 1.0);
        }
    }

    // Fade into the window's own background towards the separator strip.
    QLinearGradient fade(0, kHeight - 90, 0, kHeight);
    // Both stops share one colour and differ only in alpha, so the fade adds no tint of its own.
    // It runs from y 236 to the lower edge, where it is opaque and hides glow and dots.
    fade.setColorAt(0.0, withAlpha(palette::kBackground, 0.0));
    fade.setColorAt(1.0, palette::kBackground);
    painter.fillRect(0, kHeight - 90, kWidth, 90, fade);
}

// at is the left end of the title's baseline, and everything else hangs on it. With at.y 132 and
// size 46 the accent bar starts at y 64, the subtitle's baseline is 170 and that of the details
// 200. Only the bar moves with titleSize; the lines below keep fixed distances.
void paintHeadline(QPainter &painter, QPointF at, const QString &title, int titleSize,
                   const QString &subtitle, const QString &details)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::kAccent);
    painter.drawRoundedRect(QRectF(at.x(), at.y() - titleSize - 22, 34, 4), 2, 2);

    painter.setPen(Qt::white);
    painter.setFont(uiFont(titleSize, QFont::Bold));
    painter.drawText(at, title);

    painter.setPen(QColor(0xD6, 0xDA, 0xDC));
    painter.setFont(uiFont(17));
    painter.drawText(at + QPointF(0, 38), subtitle);

    painter.setPen(QColor(0x9A, 0xA0, 0xA3));
    painter.setFont(uiFont(13));
    painter.drawText(at + QPointF(0, 68), details);
}

// The offsets are multiplied by scale before being added to centre, so the cloud grows around that
// point without moving.
void paintCloud(QPainter &painter, QPointF centre, double scale)
{
    QPainterPath cloud;
    cloud.addEllipse(centre + QPointF(-34, 4) * scale, 24 * scale, 20 * scale);
    cloud.addEllipse(centre + QPointF(-6, -14) * scale, 30 * scale, 28 * scale);
    cloud.addEllipse(centre + QPointF(28, 0) * scale, 24 * scale, 22 * scale);
    cloud.addRoundedRect(QRectF(centre + QPointF(-56, 0) * scale, QSizeF(108, 26) * scale),
                         13 * scale, 13 * scale);
    // The shapes overlap, and the default odd-even rule would leave holes there. simplified() then
    // merges them into one outline.
    cloud.setFillRule(Qt::WindingFill);
    // The gradient spans exactly the cloud's height: the middle ellipse reaches up to -14 - 28 =
    // -42, and the base ends at 26.
    QLinearGradient fill(centre + QPointF(0, -42) * scale, centre + QPointF(0, 26) * scale);
    fill.setColorAt(0.0, Qt::white);
    fill.setColorAt(1.0, QColor(0xD8, 0xF3, 0xF4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(cloud.simplified());
}

void paintMonitor(QPainter &painter, const QRectF &screen)
{
    // Stand first, so the screen overlaps it.
    QPainterPath stand;
    const double middle = screen.center().x();
    stand.moveTo(middle - 14, screen.bottom());
    stand.lineTo(middle + 14, screen.bottom());
    stand.lineTo(middle + 22, screen.bottom() + 26);
    stand.lineTo(middle - 22, screen.bottom() + 26);
    stand.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x4A, 0x50, 0x53));
    painter.drawPath(stand);
    // The foot starts 2 pixels above the lower end of the stand, so no gap shows between them.
    painter.drawRoundedRect(QRectF(middle - 46, screen.bottom() + 24, 92, 6), 3, 3);

    painter.setBrush(QColor(0x1C, 0x20, 0x22));
    painter.setPen(QPen(withAlpha(palette::kAccent, 0.9), 2));
    painter.drawRoundedRect(screen, 10, 10);

    // Leaves a 10-pixel frame: a screen of 200 x 132 gets a display of 180 x 112. The windows
    // below are placed from the display's top left corner with fixed sizes, so a much smaller
    // screen would not hold them.
    const QRectF display = screen.adjusted(10, 10, -10, -10);
    QLinearGradient glass(display.topLeft(), display.bottomRight());
    glass.setColorAt(0.0, QColor(0x2F, 0x6F, 0x73));
    glass.setColorAt(1.0, QColor(0x1D, 0x3B, 0x3E));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glass);
    painter.drawRoundedRect(display, 4, 4);

    // A desktop of app windows on the remote computer.
    painter.setBrush(withAlpha(Qt::white, 0.92));
    painter.drawRoundedRect(QRectF(display.left() + 14, display.top() + 14, 86, 56), 4, 4);
    painter.setBrush(withAlpha(palette::kAccent, 0.95));
    painter.drawRoundedRect(QRectF(display.left() + 14, display.top() + 14, 86, 10), 4, 4);
    painter.setBrush(withAlpha(Qt::white, 0.55));
    painter.drawRoundedRect(QRectF(display.left() + 110, display.top() + 14, 50, 24), 4, 4);
    painter.drawRoundedRect(QRectF(display.left() + 110, display.top() + 46, 50, 24), 4, 4);
    painter.setBrush(withAlpha(Qt::white, 0.25));
    // Each bar is 6 pixels taller than the one before and starts 6 pixels higher, so all four end
    // at display.top() + 66: the first is 60 + 6, the last 42 + 24.
    for (int bar = 0; bar < 4; ++bar) {
        painter.drawRoundedRect(
            QRectF(display.left() + 22 + bar * 18, display.top() + 60 - bar * 6, 10, 6 + bar * 6),
            2, 2);
    }
    painter.setBrush(withAlpha(Qt::black, 0.35));
    painter.drawRect(QRectF(display.left(), display.bottom() - 10, display.width(), 10));
}

void paintSignal(QPainter &painter, QPointF from, QPointF to)
{
    QPen dotted(withAlpha(palette::kAccent, 0.85), 2, Qt::CustomDashLine, Qt::RoundCap);
    // Dash lengths count in pen widths, so with a 2-pixel pen this is a 0.2-pixel dash and an
    // 8-pixel gap. The round caps turn each dash into a dot.
    dotted.setDashPattern({0.1, 4});
    painter.setPen(dotted);
    painter.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.moveTo(from);
    // The control point lies 20 pixels left of the start at half height, which bends the line:
    // from (360, 84) to (392, 112) it is (340, 98).
    arc.quadTo(QPointF(from.x() - 20, (from.y() + to.y()) / 2), to);
    painter.drawPath(arc);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::kAccent);
    painter.drawEllipse(to, 4, 4);
}

// Angles follow Qt: degrees counterclockwise from three o'clock, and drawArc takes them in
// sixteenths. The track runs from -30 to 210 degrees and stays open at the bottom.
void paintGauge(QPainter &painter, QPointF centre, double radius)
{
    const QRectF ring(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(Qt::white, 0.10), 14, Qt::SolidLine, Qt::FlatCap));
    painter.drawArc(ring, -30 * 16, 240 * 16);

    // The gradient starts at 210 degrees and also turns counterclockwise. The arc's end at 10
    // degrees lies 160 of 360 degrees along, at position 0.44 and fairly strong; towards 210
    // degrees the colour fades out.
    QConicalGradient sweep(centre, 210);
    sweep.setColorAt(0.0, palette::kAccent);
    sweep.setColorAt(0.55, withAlpha(palette::kAccent, 0.35));
    sweep.setColorAt(1.0, withAlpha(palette::kAccent, 0.0));
    painter.setPen(QPen(QBrush(sweep), 14, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, 10 * 16, 200 * 16);

    painter.setPen(QPen(withAlpha(Qt::white, 0.45), 2, Qt::SolidLine, Qt::RoundCap));
    // Nine ticks, from 210 degrees down to 210 - 8 * 30 = -30, match the ends of the track. For
    // radius 92 they reach from 68 to 76, inside the ring's inner edge at 85.
    for (int tick = 0; tick <= 8; ++tick) {
        const double angle = qDegreesToRadians(210.0 - tick * 30.0);
        // The sine is negated because y grows downwards on the canvas.
        const QPointF direction(qCos(angle), -qSin(angle));
        painter.drawLine(centre + direction * (radius - 24), centre + direction * (radius - 16));
    }

    // 30 degrees is the direction of tick 6, and the needle stops 6 pixels before the ticks begin.
    const double needleAngle = qDegreesToRadians(30.0);
    const QPointF needleTip =
        centre + QPointF(qCos(needleAngle), -qSin(needleAngle)) * (radius - 30);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, needleTip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::kAccent);
    painter.drawEllipse(centre, 9, 9);
    painter.setBrush(palette::kBackgroundDeep);
    painter.drawEllipse(centre, 4, 4);

    painter.setPen(Qt::white);
    painter.setFont(uiFont(22, QFont::Bold));
    painter.drawText(QRectF(centre.x() - 60, centre.y() + 22, 120, 30), Qt::AlignCenter,
                     QStringLiteral("4K·60"));
    painter.setPen(QColor(0x9A, 0xA0, 0xA3));
    painter.setFont(uiFont(12));
    painter.drawText(QRectF(centre.x() - 60, centre.y() + 50, 120, 20), Qt::AlignCenter,
                     QStringLiteral("帧率 / 画质"));
}

void paintChips(QPainter &painter, QPointF at, const QStringList &labels)
{
    // Must be set before the loop, since fontMetrics() measures with the painter's current font.
    painter.setFont(uiFont(12));
    double x = at.x();
    for (const QString &label : labels) {
        // Adds 12 pixels on either side of the text: a label 60 wide gives a chip of 84, and the
        // next one starts 94 further right. Chips do not wrap, so the caller has to keep the row
        // short enough.
        const double width = painter.fontMetrics().horizontalAdvance(label) + 24;
        const QRectF chip(x, at.y(), width, 26);
        painter.setPen(QPen(withAlpha(palette::kAccent, 0.7), 1));
        painter.setBrush(withAlpha(palette::kAccent, 0.10));
        painter.drawRoundedRect(chip, 13, 13);
        painter.setPen(palette::kAccent);
        painter.drawText(chip, Qt::AlignCenter, label);
        x += width + 10;
    }
}

} // namespace

QImage drawBannerCloudDesktop(int scale)
{
    QImage image = transparentCanvas(kWidth, kHeight, scale);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    paintBackdrop(painter, QPointF(455, 150));

    paintMonitor(painter, QRectF(362, 104, 200, 132));
    paintSignal(painter, QPointF(360, 84), QPointF(392, 112));
    // Painted after the signal so that the cloud covers the start of the dotted line, while the
    // line's end dot lies on top of the monitor's frame.
    paintCloud(painter, QPointF(348, 74), 0.62);

    paintHeadline(painter, QPointF(46, 132), QStringLiteral("Zelvany"), 46,
                  QStringLiteral("你的云电脑，开机即用"),
                  QStringLiteral("高性能显卡 · 极速串流 · 数据云端保存"));
    return image;
}

QImage drawBannerPerformance(int scale)
{
    QImage image = transparentCanvas(kWidth, kHeight, scale);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    paintBackdrop(painter, QPointF(150, 150));

    paintGauge(painter, QPointF(148, 150), 92);

    painter.setPen(palette::kAccent);
    QFont brand = uiFont(15, QFont::Bold);
    brand.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    painter.setFont(brand);
    painter.drawText(QPointF(292, 76), QStringLiteral("ZELVANY"));

    // The accent bar comes out at 134 - 32 - 22 = 80, just below the brand's baseline at 76.
    paintHeadline(painter, QPointF(292, 134), QStringLiteral("高性能云端算力"), 32,
                  QStringLiteral("游戏、设计、办公，一台全搞定"),
                  QStringLiteral("无需升级硬件，随时随地畅玩大作"));
    paintChips(
        painter, QPointF(292, 222),
        {QStringLiteral("低至 20ms"), QStringLiteral("秒级开机"), QStringLiteral("多端同步")});
    return image;
}
