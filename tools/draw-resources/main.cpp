// Draws every picture of the window into the folder given on the command line (resources/img), and
// the program icon into an optional second one (resources/windows).

#include "painting.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

// Returns 2 for wrong usage, 1 at the first file that cannot be written and 0 once everything is
// saved. Files written before a failure stay on disk.
int main(int argc, char *argv[])
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <picture folder> [<program icon folder>]\n", argv[0]);
        return 2;
    }
    // Drawing needs fonts but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is loaded while this object is constructed, so the variable has to be
    // set before it. A platform already named in the environment is kept.
    QGuiApplication app(argc, argv);

    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Lambdas without captures convert to plain function pointers, which lets them stand beside
    // the free functions in this table.
    const struct {
        const char *name;
        QImage (*draw)(int scale);
        bool opaque; // stored without an alpha channel
    } pictures[] = {
        {"img1", drawBannerCloudDesktop, true},
        {"img2", drawBannerPerformance, true},
        {"fulfill", drawCompletion, true},
        {"down", [](int scale) { return drawChevron(false, scale); }, false},
        {"up", [](int scale) { return drawChevron(true, scale); }, false},
        {"close", [](int scale) { return drawCloseCross(palette::kCloseGrey, scale); }, false},
        {"close_hover", [](int scale) { return drawCloseCross(palette::kCloseHoverGrey, scale); },
         false},
        {"check", drawCheckedBox, false},
        {"uncheck", drawUncheckedBox, false},
    };
    // Qt picks "name@2x" by itself on screens scaled to more than 100 %.
    const struct {
        int scale;
        const char *suffix;
    } variants[] = {{1, ""}, {2, "@2x"}};
    for (const auto &picture : pictures) {
        for (const auto &variant : variants) {
            QImage image = picture.draw(variant.scale);
            if (picture.opaque)
                image = image.convertToFormat(QImage::Format_RGB32);
            const QString path =
                out.filePath(QStringLiteral("%1%2.png")
                                 .arg(QLatin1String(picture.name), QLatin1String(variant.suffix)));
            if (!image.save(path, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            // QImage reports its size in device pixels, so the scale is already included.
            std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
        }
    }
    if (argc == 3) {
        const QString path =
            QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("kestrova.ico"));
        QFile icon(path);
        // The order matters: nothing is written unless the file opened, and flush pushes out what
        // QFile still buffers, so that a full disk is reported here instead of going unnoticed
        // when the file closes.
        if (!icon.open(QIODevice::WriteOnly) ||
            icon.write(iconFile({drawProgramIcon(32), drawProgramIcon(64)})) < 0 || !icon.flush()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s 32x32 64x64\n", qPrintable(path));
    }
    return 0;
}
