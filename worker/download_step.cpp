#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "worker/bkinstallthread.h"
#include "worker/package_file_name.h"
#include "worker/package_stream.h"
#include "worker/report_payloads.h"
#include "worker/report_texts.h"
#include "worker/vendor_request.h"

namespace {

constexpr qint64 kReadAheadBytes = 1024 * 1024;

} // namespace

bool BKInstallThread::downloadPackage(const QString &zipUrl)
{
    const QString writeFailed =
        failureReport(QString::fromUtf8(kCreateFileFailed), QString::fromUtf8(kWriteFileFailed));
    const QString fileName = packageFileName(zipUrl);
    if (fileName.isEmpty()) {
        // Such a name would put the file outside the installer's folder, or nowhere.
        emit netReqFinish(REPORT_DOWNLOAD, writeFailed);
        return false;
    }
    if (!createPackageFile(fileName)) {
        emit netReqFinish(REPORT_DOWNLOAD, writeFailed);
        return false;
    }

    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(vendorRequest(zipUrl, m_nTransferTimeoutMs));
    // Without a limit the network layer keeps reading ahead of a slower disk into memory; with it,
    // it waits for the file to catch up, and memory stays flat whatever the package size.
    reply->setReadBufferSize(kReadAheadBytes);
    PackageStream stream(reply, m_pPackageFile);
    // The stream lives on this thread, so the reports leave from here, in order.
    connect(&stream, &PackageStream::progress, &stream, [this](qint64 total, qint64 received) {
        emit netReqFinish(REPORT_DOWNLOAD, progressReport(total, received));
    });
    QEventLoop loop;
    connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    loop.exec();

    switch (stream.outcome()) {
    case PackageStream::Outcome::Finished:
        return true;
    case PackageStream::Outcome::TransferFailed:
        emit netReqFinish(REPORT_DOWNLOAD, failureReport(QString::fromUtf8(kDownloadFailed),
                                                         stream.failureDetail()));
        return false;
    default:
        emit netReqFinish(REPORT_DOWNLOAD, writeFailed);
        return false;
    }
}
