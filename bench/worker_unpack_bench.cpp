// The install worker's unpack step beside kestrova-unzip on the same package of many small entries:
// the worker sends one report per entry, and that must not make it much slower than the bare walk.
//
// kestrova-worker-unpack-bench UNZIP_PROGRAM [ENTRIES] [RUNS] [LARGE_MB]
// Prints the medians of wall time and of CPU time (the worker thread's, the unzip process's;
// steadier on a busy machine) and the lines unpack_vs_unzip=<ratio> and
// unpack_vs_unzip_cpu=<ratio>. Each run also unpacks the package once more over the copy it has
// just installed, as update mode does, and prints worker_update_median_s and
// update_vs_fresh=<ratio>. Then, unless LARGE_MB is 0, installs one stored entry of that size and
// prints large_install_peak_rss_delta_mb=<how far the peak memory rose>.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <minizip/zip.h>
#include <sys/resource.h>

#include "platform/tls_trust.h"
#include "tests/support/zip_package_fixture.h"
#include "tools/vendor-stub/vendor_stub.h"
#include "worker/bkinstallthread.h"

namespace {

struct Timing {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// VmHWM of this process, in kB.
long peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// A package of one stored entry, written a megabyte at a time so that making it leaves the peak
// memory where it was.
bool writeLargeZip(const QString &path, int megabytes)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    zip_fileinfo info{};
    bool ok = zipOpenNewFileInZip64(zip, "payload.bin", &info, nullptr, 0, nullptr, 0, nullptr, 0,
                                    0, 1) == ZIP_OK;
    const QByteArray megabyte(1024 * 1024, 'k');
    for (int i = 0; ok && i < megabytes; ++i)
        ok = zipWriteInFileInZip(zip, megabyte.constData(), megabyte.size()) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QList<ZipEntrySpec> manySmallEntries(int count)
{
    QList<ZipEntrySpec> entries;
    const int perFolder = 200;
    for (int i = 0; i < count; ++i) {
        if (i % perFolder == 0) {
            entries.append(
                {QStringLiteral("payload/d%1/").arg(i / perFolder, 3, 10, QLatin1Char('0')), {}});
        }
        entries.append({QStringLiteral("payload/d%1/f%2.txt")
                            .arg(i / perFolder, 3, 10, QLatin1Char('0'))
                            .arg(i, 5, 10, QLatin1Char('0')),
                        QByteArray("entry ") + QByteArray::number(i).repeated(20)});
    }
    return entries;
}

// Seconds from the download's last report to the last unpack report, measured on the worker
// thread; the reports also travel queued to this thread, as they do to the window.
Timing workerUnpack(VendorStub &stub, const QString &installPath)
{
    const auto endpoints = BKInstallThread::Endpoints::atOrigins(stub.origin(), stub.origin());
    BKInstallThread worker(installPath, endpoints, nullptr);
    QElapsedTimer clock;
    qint64 downloadEnd = 0;
    qint64 unpackEnd = 0;
    double downloadEndCpu = 0;
    double unpackEndCpu = 0;
    int queuedReports = 0;
    QObject window;
    QObject::connect(&worker, &BKInstallThread::netReqFinish, &window,
                     [&queuedReports](int, const QString &) { ++queuedReports; });
    QObject::connect(
        &worker, &BKInstallThread::netReqFinish, &worker,
        [&](int id, const QString &) {
            if (id == REPORT_DOWNLOAD) {
                downloadEnd = clock.nsecsElapsed();
                downloadEndCpu = threadCpuSeconds();
            } else if (id == REPORT_UNPACK) {
                unpackEnd = clock.nsecsElapsed();
                unpackEndCpu = threadCpuSeconds();
            }
        },
        Qt::DirectConnection);
    clock.start();
    worker.start();
    if (!QTest::qWaitFor([&worker] { return worker.isFinished(); }, 600000))
        worker.wait();
    QCoreApplication::processEvents();
    return {(unpackEnd - downloadEnd) / 1e9, unpackEndCpu - downloadEndCpu};
}

Timing unzip(const QString &program, const QString &archive, const QString &target)
{
    QProcess unzip;
    unzip.setStandardOutputFile(QProcess::nullDevice());
    const double cpuBefore = childrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    unzip.start(program, {archive, target});
    unzip.waitForFinished(-1);
    return {clock.nsecsElapsed() / 1e9, childrenCpuSeconds() - cpuBefore};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kestrova-worker-unpack-bench UNZIP_PROGRAM [ENTRIES] [RUNS] "
                             "[LARGE_MB]\n");
        return 2;
    }
    const QString unzipProgram = QString::fromLocal8Bit(argv[1]);
    const int entryCount = argc > 2 ? std::atoi(argv[2]) : 20000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 11;
    const int largeMegabytes = argc > 4 ? std::atoi(argv[4]) : 256;
    platform::trustExtraCaCertificates(QStringLiteral(KESTROVA_TEST_CA_FILE));

