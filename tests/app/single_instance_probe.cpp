// Runs the installer's single-instance guard under the keys given, so that tests can race real
// processes without touching a real installer's keys. Waits for one line on stdin before it
// tries (so that many probes can be released at once), prints "won" or "lost", and a winner
// holds the marker until stdin closes or it is killed.

#include "app/single_instance.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <lock key> <marker key>\n", argv[0]);
        return 2;
    }
    std::string line;
    std::getline(std::cin, line);

    const bool won =
        claimSingleInstance(&app, QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    std::printf("%s\n", won ? "won" : "lost");
    std::fflush(stdout);
    if (!won)
        return -1;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
