#include "window/nimbralupdate.h"

#include "platform/build_settings.h"
#include "platform/system.h"
#include "window/install_paths.h"
#include "window/installed_product.h"
#include "window/pictures.h"
#include "worker/bkinstallthread.h"

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <memory>
#include <utility>

namespace {

constexpr int kCarouselIntervalMs = 5000;

QString agreementText()
{
    const QString origin = QString::fromUtf8(buildsettings::kAgreementOrigin);
    return QStringLiteral("<p style='color: #878787;'>") +
           QStringLiteral("<a style='color: rgba(255, 255, 255, 0.75);text-decoration: none;' "
                          "href='") +
           origin +
           QStringLiteral("/agreement/index.html#/AIyonghuxieyi'>《Brinthe许可及服务协议》</a>") +
           QStringLiteral(" 和 ") +
           // No blank before href: the product's fixed label text, relied on byte for byte.
           QStringLiteral(
               "<a style='color: rgba(255, 255, 255, 0.75);text-decoration: none;'href='") +
           origin + QStringLiteral("/agreement/index.html#/AIyinsixieyi'>《隐私保护指引》</a></p>");
}

// Every handler of a widget or of the carousel timer is connected this way. The sender lives on the
// GUI thread as the window does, so the handler runs inside the signal, before the click or tick
// that raised it returns: queued, a second click could arrive before the first was handled and, for
// one, start the install twice. The sender is the context, so the connection goes with it.
template <typename Sender, typename Signal, typename Handler>
void connectDirect(Sender *sender, Signal signal, Handler handler)
{
    QObject::connect(sender, signal, sender, std::move(handler), Qt::DirectConnection);
}

template <typename Widget> Widget *placeChild(Widget *widget, const char *objectName, int x, int y)
{
    if (objectName)
        widget->setObjectName(QLatin1String(objectName));
    widget->move(x, y);
    return widget;
}

} // namespace

NimbralUpDate::NimbralUpDate(QWidget *parent) : QWidget(parent)
{
    setWindowFlags(Qt::FramelessWindowHint);
    resize(kWindowWidth, kWindowHeight);

    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(kCarouselIntervalMs);
    m_pTimer->start();
    connectDirect(m_pTimer, &QTimer::timeout, [this] { onCarouselTimeout(); });

    createWelcomeWidgets();

    const QString programFilesDir =
        platform::expandEnvironmentStrings(QStringLiteral("%ProgramFiles%"));
    const std::unique_ptr<QSettings> productKey =
        platform::openRegistryKey(installpaths::kProductKey);
    const QString storedPath = productKey->value(QStringLiteral("path"), QVariant()).toString();
    // Any program the user runs can write the per-user path: alone it would start an unattended
    // elevated install into any folder. Only the folder that the machine-wide entry also names is
    // updated at once; any other is offered in the path field, and the user's click decides.
    const bool updateMode =
        !storedPath.isEmpty() &&
        installedproduct::sameFolder(storedPath, installedproduct::read().location);
    const QString installPath =
        storedPath.isEmpty() ? installpaths::defaultInstallPath(programFilesDir) : storedPath;

    createInstallPathRow(installPath, programFilesDir);

    if (updateMode) {
        beginInstall();
        m_pLbTip->setText(QStringLiteral("正在更新Zelvany"));
    }
}

void NimbralUpDate::createWelcomeWidgets()
{
    m_pLbBackImg = placeChild(new QLabel(this), "m_pLbBackImg", 0, 0);
    m_pLbBackImg->setPixmap(loadPicture(QStringLiteral(":/img/img1"), devicePixelRatioF()));

    m_pLbSplit = placeChild(new QLabel(this), "m_pLbSplit", 0, 323);
    m_pLbTitleIcon = placeChild(new QLabel(this), nullptr, 14, 14);

    m_pBtnClose = placeChild(new QPushButton(this), "m_pBtnClose", 564, 14);
    connectDirect(m_pBtnClose, &QPushButton::clicked, [this] { onCloseClicked(); });

    m_pLbTip = placeChild(new QLabel(QStringLiteral("正在安装Zelvany"), this), "pLbTip", 60, 353);
    m_pLbTip->hide();

    m_pLbProgress = placeChild(new QLabel(QStringLiteral("0%"), this), "m_pLbProgress", 490, 353);
    m_pLbProgress->setAlignment(Qt::AlignRight);
    m_pLbProgress->hide();

    m_pPbDownload = placeChild(new QProgressBar(this), "m_pPbDownload", 60, 388);
    m_pPbDownload->setMaximum(100);
    m_pPbDownload->setMinimum(0);
    m_pPbDownload->setTextVisible(false);
    m_pPbDownload->hide();

    m_pBtnInstall = placeChild(new QPushButton(kInstallNowText, this), "m_pBtnInstall", 211, 305);
    connectDirect(m_pBtnInstall, &QPushButton::clicked, [this] { onInstallClicked(); });

    m_pCbAgree = placeChild(new QCheckBox(QStringLiteral("我已仔细阅读并同意"), this), "m_pCbAgree",
                            30, 380);

    m_pLbProtocol = placeChild(new QLabel(agreementText(), this), "m_pLbProtocol", 160, 380);
    m_pLbProtocol->setAlignment(Qt::AlignLeft);
    connectDirect(m_pLbProtocol, &QLabel::linkActivated,
                  [this](const QString &link) { onProtocolLinkActivated(link); });

    m_pBtnCustom =
        placeChild(new QPushButton(QStringLiteral("自定义安装"), this), "m_pBtnCustom", 484, 378);
    m_pBtnCustom->setIcon(QIcon(QStringLiteral(":/img/down")));
    m_pBtnCustom->setLayoutDirection(Qt::RightToLeft);
    m_pBtnCustom->setIconSize(QSize(20, 20));
    connectDirect(m_pBtnCustom, &QPushButton::clicked, [this] { onCustomClicked(); });
}

void NimbralUpDate::createInstallPathRow(const QString &installPath, const QString &programFilesDir)
{
    m_pEdtInstallPath = placeChild(new QLineEdit(installPath, this), "m_pEdtInstallPath", 30, 414);
    m_pEdtInstallPath->setReadOnly(true);
    m_pEdtInstallPath->hide();

    m_pBtnSelectPath =
        placeChild(new QPushButton(QStringLiteral("浏览"), this), "m_pBtnSelectPath", 502, 414);
    m_pBtnSelectPath->hide();
    // The dialog always starts in the Program Files folder as it was when the window was built.
    connectDirect(m_pBtnSelectPath, &QPushButton::clicked,
                  [this, programFilesDir] { onSelectPathClicked(programFilesDir); });
}

void NimbralUpDate::beginInstall()
{
    m_pBtnClose->hide();
    m_pBtnInstall->hide();
    m_pCbAgree->hide();
    m_pLbProtocol->hide();
    m_pBtnCustom->hide();
    setInstallPathRowOpen(false);

    // The worker has no parent and is never deleted: it ends with the process.
    m_pInstallThread = new BKInstallThread(m_pEdtInstallPath->text(), nullptr);
    BKInstallThread::Settings settings;
    settings.installedRelease = installedproduct::read().release;
    m_pInstallThread->setSettings(settings);
    connect(m_pInstallThread, &BKInstallThread::netReqFinish, this,
            &NimbralUpDate::slt_netReqFinish);
    m_pInstallThread->start(QThread::InheritPriority);

    m_pLbTip->show();
    m_pPbDownload->show();
    m_pLbProgress->show();
}
