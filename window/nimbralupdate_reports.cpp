// The worker's reports: progress on one bar, failures in one box, and the finished state.

#include "window/nimbralupdate.h"

#include "window/worker_report.h"
#include "worker/bkinstallthread.h"

#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

void NimbralUpDate::slt_netReqFinish(int type, const QString &data)
{
    const WorkerReport report = parseWorkerReport(data);
    if (report.code != 0) {
        showFailure(report.message, report.error);
        return;
    }
    if (type == REPORT_DOWNLOAD || type == REPORT_UNPACK)
        showProgress(type, report.recv, report.total);
    else if (type == REPORT_FINISHED)
        showFinished();
}

void NimbralUpDate::showFailure(const QString &message, const QString &error)
{
    QMessageBox::critical(this, QStringLiteral("错误"), message + QChar(0x000D) + error,
                          QMessageBox::Ok, QMessageBox::NoButton);
    close();
}

void NimbralUpDate::showProgress(int type, qint64 recv, qint64 total)
{
    const std::optional<int> percent = progressPercent(type, recv, total);
    if (percent) {
        m_pPbDownload->setValue(*percent);
        m_pLbProgress->setText(QStringLiteral("%1%").arg(*percent));
    } else if (type == REPORT_DOWNLOAD) {
        // The server announced no size: the bar cannot move, but the user still sees that
        // the download is alive.
        m_pLbProgress->setText(formatByteCount(recv));
    }
}

void NimbralUpDate::showFinished()
{
    m_pTimer->stop();
    createDesktopShortcut();
    m_pBtnClose->show();
    m_pBtnInstall->show();
    m_pBtnInstall->setText(QStringLiteral("立即打开"));
    m_pBtnInstall->move(210, 273);
    m_pPbDownload->hide();
    m_pLbProgress->hide();
    m_pLbTip->hide();
    m_pLbSplit->hide();
    m_pLbBackImg->resize(600, 426);
    m_pLbBackImg->setPixmap(QPixmap(QStringLiteral(":/img/fulfill")));
    writeRegistryEntries();
}
