// What the window shows right after it is built: the welcome state for a fresh install, the
// installing state at once when an earlier install left its path in the product key.

#include "window_fixture.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

// One row per named child, checked by expectChildren in both states. The position is relative to
// the parent widget. A null text means the text is not compared, whereas "" demands an empty one.
struct ExpectedChild {
    const char *objectName;
    QPoint position;
    const char *text;
    bool visibleWhenWelcoming;
    bool visibleWhenInstalling;
};

// Positions hold in both states; only visibility differs. The path field and its browse button are
// hidden in either state but must exist, and the button's caption is compared even so. The texts
// of m_pLbProtocol and m_pEdtInstallPath are left null here because the tests below check them.
const ExpectedChild kChildren[] = {
    {"m_pLbBackImg", {0, 0}, nullptr, true, true},
    {"m_pLbSplit", {0, 323}, "", true, true},
    {"m_pBtnClose", {564, 14}, "", true, false},
    {"pLbTip", {60, 353}, "正在安装Zelvany", false, true},
    {"m_pLbProgress", {490, 353}, "0%", false, true},
    {"m_pPbDownload", {60, 388}, nullptr, false, true},
    {"m_pBtnInstall", {211, 305}, "立即安装", true, false},
    {"m_pCbAgree", {30, 380}, "我已仔细阅读并同意", true, false},
    {"m_pLbProtocol", {160, 380}, nullptr, true, false},
    {"m_pBtnCustom", {484, 378}, "自定义安装", true, false},
    {"m_pEdtInstallPath", {30, 414}, nullptr, false, false},
    {"m_pBtnSelectPath", {502, 414}, "浏览", false, false},
};

// The QAbstractButton cast covers both push buttons and the check box. Any other widget yields a
// null string, which compares equal to "", so a row for such a widget needs a null text to show
// that nothing is checked.
QString textOf(const QWidget *widget)
{
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return QString();
}

} // namespace

class WindowStatesTest : public WindowTest {
protected:
    void expectChildren(bool installing)
    {
        for (const ExpectedChild &expected : kChildren) {
            auto *widget = child<QWidget>(expected.objectName);
            // In this void helper an ASSERT leaves only the helper: a missing child ends the loop,
            // but the calling test carries on.
            ASSERT_NE(widget, nullptr);
            EXPECT_EQ(widget->pos(), expected.position) << expected.objectName << " is misplaced";
            const bool visible =
                installing ? expected.visibleWhenInstalling : expected.visibleWhenWelcoming;
            // isVisible is true only if every ancestor is shown as well, so the window must be on
            // screen before this runs.
            EXPECT_EQ(widget->isVisible(), visible)
                << expected.objectName << (visible ? " is missing" : " shows up")
                << (installing ? " while installing" : " on the welcome screen");
            // The tip has its own wording when an update starts from a stored path, so the table's
            // text applies to it only on the welcome screen, where the label is hidden.
            if (expected.text && !(installing && QLatin1String(expected.objectName) == "pLbTip")) {
                EXPECT_EQ(textOf(widget), QString::fromUtf8(expected.text)) << expected.objectName;
            }
        }
    }
};

