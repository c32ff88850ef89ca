/*
 * Loads the doubled picture for screens above ratio 1 and falls back to the plain one when the
 * doubled one is missing or unreadable.
 */
#include "window/pictures.h"

#include <QFile>
#include <QtMath>

QPixmap loadPicture(const QString &resourcePath, qreal devicePixelRatio)
{
    const QString doubled = resourcePath + QStringLiteral("@2x");
    if (devicePixelRatio <= 1.0 || !QFile::exists(doubled))
        return QPixmap(resourcePath);
    QPixmap picture(doubled);
    if (picture.isNull())
        return QPixmap(resourcePath);
    if (!qFuzzyCompare(devicePixelRatio, 2.0)) {
        // At ratio 1.5 a doubled picture 1200 pixels wide becomes 900, which the ratio set below
        // shows as 600 logical pixels.
        const QSize screenPixels(qRound(picture.width() / 2.0 * devicePixelRatio),
                                 qRound(picture.height() / 2.0 * devicePixelRatio));
        picture = picture.scaled(screenPixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}
