// A differential update beside the full one: the install worker updates an install of one release
// to the next, once fetching only the changed entries and once from a host that serves no ranges
// (the full download, as before), runs alternating, each over a fresh copy of the earlier install.
//
// kestrova-update-bench FIRST_PACKAGE NEXT_PACKAGE [RUNS] [--key]
// With --key the worker holds a vendor key made for the run and the stand-in serves signed
// statements with the packages' entry tables, as a release does. Prints per run the wall time and
// the bytes each update received, then the medians and the lines differential_bytes=<bytes>,
// full_bytes=<bytes> and time_vs_full=<ratio>.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/tls_trust.h"
#include "signing/ed25519.h"
#include "tools/vendor-stub/stub_signing.h"
#include "tools/vendor-stub/vendor_stub.h"
#include "worker/bkinstallthread.h"

namespace {

struct Update {
    double wallSeconds = 0;
    qint64 bytesReceived = 0;
    bool finished = false;
    // Seconds from the start: first and last download report, last unpack report.
    double firstDownloadReport = 0;
    double lastDownloadReport = 0;
    double lastUnpackReport = 0;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// From the worker's start to its end, the install event included, as the user waits for it. The
// bytes are the last download report's total: what the bar counted.
Update runWorker(VendorStub &stub, const QString &installPath, const PackageTrust &trust)
{
    const auto endpoints = BKInstallThread::Endpoints::atOrigins(stub.origin(), stub.origin());
    BKInstallThread worker(installPath, endpoints, nullptr);
    BKInstallThread::Settings settings;
    settings.packageTrust = trust;
    worker.setSettings(settings);
    Update update;
    QElapsedTimer clock;
    QObject::connect(
        &worker, &BKInstallThread::netReqFinish, &worker,
        [&update, &clock](int id, const QString &data) {
            const QJsonObject report = QJsonDocument::fromJson(data.toUtf8()).object();
            const double now = clock.nsecsElapsed() / 1e9;
            if (id == REPORT_DOWNLOAD && report.value(QStringLiteral("code")).toInt() == 0) {
                update.bytesReceived =
                    report.value(QStringLiteral("recv")).toVariant().toLongLong();
                if (update.firstDownloadReport == 0)
                    update.firstDownloadReport = now;
                update.lastDownloadReport = now;
            }
            if (id == REPORT_UNPACK)
                update.lastUnpackReport = now;
            if (id == REPORT_FINISHED)
                update.finished = true;
        },
        Qt::DirectConnection);
    clock.start();
    worker.start();
    worker.wait();
    update.wallSeconds = clock.nsecsElapsed() / 1e9;
    QCoreApplication::processEvents();
    return update;
}

// The copy is flushed to disk before the update starts, as a real install long has been: its
// write-back would otherwise compete with the update's own writes.
bool copyFolder(const QString &from, const QString &to)
{
    QDir(to).removeRecursively();
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0 &&
           QProcess::execute(QStringLiteral("sync"), {}) == 0;
}

// The update information for the package, signed once: a vendor serves a statement made by its
// release job, not one hashed and inflated anew for every request.
void serveSigned(VendorStub &stub, const QFileInfo &package, const QByteArray &privateKeyPem)
{
    stub.setPackageName(package.fileName());
    QJsonObject reply{{QStringLiteral("zipUrl"), stub.packageUrl(package.fileName())}};
    addReleaseStatement(&reply, package.absoluteFilePath(), privateKeyPem, 1, StubFault::None,
                        false);
    stub.setUpdateBody(QJsonDocument(reply).toJson());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: kestrova-update-bench FIRST_PACKAGE NEXT_PACKAGE [RUNS] [--key]\n");
        return 2;
    }
    const QFileInfo first(QString::fromLocal8Bit(argv[1]));
    const QFileInfo next(QString::fromLocal8Bit(argv[2]));
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    const bool withKey = argc > 4 && QByteArray(argv[4]) == "--key";
    if (first.absolutePath() != next.absolutePath()) {
        std::fprintf(stderr, "both packages must lie in one folder\n");
        return 2;
    }
    platform::trustExtraCaCertificates(QStringLiteral(KESTROVA_TEST_CA_FILE));
    VendorStub stub;
    if (!stub.start(QStringLiteral(KESTROVA_TEST_SERVER_CERT),
                    QStringLiteral(KESTROVA_TEST_SERVER_KEY))) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(stub.errorString()));
        return 1;
    }
    stub.setPackageFolder(first.absolutePath());

    QTemporaryDir work;
    const QString earlier = work.filePath(QStringLiteral("earlier"));
    const QString install = work.filePath(QStringLiteral("install"));
    std::string privateKeyPem;
    signing::Ed25519PublicKey publicKey{};
    PackageTrust trust;
    if (withKey) {
        if (!signing::generateEd25519Key(&privateKeyPem, &publicKey))
            return 1;
        trust.publicKey = QByteArray(reinterpret_cast<const char *>(publicKey.data()),
                                     static_cast<int>(publicKey.size()));
        serveSigned(stub, first, QByteArray::fromStdString(privateKeyPem));
    }
    stub.setPackageName(first.fileName());
    if (!runWorker(stub, earlier + QLatin1Char('/'), trust).finished) {
        std::fprintf(stderr, "the first release did not install\n");
        return 1;
    }
    stub.setPackageName(next.fileName());
    if (withKey)
        serveSigned(stub, next, QByteArray::fromStdString(privateKeyPem));

    // Ratios are taken per pair of neighbouring runs, so that a load that drifts on a shared
    // machine weighs on both sides alike.
    QList<double> differentialWall, fullWall, ratios;
    qint64 differentialBytes = 0;
    qint64 fullBytes = 0;
    for (int run = 0; run < runs; ++run) {
        Update updates[2];
        for (int mode = 0; mode < 2; ++mode) {
            const bool full = (run + mode) % 2 == 1;
            if (!copyFolder(earlier, install)) {
                std::fprintf(stderr, "cannot copy the earlier install\n");
                return 1;
            }
            stub.setFault(StubRoute::Package, full ? StubFault::NoRanges : StubFault::None);
            updates[full ? 1 : 0] = runWorker(stub, install + QLatin1Char('/'), trust);
            if (!updates[full ? 1 : 0].finished) {
                std::fprintf(stderr, "the %s update failed\n", full ? "full" : "differential");
                return 1;
            }
        }
        differentialWall.append(updates[0].wallSeconds);
        fullWall.append(updates[1].wallSeconds);
        ratios.append(updates[0].wallSeconds / updates[1].wallSeconds);
        differentialBytes = updates[0].bytesReceived;
        fullBytes = updates[1].bytesReceived;
        std::printf("run %d: differential %.3f s, %lld bytes; full %.3f s, %lld bytes\n", run + 1,
                    updates[0].wallSeconds, static_cast<long long>(updates[0].bytesReceived),
                    updates[1].wallSeconds, static_cast<long long>(updates[1].bytesReceived));
        // Where the differential update's time goes: up to its plan (update information, tail,
        // comparison with the installed files), the spans, the unpacking, the install event.
        const Update &d = updates[0];
        std::printf("  differential: plan %.3f s, spans %.3f s, unpack %.3f s, rest %.3f s\n",
                    d.firstDownloadReport, d.lastDownloadReport - d.firstDownloadReport,
                    d.lastUnpackReport - d.lastDownloadReport, d.wallSeconds - d.lastUnpackReport);
    }
    std::printf("differential_median_s=%.3f full_median_s=%.3f\n", median(differentialWall),
                median(fullWall));
    std::printf("differential_bytes=%lld\n", static_cast<long long>(differentialBytes));
    std::printf("full_bytes=%lld\n", static_cast<long long>(fullBytes));
    std::printf("time_vs_full=%.3f\n", median(ratios));
    return 0;
}
