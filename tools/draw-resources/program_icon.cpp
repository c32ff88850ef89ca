// The installer's program icon: the product's dark tile with a turquoise hexagon, at the sizes the
// Windows icon group carries, and the .ico container that holds them.

#include "painting.h"

#include <QBuffer>
#include <QPainter>
#include <QtEndian>

QImage drawProgramIcon(int size)
{
    QImage image = transparentCanvas(size, size, 1);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double unit = size / 64.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::kBackground);
    painter.drawRoundedRect(QRectF(2 * unit, 2 * unit, 60 * unit, 60 * unit), 14 * unit, 14 * unit);
    const QPointF centre(32 * unit, 32 * unit);
    painter.setBrush(palette::kAccent);
    painter.drawPath(hexagon(centre, 21 * unit));
    painter.setBrush(palette::kBackground);
    painter.drawPath(hexagon(centre, 12 * unit));
    painter.setBrush(palette::kSuccess);
    painter.drawEllipse(centre, 4.5 * unit, 4.5 * unit);
    return image;
}

namespace {

void appendLittleEndian(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

QByteArray iconFile(const QList<QImage> &images)
{
    // ICONDIR, one ICONDIRENTRY per image, then each image as PNG (read by Windows since Vista).
    QList<QByteArray> encoded;
    for (const QImage &image : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
        encoded.append(png);
    }
    QByteArray out;
    appendLittleEndian(out, 0, 2); // reserved
    appendLittleEndian(out, 1, 2); // icon
    appendLittleEndian(out, static_cast<quint32>(images.size()), 2);
    quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
    for (int i = 0; i < images.size(); ++i) {
        out.append(static_cast<char>(images[i].width() % 256));
        out.append(static_cast<char>(images[i].height() % 256));
        out.append('\0');               // no palette
        out.append('\0');               // reserved
        appendLittleEndian(out, 1, 2);  // colour planes
        appendLittleEndian(out, 32, 2); // bits per pixel
        appendLittleEndian(out, static_cast<quint32>(encoded[i].size()), 4);
        appendLittleEndian(out, offset, 4);
        offset += static_cast<quint32>(encoded[i].size());
    }
    for (const QByteArray &png : encoded)
        out.append(png);
    return out;
}
