// What the user can do on the welcome screen: the agreement gate, closing, the install-path row,
// browsing, the agreement links, the carousel and dragging the frameless window.

#include "window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// QIcon has no comparison of its own, so both icons are rendered at the same size and their pixels
// compared. 20 x 20 is the size of the arrow pictures.
bool showsIcon(const QPushButton *button, const QString &resourcePath)
{
    const QSize size(20, 20);
    return button->icon().pixmap(size).toImage() == QIcon(resourcePath).pixmap(size).toImage();
}

// Delivers one mouse event straight to the widget, without moving the real cursor. The local point
// is turned into a global one at the widget's present position, so the same local point means
// another global one after the window has moved.
void sendMouse(QWidget *target, QEvent::Type type, QPoint local, Qt::MouseButtons held)
{
    // Qt reports the button that caused an event apart from those held down: a move has no causing
    // button, and a release names the left button while none is held any more.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, target->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Receives the addresses that the window asks the system browser to open.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Found by its name through setUrlHandler, which is why the class needs Q_OBJECT and the moc
    // include at the end.
    void open(const QUrl &url) { opened << url; }
};

} // namespace

using WindowInteractionTest = WindowTest;

TEST_F(WindowInteractionTest, InstallNeedsTheAgreementTicked)
{
    NimbralUpDate &window = showWindow();
    auto *install = child<QPushButton>("m_pBtnInstall");

    // The first click comes with the box still unticked and must lead to the reminder only; the
    // same click after ticking starts the install.
    QTest::mouseClick(install, Qt::LeftButton);
    ASSERT_EQ(answerer.boxes.size(), 1) << "no agreement reminder";
    const SeenMessageBox &reminder = answerer.boxes.first();
    EXPECT_EQ(reminder.title, QStringLiteral("提示"));
    EXPECT_EQ(reminder.text, QStringLiteral("请仔细阅读并同意服务协议与隐私保护指引"));
    EXPECT_EQ(reminder.icon, QMessageBox::Information);
    EXPECT_EQ(reminder.buttons, QMessageBox::Ok);
    EXPECT_FALSE(child<QCheckBox>("m_pCbAgree")->isChecked()) << "the box was ticked for the user";
    EXPECT_TRUE(install->isVisible()) << "the welcome screen changed without the agreement";
    EXPECT_FALSE(child<QLabel>("pLbTip")->isVisible()) << "installing began without the agreement";

    QTest::mouseClick(child<QCheckBox>("m_pCbAgree"), Qt::LeftButton);
    QTest::mouseClick(install, Qt::LeftButton);
    EXPECT_FALSE(install->isVisible());
    EXPECT_TRUE(child<QLabel>("pLbTip")->isVisible()) << "ticking and clicking did not install";
    EXPECT_EQ(child<QLabel>("pLbTip")->text(), QStringLiteral("正在安装Zelvany"));
    // The test build's worker cannot reach a server: its failure closes the window.
    ASSERT_TRUE(answerer.waitForBoxes(2));
    // The reminder is still the first entry in the list, so the failure is the second and last.
    EXPECT_EQ(answerer.boxes.last().title, QStringLiteral("错误"));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(WindowInteractionTest, CloseAsksFirstAndOnlyYesCloses)
{
    // One window serves all the answers, so Yes has to come last: it closes the window.
    const struct {
        QMessageBox::StandardButton answer;
        bool closes;
    } cases[] = {
        {QMessageBox::No, false},
        {QMessageBox::Escape, false},
        {QMessageBox::Yes, true},
    };
    NimbralUpDate &window = showWindow();
    for (const auto &c : cases) {
        // Without clearing, the count would include the questions of the earlier rounds.
        answerer.boxes.clear();
        // The answer is set before the click because the box is shown and answered while the click
        // is still being handled.
        answerer.answerBoxesWith(c.answer);
        QTest::mouseClick(child<QPushButton>("m_pBtnClose"), Qt::LeftButton);
        ASSERT_EQ(answerer.boxes.size(), 1) << "closing did not ask, answer " << c.answer;
        const SeenMessageBox &question = answerer.boxes.first();
        EXPECT_EQ(question.title, QStringLiteral("提示"));
        EXPECT_EQ(question.text, QStringLiteral("确定要取消安装并退出吗?"));
        EXPECT_EQ(question.icon, QMessageBox::Information);
        EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(question.defaultButton, QMessageBox::No) << "a stray Enter would quit";
        EXPECT_EQ(window.isVisible(), !c.closes) << "answer " << c.answer;
    }
}

TEST_F(WindowInteractionTest, CustomToggleOpensAndClosesThePathRow)
{
    NimbralUpDate &window = showWindow();
    auto *toggle = child<QPushButton>("m_pBtnCustom");
    EXPECT_TRUE(showsIcon(toggle, QStringLiteral(":/img/down")));

    // The path row adds 40 pixels to the height, 426 to 466. The third click shows that the row
    // opens again after it was folded.
    const struct {
        QSize windowSize;
        bool rowShown;
        const char *icon;
    } afterClicks[] = {
        {{600, 466}, true, ":/img/up"},
        {{600, 426}, false, ":/img/down"},
        {{600, 466}, true, ":/img/up"},
    };
    const QPoint topLeft = window.pos();
    int click = 0;
    for (const auto &expected : afterClicks) {
        ++click;
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ(window.size(), expected.windowSize) << "after click " << click;
        EXPECT_EQ(child<QLineEdit>("m_pEdtInstallPath")->isVisible(), expected.rowShown)
            << "after click " << click;
        EXPECT_EQ(child<QPushButton>("m_pBtnSelectPath")->isVisible(), expected.rowShown)
            << "after click " << click;
        EXPECT_TRUE(showsIcon(toggle, QLatin1String(expected.icon))) << "after click " << click;
        EXPECT_EQ(window.pos(), topLeft) << "the window moved while growing";
    }
}

TEST_F(WindowInteractionTest, BrowsingAppendsTheProductFolderAndAlwaysStartsInProgramFiles)
{
    QTemporaryDir games;
    ASSERT_TRUE(games.isValid());
    showWindow();
    // The browse button belongs to the path row and is hidden until the row is opened.
    QTest::mouseClick(child<QPushButton>("m_pBtnCustom"), Qt::LeftButton);
    auto *path = child<QLineEdit>("m_pEdtInstallPath");

    // The cases build on each other: the cancelled dialog returns an empty string and must leave
    // the path that the second case set.
    const struct {
        QString chosen;
        QString expectedPath;
    } cases[] = {
        {games.path(), games.path() + QStringLiteral("/Kestrova/")},
        // A root ends in a separator already: the doubled slash is kept as the dialog gave it.
        {QStringLiteral("/"), QStringLiteral("//Kestrova/")},
        // Cancelled: the last choice stands.
        {QString(), QStringLiteral("//Kestrova/")},
    };
    for (const auto &c : cases) {
        answerer.answerFolderDialogsWith({c.chosen});
        QTest::mouseClick(child<QPushButton>("m_pBtnSelectPath"), Qt::LeftButton);
        EXPECT_EQ(path->text(), c.expectedPath)
            << "after choosing '" << qPrintable(c.chosen) << "'";
    }
    // The cancelled dialog counts too, so three clicks make three starts.
    ASSERT_EQ(answerer.folderDialogStarts.size(), 3) << "the browse button opened no dialog";
    for (const QString &start : answerer.folderDialogStarts) {
        // After the first choice the field names another folder, so a dialog that followed the
        // field would start there.
        EXPECT_EQ(start, QDir(programFilesDir()).absolutePath())
            << "the dialog must start in Program Files, not at the last choice";
    }
}

TEST_F(WindowInteractionTest, AgreementLinksOpenInTheBrowser)
{
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    showWindow();
    auto *protocol = child<QLabel>("m_pLbProtocol");
    const QString first = QStringLiteral("https://127.0.0.1:1/agreement/index.html#/AIyonghuxieyi");
    const QString second = QStringLiteral("https://127.0.0.1:1/agreement/index.html#/AIyinsixieyi");

    // The signal is emitted directly, so the test does not depend on where the link text lies
    // within the label.
    emit protocol->linkActivated(first);
    emit protocol->linkActivated(second);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    EXPECT_EQ(browser.opened, QList<QUrl>({QUrl(first), QUrl(second)}));
    // Reading the agreement is not accepting it: opening the links leaves the box unticked.
    EXPECT_FALSE(child<QCheckBox>("m_pCbAgree")->isChecked());
}

TEST_F(WindowInteractionTest, CarouselShowsPictureOneForTwoTicksThenAlternates)
{
    NimbralUpDate &window = showWindow();
    auto *timer = window.findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    auto *picture = child<QLabel>("m_pLbBackImg");
    // The first tick still shows picture one, the second changes to picture two, and from then on
    // they take turns.
    const char *expected[] = {":/img/img1", ":/img/img2", ":/img/img1", ":/img/img2"};
    int tick = 0;
    for (const char *resource : expected) {
        ++tick;
        // Fires the tick by the signal's name, without waiting for the interval; the window reacts
        // before the call returns.
        QMetaObject::invokeMethod(timer, "timeout");
        EXPECT_TRUE(showsPicture(picture, QLatin1String(resource)))
            << "tick " << tick << " should show " << resource;
    }
}

TEST_F(WindowInteractionTest, DraggingMovesTheWindowWithTheCursor)
{
    NimbralUpDate &window = showWindow();
    // A known position makes the expected ones below simple sums.
    window.move(100, 100);

    // The pressed point stays under the cursor.
    sendMouse(&window, QEvent::MouseButtonPress, QPoint(200, 50), Qt::LeftButton);
    // The press was at global (300, 150) and this move is at (330, 170), so the window follows by
    // (30, 20) from (100, 100) to (130, 120).
    sendMouse(&window, QEvent::MouseMove, QPoint(230, 70), Qt::LeftButton);
    EXPECT_EQ(window.pos(), QPoint(130, 120));
    sendMouse(&window, QEvent::MouseButtonRelease, QPoint(230, 70), Qt::NoButton);

    // After the release, moving does nothing.
    sendMouse(&window, QEvent::MouseMove, QPoint(260, 90), Qt::LeftButton);
    // The move still reports the left button as held, so it is the release before it that ended
    // the drag.
    EXPECT_EQ(window.pos(), QPoint(130, 120));

    // A press at the very corner reads as "no drag".
    sendMouse(&window, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton);
    // QPoint(0, 0) is Qt's null point, the same as no stored press. If the drag had begun, the
    // window would now be at (170, 160).
    sendMouse(&window, QEvent::MouseMove, QPoint(40, 40), Qt::LeftButton);
    EXPECT_EQ(window.pos(), QPoint(130, 120));
}

#include "window_interaction_test.moc"
