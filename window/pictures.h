#pragma once

#include <QPixmap>
#include <QString>

// A picture of the resource bundle for a screen with the given device-pixel ratio. Above 100 % it
// is made from the picture's "@2x" variant, smoothly resized to the screen's pixels where the
// ratio is not 2, so that a label shows it sharp at the picture's own size in logical pixels.
// Qt finds the variants by itself for the style sheet and for icons, but not for a plain QPixmap.
QPixmap loadPicture(const QString &resourcePath, qreal devicePixelRatio);