TEST_F(WindowStatesTest, FreshInstallShowsTheWelcomeScreenWithTheProgramFilesPath)
{
    NimbralUpDate &window = showWindow();

    EXPECT_EQ(window.size(), QSize(600, 426));
    // Qt sets the Window flag on a top-level widget by itself, so it is masked out. The rest must
    // match exactly; one more hint would fail.
    EXPECT_EQ(window.windowFlags() & ~Qt::Window, Qt::FramelessWindowHint)
        << "the window must have no title bar or border";
    expectChildren(false);
    EXPECT_FALSE(child<QCheckBox>("m_pCbAgree")->isChecked()) << "agreement ticked for the user";
    EXPECT_TRUE(showsPicture(child<QLabel>("m_pLbBackImg"), QStringLiteral(":/img/img1")));
    // The field is hidden in this state but must already hold the default folder, with its closing
    // backslash.
    EXPECT_EQ(child<QLineEdit>("m_pEdtInstallPath")->text(),
              programFilesDir() + QStringLiteral("\\Kestrova\\"));
    EXPECT_TRUE(child<QLineEdit>("m_pEdtInstallPath")->isReadOnly());
    // An exact match: AlignRight combined with AlignVCenter would fail.
    EXPECT_EQ(child<QLabel>("m_pLbProgress")->alignment(), Qt::AlignRight);
    EXPECT_EQ(child<QProgressBar>("m_pPbDownload")->maximum(), 100);
    EXPECT_FALSE(child<QProgressBar>("m_pPbDownload")->isTextVisible());

    // The title label is the one child without an object name.
    QList<QLabel *> unnamed;
    for (QLabel *label : window.findChildren<QLabel *>())
        if (label->objectName().isEmpty())
            unnamed << label;
    // The search covers the whole widget tree, so a second unnamed label at any depth fails here.
    // Stopping also keeps first() off an empty list.
    ASSERT_EQ(unnamed.size(), 1);
    EXPECT_EQ(unnamed.first()->pos(), QPoint(14, 14));
    EXPECT_TRUE(unnamed.first()->text().isEmpty());

    // A null name matches any timer; the direct-children option keeps out timers that belong to
    // child widgets.
    auto *carousel = window.findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(carousel, nullptr);
    EXPECT_TRUE(carousel->isActive());
    EXPECT_EQ(carousel->interval(), 5000);
    EXPECT_TRUE(answerer.boxes.isEmpty());
    EXPECT_FALSE(
        QFileInfo::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/registry")))
        << "looking for an earlier install left folders behind";
}

TEST_F(WindowStatesTest, AgreementTextLinksTheVendorsAgreementPages)
{
    showWindow();
    const QString origin = QStringLiteral("https://127.0.0.1:1");
    const QString anchor =
        QStringLiteral("<a style='color: rgba(255, 255, 255, 0.75);text-decoration: none;'");
    // The markup is compared as one string, so single blanks count: the first link has one before
    // href, the second has none.
    EXPECT_EQ(
        child<QLabel>("m_pLbProtocol")->text(),
        QStringLiteral("<p style='color: #878787;'>") + anchor + QStringLiteral(" href='") +
            origin +
            QStringLiteral("/agreement/index.html#/AIyonghuxieyi'>《Brinthe许可及服务协议》</a>"
                           " 和 ") +
            anchor + QStringLiteral("href='") + origin +
            QStringLiteral("/agreement/index.html#/AIyinsixieyi'>《隐私保护指引》</a></p>"));
}

TEST_F(WindowStatesTest, AnEmptyStoredPathCountsAsAFreshInstall)
{
    // Stored before the window is built, because the state is chosen then.
    storeInstallPath(QString());
    showWindow();
    expectChildren(false);
    EXPECT_EQ(child<QLineEdit>("m_pEdtInstallPath")->text(),
              programFilesDir() + QStringLiteral("\\Kestrova\\"));
}

// The worker of the tests talks to a port where nothing listens, so the update ends in its error
// box and the window closes: the report really travels from the worker thread to the window.
TEST_F(WindowStatesTest, StoredPathStartsTheUpdateAtOnceAndKeepsThePathAsStored)
{
    // Mixed separators and no final one, so that converting slashes or appending a backslash would
    // show.
    const QString stored = QStringLiteral("D:/Games\\Kestrova");
    storeEarlierInstall(stored);
    NimbralUpDate &window = showWindow();

    // Must precede the wait below: the window closes after the error box, and the rows expected to
    // be visible would then fail.
    expectChildren(true);
    EXPECT_EQ(child<QLabel>("pLbTip")->text(), QStringLiteral("正在更新Zelvany"));
    EXPECT_EQ(child<QLineEdit>("m_pEdtInstallPath")->text(), stored)
        << "the stored path must be used exactly as stored";
    EXPECT_TRUE(window.findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly)->isActive())
        << "carousel stopped while installing";

    ASSERT_TRUE(answerer.waitForBoxes(1)) << "the worker's failure never reached the user";
    EXPECT_EQ(answerer.boxes.first().title, QStringLiteral("错误"));
    EXPECT_EQ(answerer.boxes.first().icon, QMessageBox::Critical);
    EXPECT_FALSE(window.isVisible()) << "the window stays open after the error box";
}

// The per-user key is the user's to write, and so every program's the user runs: alone it must
// not start an unattended elevated install. The machine-wide entry has to name the same folder,
// as Windows would resolve the two.
TEST_F(WindowStatesTest, StoredPathStartsTheUpdateOnlyWhereTheMachineWideEntryNamesItToo)
{
    const struct {
        const char *name;
        QString stored;
        QString location; // empty: no machine-wide entry
        bool update;
    } cases[] = {
        {"same folder, other separators", QStringLiteral("D:/Games/Kestrova/"),
         QStringLiteral("D:\\Games\\Kestrova\\"), true},
        {"letters in another case", QStringLiteral("d:\\GAMES\\kestrova\\"),
         QStringLiteral("D:\\Games\\Kestrova\\"), true},
        {"doubled separator, no final one", QStringLiteral("D://Kestrova"),
         QStringLiteral("D:\\Kestrova\\"), true},
        {"no machine-wide entry", QStringLiteral("C:/Windows/System32/"), QString(), false},
        {"another folder", QStringLiteral("C:/Windows/System32/Kestrova/"),
         QStringLiteral("D:\\Games\\Kestrova\\"), false},
        {"a parent folder", QStringLiteral("D:/Games/"), QStringLiteral("D:\\Games\\Kestrova\\"),
         false},
        {"a network path for a rooted one", QStringLiteral("\\\\games\\Kestrova\\"),
         QStringLiteral("\\games\\Kestrova\\"), false},
        {"a letter only Unicode folds to K", QStringLiteral("D:/Games/\u212Aestrova/"),
         QStringLiteral("D:\\Games\\Kestrova\\"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's entries; otherwise the case without a machine-wide entry
        // would inherit the location stored just before it.
        forgetEarlierInstall();
        storeInstallPath(c.stored);
        if (!c.location.isEmpty())
            storeInstallLocation(c.location);
        showWindow();
        expectChildren(c.update);
        // Holds for refused cases too: the welcome screen then offers the stored path instead of
        // the Program Files default.
        EXPECT_EQ(child<QLineEdit>("m_pEdtInstallPath")->text(), c.stored)
            << "the stored path is not the one offered or updated";
        // Only an update ends in a box, so the other cases skip the wait.
        EXPECT_TRUE(!c.update || answerer.waitForBoxes(1)) << "the update never ended";
        // Emptied so that the next case's wait counts only its own box.
        answerer.boxes.clear();
    }
}
