#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

class BKInstallThread;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QProgressBar;
class QPushButton;
class QTimer;

// The installer's only window: a frameless 600-pixel-wide window with a picture carousel on top
// and, below it, either the welcome widgets or the install progress. The style sheet selects it by
// its class name and its children by their object names.
class NimbralUpDate : public QWidget {
    Q_OBJECT
public:
    explicit NimbralUpDate(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private slots:
    void slt_netReqFinish(int type, const QString &data);

private:
    // The install button says this until the install has finished: its text is the window's only
    // record of a finished install.
    static inline const QString kInstallNowText = QStringLiteral("立即安装");
    static inline const QString kOpenClientText = QStringLiteral("立即打开");
    static constexpr int kWindowWidth = 600;
    static constexpr int kWindowHeight = 426;
    // With the install-path row open below the welcome widgets.
    static constexpr int kWindowHeightWithPathRow = 466;

    void createWelcomeWidgets();
    void createInstallPathRow(const QString &installPath, const QString &programFilesDir);
    void beginInstall();
    void setInstallPathRowOpen(bool open);

    void onInstallClicked();
    void onCloseClicked();
    void onCustomClicked();
    void onSelectPathClicked(const QString &startFolder);
    void onCarouselTimeout();
    void onProtocolLinkActivated(const QString &link);

    void showFailure(const QString &message, const QString &error);
    void showProgress(int type, qint64 recv, qint64 total);
    void setProgressText(const QString &text);
    void showFinished(qint64 release);

    void createDesktopShortcut();
    // release: the release number of what was installed, recorded for the next install to be held
    // against; -1 when the package came without a release statement.
    void writeRegistryEntries(qint64 release);

    QPoint m_ptPress;
    QTimer *m_pTimer = nullptr;
    int m_nImgIndex = 1;
    QLabel *m_pLbBackImg = nullptr;
    QLabel *m_pLbSplit = nullptr;
    QLabel *m_pLbTitleIcon = nullptr;
    QPushButton *m_pBtnClose = nullptr;
    QPushButton *m_pBtnInstall = nullptr;
    QCheckBox *m_pCbAgree = nullptr;
    QLabel *m_pLbProtocol = nullptr;
    QPushButton *m_pBtnCustom = nullptr;
    QLineEdit *m_pEdtInstallPath = nullptr;
    QPushButton *m_pBtnSelectPath = nullptr;
    QLabel *m_pLbTip = nullptr;
    QLabel *m_pLbProgress = nullptr;
    QProgressBar *m_pPbDownload = nullptr;
    BKInstallThread *m_pInstallThread = nullptr;
    bool m_bCustomExpand = false;
};
