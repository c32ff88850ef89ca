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

// A transparent ARGB canvas of the given size.
QImage transparentCanvas(int width, int height);
// A pointy-topped regular hexagon around centre with the given outer radius.
QPainterPath hexagon(QPointF centre, double radius);
// The Chinese-capable UI font at a pixel size.
QFont uiFont(int pixelSize, int weight = QFont::Normal);

QImage drawBannerCloudDesktop();
QImage drawBannerPerformance();
QImage drawCompletion();
QImage drawChevron(bool pointingUp);
QImage drawCloseCross(const QColor &colour);
QImage drawUncheckedBox();
QImage drawCheckedBox();
// The program file's icon at size x size pixels, and a .ico file holding the given images.
QImage drawProgramIcon(int size);
QByteArray iconFile(const QList<QImage> &images);
