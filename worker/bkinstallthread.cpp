#include "worker/bkinstallthread.h"

#include "platform/build_settings.h"
#include "platform/crash_dump.h"
#include "worker/install_switch.h"
#include "worker/report_payloads.h"
#include "worker/report_texts.h"

BKInstallThread::Endpoints BKInstallThread::Endpoints::atOrigins(const QString &updateOrigin,
                                                                 const QString &eventOrigin)
{
    Endpoints endpoints;
    endpoints.updateInfo =
        QUrl(updateOrigin + QStringLiteral("/PC/ai_updateInfo"), QUrl::TolerantMode);
    endpoints.installEvent =
        QUrl(eventOrigin + QStringLiteral("/api/v1/nimbral_pc/openapi/event_invoke"),
             QUrl::TolerantMode);
    return endpoints;
}

BKInstallThread::Endpoints BKInstallThread::Endpoints::fromBuildSettings()
{
    return atOrigins(QString::fromUtf8(buildsettings::kUpdateOrigin),
                     QString::fromUtf8(buildsettings::kEventOrigin));
}

BKInstallThread::BKInstallThread(const QString &installPath, QObject *parent)
    : BKInstallThread(installPath, Endpoints::fromBuildSettings(), parent)
{
}

BKInstallThread::BKInstallThread(const QString &installPath, const Endpoints &endpoints,
                                 QObject *parent)
    : QThread(parent), m_strInstallPath(installPath), m_endpoints(endpoints),
      m_packageTrust(PackageTrust::fromBuildSettings())
{
}

void BKInstallThread::setTransferTimeout(int msecs)
{
    m_nTransferTimeoutMs = msecs;
}

void BKInstallThread::setEventDeadline(int msecs)
{
    m_nEventDeadlineMs = msecs;
}

void BKInstallThread::setResumePause(int msecs)
{
    m_nResumePauseMs = msecs;
}

void BKInstallThread::setPackageTrust(const PackageTrust &trust)
{
    m_packageTrust = trust;
}

void BKInstallThread::setInstalledRelease(qint64 release)
{
    m_nInstalledRelease = release;
}

void BKInstallThread::reportFailure(int id, const QString &message, const QString &detail)
{
    emit netReqFinish(id, failureReport(message, detail));
}

void BKInstallThread::run()
{
    // A fault on this thread, a stack overflow included, must leave a dump as one on the GUI
    // thread does.
    platform::enableCrashDumpsOnThisThread();
    if (!recoverInstallFolder())
        return;
    const QString zipUrl = requestUpdateInfo();
    if (zipUrl.isEmpty())
        return;
    if (downloadPackage(zipUrl) && unpackPackage()) {
        reportInstallEvent();
        emit netReqFinish(REPORT_FINISHED, finishedReport(m_packageClaims.release));
    }
    discardPackageFile();
}

bool BKInstallThread::recoverInstallFolder()
{
    // An update cut off in this folder is finished or undone before anything else touches it.
    switch (::recoverInstallFolder(m_strInstallPath)) {
    case RecoveryOutcome::Damaged:
        reportFailure(REPORT_UNPACK, kUnpackFailed, kUpdateJournalDamaged);
        return false;
    case RecoveryOutcome::Stuck:
        reportFailure(REPORT_UNPACK, kInstallFileFailed, kUpdateStuck);
        return false;
    default:
        return true;
    }
}
