#pragma once
// Shared colours and small drawing helpers for the window's pictures.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>

namespace palette {
const QColor kBackground(0x35, 0x3A, 0x3C);
const QColor kBackgroundDeep(0x23, 0x27, 0x29);
const QColor kAccent(0x7D, 0xDA, 0xDE);
const QColor kSuccess(0xC6, 0xEC, 0x4B);
const QColor kGreyText(0x87, 0x87, 0x87);
const QColor kCloseGrey(0x80, 0x85, 0x8B);
const QColor kCloseHoverGrey(0xB7, 0xBF, 0xCA);
const QColor kChevronGrey(0x7A, 0x80, 0x86);
} // namespace palette

// A transparent ARGB canvas of width x height points, scale pixels per point: drawn in points, a
// picture comes out sharp at any scale ("@2x" variants for high-DPI screens).
QImage transparentCanvas(int width, int height, int scale);
// A pointy-topped regular hexagon around centre with the given outer radius.
QPainterPath hexagon(QPointF centre, double radius);
// The Chinese-capable UI font at a pixel size.
QFont uiFont(int pixelSize, int weight = QFont::Normal);

// The window's pictures at scale pixels per point.
QImage drawBannerCloudDesktop(int scale);
QImage drawBannerPerformance(int scale);
QImage drawCompletion(int scale);
QImage drawChevron(bool pointingUp, int scale);
QImage drawCloseCross(const QColor &colour, int scale);
QImage drawUncheckedBox(int scale);
QImage drawCheckedBox(int scale);
// The program file's icon at size x size pixels, and a .ico file holding the given images.
QImage drawProgramIcon(int size);
QByteArray iconFile(const QList<QImage> &images);