    QTemporaryDir work;
    const QString packageName =
        QStringLiteral("bench-unpack-%1.zip").arg(QCoreApplication::applicationPid());
    const QString archive = work.filePath(packageName);
    if (!writeZip(archive, manySmallEntries(entryCount))) {
        std::fprintf(stderr, "cannot write the package\n");
        return 1;
    }
    VendorStub stub;
    if (!stub.start(QStringLiteral(KESTROVA_TEST_SERVER_CERT),
                    QStringLiteral(KESTROVA_TEST_SERVER_KEY))) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(stub.errorString()));
        return 1;
    }
    stub.setPackageFolder(work.path());
    stub.setPackageName(packageName);

    // Ratios are taken per pair of neighbouring runs, so that a load that drifts on a shared
    // machine weighs on both sides alike.
    QList<double> workerWall, workerCpu, unzipWall, unzipCpu, wallRatios, cpuRatios;
    QList<double> updateWall, updateCpu, updateRatios;
    for (int run = 0; run < runs; ++run) {
        const QString target = work.filePath(QStringLiteral("target"));
        QDir(target).removeRecursively();
        const Timing bare = unzip(unzipProgram, archive, target + QLatin1Char('/'));
        QDir(target).removeRecursively();
        const Timing step = workerUnpack(stub, target + QLatin1Char('/'));
        const Timing update = workerUnpack(stub, target + QLatin1Char('/'));
        updateWall.append(update.wallSeconds);
        updateCpu.append(update.cpuSeconds);
        updateRatios.append(update.wallSeconds / step.wallSeconds);
        workerWall.append(step.wallSeconds);
        workerCpu.append(step.cpuSeconds);
        unzipWall.append(bare.wallSeconds);
        unzipCpu.append(bare.cpuSeconds);
        wallRatios.append(step.wallSeconds / bare.wallSeconds);
        cpuRatios.append(step.cpuSeconds / bare.cpuSeconds);
        std::printf("run %d: worker %.3f s (cpu %.3f s), kestrova-unzip %.3f s (cpu %.3f s), "
                    "worker update %.3f s (cpu %.3f s)\n",
                    run + 1, step.wallSeconds, step.cpuSeconds, bare.wallSeconds, bare.cpuSeconds,
                    update.wallSeconds, update.cpuSeconds);
    }
    std::printf("entries=%d runs=%d\n", entryCount, runs);
    std::printf("worker_unpack_median_s=%.3f cpu=%.3f\n", median(workerWall), median(workerCpu));
    std::printf("kestrova_unzip_median_s=%.3f cpu=%.3f\n", median(unzipWall), median(unzipCpu));
    std::printf("unpack_vs_unzip=%.3f\n", median(wallRatios));
    std::printf("unpack_vs_unzip_cpu=%.3f\n", median(cpuRatios));
    std::printf("worker_update_median_s=%.3f cpu=%.3f\n", median(updateWall), median(updateCpu));
    std::printf("update_vs_fresh=%.3f\n", median(updateRatios));

    if (largeMegabytes > 0) {
        const QString largeName =
            QStringLiteral("bench-large-%1.zip").arg(QCoreApplication::applicationPid());
        if (!writeLargeZip(work.filePath(largeName), largeMegabytes)) {
            std::fprintf(stderr, "cannot write the large package\n");
            return 1;
        }
        stub.setPackageName(largeName);
        const QString target = work.filePath(QStringLiteral("large"));
        const long before = peakRssKb();
        const Timing large = workerUnpack(stub, target + QLatin1Char('/'));
        const long after = peakRssKb();
        std::printf("large_package_mb=%d unpack_s=%.3f\n", largeMegabytes, large.wallSeconds);
        std::printf("large_install_peak_rss_delta_mb=%.1f\n", (after - before) / 1024.0);
    }
    return 0;
}
