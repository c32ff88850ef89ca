// The worker's reports: progress on one bar, failures in one box, and the finished state.

#include "window/nimbralupdate.h"

#include "window/pictures.h"
#include "window/worker_report.h"
#include "worker/bkinstallthread.h"

#include <QLabel>
#include <QMessageBox>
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
        showFinished(report.release);
}

void NimbralUpDate::showFailure(const QString &message, const QString &error)
{
    // The error part comes from the network (a reason phrase, an address, an entry name): as
    // rich text it could carry markup and links that the box would open. QMessageBox::critical
    // guesses the format from the text, so the box is built here with plain text.
    // One carriage return between message and detail: the product's fixed text, relied on as is.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), message + QChar(0x000D) + error,
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    close();
}

void NimbralUpDate::showProgress(int type, qint64 recv, qint64 total)
{
    const std::optional<int> percent = progressPercent(type, recv, total);
    if (percent) {
        m_pPbDownload->setValue(*percent);
        setProgressText(QStringLiteral("%1%").arg(*percent));
    } else if (type == REPORT_DOWNLOAD) {
        // The server announced no size: the bar cannot move, but the user still sees that
        // the download is alive.
        setProgressText(formatByteCount(recv));
    }
}

void NimbralUpDate::setProgressText(const QString &text)
{
    // The label is placed by its left edge and sized once, for "0%"; its text is right-aligned
    // under the end of the bar. A longer text ("12.3 MB") must widen it to the left, or it is
    // cut off. It is sized first as showing it would, so that the right edge is its own.
    if (!m_pLbProgress->testAttribute(Qt::WA_Resized))
        m_pLbProgress->adjustSize();
    const int rightEdge = m_pLbProgress->x() + m_pLbProgress->width();
    m_pLbProgress->setText(text);
    m_pLbProgress->adjustSize();
    m_pLbProgress->move(rightEdge - m_pLbProgress->width(), m_pLbProgress->y());
}

void NimbralUpDate::showFinished(qint64 release)
{
    m_pTimer->stop();
    createDesktopShortcut();
    m_pBtnClose->show();
    m_pBtnInstall->show();
    m_pBtnInstall->setText(kOpenClientText);
    m_pBtnInstall->move(210, 273);
    m_pPbDownload->hide();
    m_pLbProgress->hide();
    m_pLbTip->hide();
    m_pLbSplit->hide();
    m_pLbBackImg->resize(kWindowWidth, kWindowHeight);
    m_pLbBackImg->setPixmap(loadPicture(QStringLiteral(":/img/fulfill"), devicePixelRatioF()));
    writeRegistryEntries(release);
}
