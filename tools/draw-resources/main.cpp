// Draws every picture of the window into the folder given on the command line (resources/img), and
// the program icon into an optional second one (resources/windows).

#include "painting.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <picture folder> [<program icon folder>]\n", argv[0]);
        return 2;
    }
    // Drawing needs fonts but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QDir out(QString::fromLocal8Bit(argv[1]));
    const struct {
        const char *name;
        QImage image;
    } pictures[] = {
        // The large pictures are opaque: stored without an alpha channel.
        {"img1.png", drawBannerCloudDesktop().convertToFormat(QImage::Format_RGB32)},
        {"img2.png", drawBannerPerformance().convertToFormat(QImage::Format_RGB32)},
        {"fulfill.png", drawCompletion().convertToFormat(QImage::Format_RGB32)},
        {"down.png", drawChevron(false)},
        {"up.png", drawChevron(true)},
        {"close.png", drawCloseCross(palette::kCloseGrey)},
        {"close_hover.png", drawCloseCross(palette::kCloseHoverGrey)},
        {"check.png", drawCheckedBox()},
        {"uncheck.png", drawUncheckedBox()},
    };
    for (const auto &picture : pictures) {
        const QString path = out.filePath(QLatin1String(picture.name));
        if (!picture.image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s %dx%d\n", qPrintable(path), picture.image.width(), picture.image.height());
    }
    if (argc == 3) {
        const QString path =
            QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("kestrova.ico"));
        QFile icon(path);
        if (!icon.open(QIODevice::WriteOnly) ||
            icon.write(iconFile({drawProgramIcon(32), drawProgramIcon(64)})) < 0 || !icon.flush()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s 32x32 64x64\n", qPrintable(path));
    }
    return 0;
}
