/*
 * Runs one install from start to end on a worker thread. run() first settles an interrupted
 * update, then asks for the update information, downloads, unpacks and sends the install event.
 * The steps hand results on through members: the update information steers the download, which
 * fills the package and the list of entries that the unpack step reads. A step that fails has
 * already reported why, so run() just stops going forward.
 */
#include "worker/bkinstallthread.h"

#include "platform/build_settings.h"
#include "platform/crash_dump.h"
#include "worker/download_step.h"
#include "worker/install_event_step.h"
#include "worker/install_switch.h"
#include "worker/report_payloads.h"
#include "worker/report_texts.h"
#include "worker/unpack_step.h"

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
    : QThread(parent), m_strInstallPath(installPath), m_endpoints(endpoints)
{
}

// run() reads m_settings on the worker thread without a lock, so a change after start() would race
// with it.
void BKInstallThread::setSettings(const Settings &settings)
{
    m_settings = settings;
}

void BKInstallThread::reportFailure(int id, const StepFailure &failure)
{
    emit netReqFinish(id, failureReport(failure.message, failure.detail));
}

// The callback holds this, so it must not outlive the thread object. It takes the total first,
// then the amount done.
StepProgress BKInstallThread::progressReports(int id)
{
    return [this, id](qint64 total, qint64 done) {
        emit netReqFinish(id, progressReport(total, done));
    };
}

void BKInstallThread::run()
{
    // A fault on this thread, a stack overflow included, must leave a dump as one on the GUI
    // thread does.
    platform::enableCrashDumpsOnThisThread();
    if (!recoverInstallFolder() || !requestUpdateInfo())
        return;
    // A failed download skips unpacking, and either failure falls through to the cleanup below;
    // the early return above leaves before a package has been fetched.
    if (downloadPackage() && unpackPackage()) {
        reportInstallEvent();
        emit netReqFinish(REPORT_FINISHED, finishedReport(m_updateInfo.claims.release));
    }
    discardPackageFile(&m_package);
}

// The leading :: calls the free function; without it the member of the same name would be found,
// which takes no argument.
bool BKInstallThread::recoverInstallFolder()
{
    // An update cut off in this folder is finished or undone before anything else touches it.
    switch (::recoverInstallFolder(m_strInstallPath)) {
    case RecoveryOutcome::Damaged:
        reportFailure(REPORT_UNPACK, {kUnpackFailed, kUpdateJournalDamaged});
        return false;
    case RecoveryOutcome::Stuck:
        reportFailure(REPORT_UNPACK, {kInstallFileFailed, kUpdateStuck});
        return false;
    default:
        return true;
    }
}

bool BKInstallThread::requestUpdateInfo()
{
    StepFailure failure;
    if (fetchUpdateInfo(m_endpoints.updateInfo, m_settings, &m_updateInfo, &failure))
        return true;
    reportFailure(REPORT_UPDATE_INFO, failure);
    return false;
}

bool BKInstallThread::downloadPackage()
{
    StepFailure failure;
    if (fetchPackage(m_updateInfo, m_strInstallPath, m_settings, progressReports(REPORT_DOWNLOAD),
                     &m_package, &m_entriesToExtract, &failure))
        return true;
    reportFailure(REPORT_DOWNLOAD, failure);
    return false;
}

bool BKInstallThread::unpackPackage()
{
    // Rewritten in place, the product's fixed behaviour: the event and deletion use these forms.
    m_strInstallPath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    m_package.path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    StepFailure failure;
    if (installPackage(m_package.handle, m_strInstallPath, m_entriesToExtract,
                       progressReports(REPORT_UNPACK), &failure))
        return true;
    reportFailure(REPORT_UNPACK, failure);
    return false;
}

// Nothing is returned or checked here: the finished report follows whatever becomes of the event.
void BKInstallThread::reportInstallEvent()
{
    sendInstallEvent(m_strInstallPath, m_endpoints.installEvent, m_settings);
}
