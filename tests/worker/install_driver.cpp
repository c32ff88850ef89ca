// The installer's work without its window, for tests that kill it: installs what the stand-in at
// ORIGIN serves into FOLDER and prints every report as a line ("<id> <json>"), exiting 0 once the
// install finished; or, with "recover", only does what every start does first for FOLDER and
// prints the outcome's number.
//
//   kestrova-install-driver ORIGIN FOLDER
//   kestrova-install-driver recover FOLDER

#include <QCoreApplication>
#include <cstdio>

#include "platform/tls_trust.h"
#include "worker/bkinstallthread.h"
#include "worker/install_switch.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrova-install-driver ORIGIN|recover FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    if (qstrcmp(argv[1], "recover") == 0) {
        std::printf("%d\n", static_cast<int>(recoverInstallFolder(folder)));
        return 0;
    }
    if (platform::trustExtraCaCertificates(QStringLiteral(KESTROVA_TEST_CA_FILE)) == 0)
        return 2;
    const QString origin = QString::fromLocal8Bit(argv[1]);
    BKInstallThread worker(folder, BKInstallThread::Endpoints::atOrigins(origin, origin), nullptr);
    BKInstallThread::Settings settings;
    settings.eventDeadlineMs = 3000;
    worker.setSettings(settings);
    bool finished = false;
    QObject::connect(&worker, &BKInstallThread::netReqFinish, &app,
                     [&finished](int id, const QString &data) {
                         finished = finished || id == REPORT_FINISHED;
                         std::printf("%d %s\n", id, qPrintable(QString(data).simplified()));
                         std::fflush(stdout);
                     });
    QObject::connect(&worker, &QThread::finished, &app, &QCoreApplication::quit);
    worker.start();
    app.exec();
    worker.wait();
    return finished ? 0 : 1;
}
