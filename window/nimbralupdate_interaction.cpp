// What the user can do with the window, and the picture carousel.

#include "window/nimbralupdate.h"

#include "platform/desktop_launch.h"
#include "platform/system.h"
#include "window/install_paths.h"
#include "window/pictures.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

namespace {

constexpr int kLastCarouselImage = 2;

} // namespace

// One button serves two stages, told apart by its text: it installs until showFinished changes the
// text, and after that it starts the client and closes the window.
void NimbralUpDate::onInstallClicked()
{
    if (m_pBtnInstall->text() == kInstallNowText) {
        if (m_pCbAgree->isChecked()) {
            // This hides the button, so the same click cannot be repeated while the worker runs.
            beginInstall();
        } else {
            QMessageBox::information(this, QStringLiteral("提示"),
                                     QStringLiteral("请仔细阅读并同意服务协议与隐私保护指引"),
                                     QMessageBox::Ok, QMessageBox::NoButton);
        }
        return;
    }
    const QString installPath = m_pEdtInstallPath->text();
    platform::launchProgram(installpaths::quotedLaunchFile(installPath),
                            installpaths::launchWorkingFolder(installPath));
    close();
}

void NimbralUpDate::onCloseClicked()
{
    if (m_pBtnInstall->text() != kInstallNowText) {
        close();
        return;
    }
    // Reached only before an install begins, since beginInstall hides the close button until
    // showFinished brings it back. No is the default, so pressing Enter keeps the window open.
    const QMessageBox::StandardButton answer = QMessageBox::information(
        this, QStringLiteral("提示"), QStringLiteral("确定要取消安装并退出吗?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        close();
}

void NimbralUpDate::onCustomClicked()
{
    setInstallPathRowOpen(!m_bCustomExpand);
}

// The only place that changes the flag, so window height, row and arrow icon stay in step with it.
// beginInstall also calls it, to fold the row away; the path field and browse button must exist by
// then.
void NimbralUpDate::setInstallPathRowOpen(bool open)
{
    m_bCustomExpand = open;
    resize(kWindowWidth, open ? kWindowHeightWithPathRow : kWindowHeight);
    m_pEdtInstallPath->setVisible(open);
    m_pBtnSelectPath->setVisible(open);
    m_pBtnCustom->setIcon(QIcon(open ? QStringLiteral(":/img/up") : QStringLiteral(":/img/down")));
}

void NimbralUpDate::onSelectPathClicked(const QString &startFolder)
{
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("选择安装路径"),
                                                             platform::nativePath(startFolder),
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and the path in the field stays.
    if (chosen.isEmpty())
        return;
    m_pEdtInstallPath->setText(installpaths::installPathInChosenFolder(chosen));
}

void NimbralUpDate::onCarouselTimeout()
{
    // The index names the picture to show now and moves on afterwards, so the ticks show img1,
    // img2, img1 and so on.
    m_pLbBackImg->setPixmap(
        loadPicture(QStringLiteral(":/img/img%1").arg(m_nImgIndex), devicePixelRatioF()));
    if (++m_nImgIndex > kLastCarouselImage)
        m_nImgIndex = 1;
}

void NimbralUpDate::onProtocolLinkActivated(const QString &link)
{
    platform::openWebPage(link);
}

void NimbralUpDate::mousePressEvent(QMouseEvent *event)
{
    m_ptPress = event->localPos().toPoint();
}

void NimbralUpDate::mouseReleaseEvent(QMouseEvent *)
{
    m_ptPress = QPoint(0, 0);
}

void NimbralUpDate::mouseMoveEvent(QMouseEvent *event)
{
    // (0, 0) stands for "no drag in progress", so a press exactly there starts none.
    if (m_ptPress.isNull())
        return;
    // The press point is the cursor's offset inside the frameless window: pressed at (40, 10) and
    // dragged to screen position (540, 310), the window moves to (500, 300).
    move(event->globalPos() - m_ptPress);
}
