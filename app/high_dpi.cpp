#include "app/high_dpi.h"

#include <QApplication>

void enableHighDpiScaling()
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // Icons (the custom-install chevrons) are drawn from their "@2x" pictures, not enlarged.
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // 150 % stays 150 %, as the system asks, instead of Qt 5's rounding to 200 %.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}
