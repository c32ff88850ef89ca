// The start-up benchmark's yardstick (scripts/bench-startup): the least a Qt Widgets program does
// before its window is on the screen, one empty window of the installer's size, built with the same
// Qt as the installer.

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(600, 426);
    window.show();
    return application.exec();
}
