// How the window reacts to the worker's reports: progress on one bar, failures in one box, and the
// finished state with the system registration of the installed client.

#include "window_fixture.h"

#include "platform/system.h"
#include "window/install_paths.h"
#include "worker/bkinstallthread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The registry keys that the cases read back: the product key holds "path" and "pchannl", the
// uninstall key the values from "DisplayName" to "ReleaseNumber".
const QString kProductKey = installpaths::kProductKey;
const QString kUninstallKey = installpaths::kUninstallKey;

// One worker report with the bar value and label text it must leave in a fresh window. A
// QProgressBar whose value was never set reads -1, which is why -1 can stand for an untouched bar.
struct ProgressCase {
    const char *name;
    int type;
    const char *data;
    int barValue; // -1: the bar keeps its value (no value set yet)
    const char *label;
};

// The download fills 0 to 50 and the unpacking 50 to 100, with fractions cut off. One third
// unpacked is 50 + 50 * 1 / 3 = 66.67, shown as 66; one byte short of 5 GB is 49.99, shown as 49,
// so 50 means that the download is complete. The 5 GB totals do not fit into 32 bits. Without a
// total the label counts in units of 1048576 bytes: 12897485 / 1048576 gives 12.3 MB.
const ProgressCase kProgressCases[] = {
    {"download half", REPORT_DOWNLOAD, R"({"code":0,"total":200,"recv":100})", 25, "25%"},
    {"unpack half", REPORT_UNPACK, R"({"code":0,"total":200,"recv":100})", 75, "75%"},
    {"unpack a third", REPORT_UNPACK, R"({"code":0,"total":3,"recv":1})", 66, "66%"},
    {"unpack done", REPORT_UNPACK, R"({"code":0,"total":7,"recv":7})", 100, "100%"},
    {"download done", REPORT_DOWNLOAD, R"({"code":0,"total":7,"recv":7})", 50, "50%"},
    {"5 GB package, half", REPORT_DOWNLOAD, R"({"code":0,"total":5368709120,"recv":2684354560})",
     25, "25%"},
    {"5 GB package, one byte short", REPORT_DOWNLOAD,
     R"({"code":0,"total":5368709120,"recv":5368709119})", 49, "49%"},
    {"no size announced", REPORT_DOWNLOAD, R"({"code":0,"total":-1,"recv":12897485})", -1,
     "12.3 MB"},
    {"code sent as a string is no error", REPORT_DOWNLOAD, R"({"code":"5","total":200,"recv":200})",
     50, "50%"},
    {"update information is not progress", REPORT_UPDATE_INFO,
     R"({"code":0,"total":200,"recv":100})", -1, "0%"},
};

// An executable "Ostrelle.exe" that writes its working folder into a marker file.
void writeClientStandIn(const QString &folder, const QString &marker)
{
    // QFile::open does not create missing parent folders, so the folder has to exist first.
    QDir().mkpath(folder);
    QFile client(folder + QStringLiteral("/Ostrelle.exe"));
    ASSERT_TRUE(client.open(QIODevice::WriteOnly));
    // The first line lets the system run the file as a shell script despite its .exe name. The
    // marker path stands in single quotes, so it may contain spaces but no single quote.
    client.write(QStringLiteral("#!/bin/sh\npwd > '%1'\n").arg(marker).toUtf8());
    // QFile buffers its writes; closing puts the whole script on disk before anything can start
    // it.
    client.close();
    // A newly created file lacks the execute permission, and without it the client could not be
    // started.
    client.setPermissions(client.permissions() | QFile::ExeOwner);
}

// Polls until the file has content or the time is up. Existence alone would be too early: the
// shell creates the marker for the redirection before pwd has written into it. The size is read
// once more after the loop, so content that arrives at the deadline still counts.
bool waitForFile(const QString &path, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // QFileInfo caches what it has read, so each round builds a new one. A missing file has size 0
    // and keeps the loop going; qWait lets the window's events run meanwhile.
    while (QFileInfo(path).size() == 0 && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    return QFileInfo(path).size() > 0;
}

} // namespace

class ReportHandlingTest : public WindowTest {
protected:
    // Writes into the path field directly, which works while the path row is still folded away.
    // Call it after showWindow and before the finished report, because the registration takes its
    // folder from this field.
    void useInstallPath(const QString &path)
    {
        child<QLineEdit>("m_pEdtInstallPath")->setText(path);
    }
    // The smallest report that states success: no release number, so nothing is recorded for it.
    QString finishedReport() const { return QStringLiteral(R"({"code":0})"); }
};

TEST_F(ReportHandlingTest, ProgressReportsFillOneBarInTwoHalves)
{
    for (const ProgressCase &c : kProgressCases) {
        // Each case needs a new window, so that the bar starts unset and the label at "0%";
        // otherwise a case that expects no change would see the values of the case before it.
        showWindow();
        report(c.type, QString::fromUtf8(c.data));
        EXPECT_EQ(child<QProgressBar>("m_pPbDownload")->value(), c.barValue) << c.name;
        EXPECT_EQ(child<QLabel>("m_pLbProgress")->text(), QString::fromUtf8(c.label)) << c.name;
        // The list of boxes is not cleared between the cases, so one unexpected error also fails
        // the cases that follow; the first name printed is the one that caused it.
        EXPECT_TRUE(answerer.boxes.isEmpty()) << c.name << " showed an error";
    }
}

TEST_F(ReportHandlingTest, FailureReportShowsMessageAndErrorThenCloses)
{
    NimbralUpDate &window = showWindow();
    // Brings the bar to 25 first, so that the checks at the end can tell a kept value from one
    // that was never set.
    report(REPORT_DOWNLOAD, QStringLiteral(R"({"code":0,"total":200,"recv":100})"));
    report(REPORT_DOWNLOAD, QStringLiteral(R"({"code":-1,"message":"A","error":"B"})"));

    ASSERT_EQ(answerer.boxes.size(), 1) << "the failure was not shown";
    const SeenMessageBox &box = answerer.boxes.first();
    EXPECT_EQ(box.title, QStringLiteral("错误"));
    // Message and error are joined by a single carriage return, with the message first.
    EXPECT_EQ(box.text, QStringLiteral("A\rB"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_FALSE(window.isVisible()) << "the window stays after the error";
    // The failure report carries neither total nor recv; the bar and the label must keep the last
    // real progress instead of falling back to 0.
    EXPECT_EQ(child<QProgressBar>("m_pPbDownload")->value(), 25);
    EXPECT_EQ(child<QLabel>("m_pLbProgress")->text(), QStringLiteral("25%"));
}

// The error part of a failure report comes from the network: a server's reason phrase, an address,
// an entry name. Markup in it must reach the user as the characters it is, never as a link.
TEST_F(ReportHandlingTest, FailureTextIsShownAsPlainText)
{
    const QString error =
        QStringLiteral("<a href='https://attacker.example/fix.exe'>点此修复</a><img src='x'>");
    showWindow();
    // Building the report as a JSON object leaves the escaping to Qt; the markup arrives in the
    // window exactly as it stands in the error string.
    QJsonObject failure{{QStringLiteral("code"), -1},
                        {QStringLiteral("message"), QStringLiteral("下载安装包失败")},
                        {QStringLiteral("error"), error}};
    report(REPORT_DOWNLOAD, QString::fromUtf8(QJsonDocument(failure).toJson()));

    ASSERT_EQ(answerer.boxes.size(), 1);
    EXPECT_EQ(answerer.boxes.first().text, QStringLiteral("下载安装包失败\r") + error);
    // Comparing the text is not enough, since the string is the same in either format. With
    // QMessageBox's default, Qt::AutoText, text that looks like markup is rendered as rich text.
    EXPECT_EQ(answerer.boxes.first().textFormat, Qt::PlainText)
        << "a server's markup would show as a clickable link";
    EXPECT_EQ(answerer.boxes.first().title, QStringLiteral("错误"));
    EXPECT_EQ(answerer.boxes.first().icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.boxes.first().buttons, QMessageBox::Ok);
}

// The percentage label is sized for "0%"; a download of unknown size shows a byte count there.
TEST_F(ReportHandlingTest, ProgressLabelFitsAByteCountAndKeepsItsRightEdge)
{
    // An update shows the installing widgets at once; its failure box comes only when events run.
    storeEarlierInstall(QStringLiteral("/nonexistent/Kestrova/"));
    showWindow();
    auto *label = child<QLabel>("m_pLbProgress");
    // Read before any report, as the edge to hold. QRect::right() is x + width - 1, so a label
    // that grows by 30 pixels must also move its x 30 pixels to the left.
    const int rightEdge = label->geometry().right();
    // The reports go to one window in turn, so the label has to fit a short text, a longer one and
    // then a short one again. 1073636966 / 1048576 is just under 1023.9 and is rounded to it; a
    // quarter unpacked is 50 + 12.5, cut to 62.
    const struct {
        int type;
        const char *data;
        const char *shown;
    } reports[] = {
        {REPORT_DOWNLOAD, R"({"code":0,"total":-1,"recv":12897485})", "12.3 MB"},
        {REPORT_DOWNLOAD, R"({"code":0,"total":-1,"recv":1073636966})", "1023.9 MB"},
        {REPORT_UNPACK, R"({"code":0,"total":4,"recv":1})", "62%"},
    };
    for (const auto &r : reports) {
        report(r.type, QString::fromUtf8(r.data));
        ASSERT_EQ(label->text(), QString::fromUtf8(r.shown));
        // The size hint is the width that the current text needs in the label's font; a narrower
        // label would clip it.
        EXPECT_GE(label->width(), label->sizeHint().width()) << r.shown << " is cut off";
        EXPECT_EQ(label->geometry().right(), rightEdge) << r.shown << " moved the right edge";
        EXPECT_EQ(label->y(), 353) << r.shown;
    }
    // Lets the update's failure box appear and be answered while the window still exists, instead
    // of leaving it pending at the end of the test.
    answerer.waitForBoxes(1);
}

TEST_F(ReportHandlingTest, FinishedReportWithAnErrorCodeIsAFailure)
{
    NimbralUpDate &window = showWindow();
    // The code decides, not the report type: a finished report with a code other than 0 takes the
    // same path as a failed download.
    report(REPORT_FINISHED, QStringLiteral(R"({"code":3,"message":"M","error":"E"})"));

    ASSERT_EQ(answerer.boxes.size(), 1);
    EXPECT_EQ(answerer.boxes.first().text, QStringLiteral("M\rE"));
    EXPECT_FALSE(window.isVisible());
    EXPECT_NE(child<QPushButton>("m_pBtnInstall")->text(), QStringLiteral("立即打开"));
    // SetUp emptied the registry, so a valid value here could only have been written during this
    // test.
    EXPECT_FALSE(registryValue(kProductKey, QStringLiteral("path")).isValid())
        << "a failed install was registered";
    EXPECT_FALSE(QFileInfo::exists(desktopDir() + QStringLiteral("/Zelvany.lnk")));
}

TEST_F(ReportHandlingTest, FinishedReportShowsTheCompletionPictureAndStopsTheCarousel)
{
    // The finished report's data is not read beyond its code: empty data completes too.
    for (const QString &data : {QString(), finishedReport()}) {
        // The round before registered an install, and with that still stored the next window would
        // start as an update.
        forgetEarlierInstall();
        NimbralUpDate &window = showWindow();
        // Leaves the bar at 50, so the finished state is reached from half-filled progress widgets
        // that have to disappear.
        report(REPORT_DOWNLOAD, QStringLiteral(R"({"code":0,"total":10,"recv":10})"));
        report(REPORT_FINISHED, data);

        const char *context = data.isEmpty() ? "empty data" : "code 0";
        // An empty name matches an object of any name; the search stays with the window's direct
        // children, so timers inside its widgets are not found.
        auto *carousel = window.findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        EXPECT_FALSE(carousel->isActive()) << context;
        // The install button is used again: it returns with a new text and place and now opens the
        // client.
        auto *open = child<QPushButton>("m_pBtnInstall");
        EXPECT_TRUE(open->isVisible()) << context;
        EXPECT_EQ(open->text(), QStringLiteral("立即打开")) << context;
        EXPECT_EQ(open->pos(), QPoint(210, 273)) << context;
        EXPECT_TRUE(child<QPushButton>("m_pBtnClose")->isVisible()) << context;
        for (const char *gone : {"m_pPbDownload", "m_pLbProgress", "pLbTip", "m_pLbSplit"})
            EXPECT_FALSE(child<QWidget>(gone)->isVisible()) << gone << " still shown, " << context;
        auto *picture = child<QLabel>("m_pLbBackImg");
        // The label is 426 pixels high, like the window with the path row folded, while the
        // picture has 466. The next check compares the label's pixmap, not its visible part, so
        // the difference in height does not disturb it.
        EXPECT_EQ(picture->size(), QSize(600, 426)) << context;
        EXPECT_TRUE(showsPicture(picture, QStringLiteral(":/img/fulfill"))) << context;
        EXPECT_TRUE(answerer.boxes.isEmpty()) << context;
    }
}

TEST_F(ReportHandlingTest, FinishedInstallIsRegisteredWithTheSystem)
{
    const struct {
        QString installPath;
        QString displayIcon;
        QString uninstallString;
    } cases[] = {
        {programFilesDir() + QStringLiteral("\\Kestrova\\"),
         programFilesDir() + QStringLiteral("\\Kestrova\\Ostrelle.exe"),
         QLatin1Char('"') +
             QString(programFilesDir()).replace(QLatin1Char('/'), QLatin1Char('\\')) +
             QStringLiteral("\\Kestrova\\uninstall.exe\"")},
        {QStringLiteral("D:/Games/Kestrova/"), QStringLiteral("D:/Games/Kestrova/Ostrelle.exe"),
         QStringLiteral("\"D:\\Games\\Kestrova\\uninstall.exe\"")},
        {QStringLiteral("D://Kestrova/"), QStringLiteral("D://Kestrova/Ostrelle.exe"),
         QStringLiteral("\"D:\\Kestrova\\uninstall.exe\"")},
        // Unquoted, Windows would first try to run "D:\My.exe" with the rest as arguments.
        {QStringLiteral("D:/My Apps/Kestrova/"), QStringLiteral("D:/My Apps/Kestrova/Ostrelle.exe"),
         QStringLiteral("\"D:\\My Apps\\Kestrova\\uninstall.exe\"")},
    };
    for (const auto &c : cases) {
        const std::string context = c.installPath.toStdString();
        // Values of an earlier install, without its path (which would start an update): the
        // channel is overwritten, unrelated values stay, the old shortcut is replaced.
        forgetEarlierInstall();
        platform::openRegistryKey(kProductKey)
            ->setValue(QStringLiteral("pchannl"), QStringLiteral("x"));
        platform::openRegistryKey(kProductKey)
            ->setValue(QStringLiteral("other"), QStringLiteral("kept"));
        // forgetEarlierInstall removed the desktop folder. It must exist again, both for the old
        // link and because an install without a desktop folder makes no shortcut.
        QDir().mkpath(desktopDir());
        // The old link leads nowhere. QFile::exists reports false for such a link although its
        // name is taken, so this also covers replacing a shortcut whose client is gone.
        QFile::link(QStringLiteral("/nonexistent/old/Ostrelle.exe"),
                    desktopDir() + QStringLiteral("/Zelvany.lnk"));
        // The window comes after the stored values, so that it starts with them in place as on a
        // real second install.
        showWindow();
        useInstallPath(c.installPath);
        report(REPORT_FINISHED, finishedReport());

        // The path is stored character for character, even with mixed or doubled separators.
        EXPECT_EQ(registryValue(kProductKey, QStringLiteral("path")).toString(), c.installPath)
            << context;
        EXPECT_EQ(registryValue(kProductKey, QStringLiteral("pchannl")).toString(),
                  QStringLiteral("tervola"))
            << context;
        EXPECT_EQ(registryValue(kProductKey, QStringLiteral("other")).toString(),
                  QStringLiteral("kept"));
        const struct {
            const char *name;
            QString value;
        } uninstallValues[] = {
            {"DisplayIcon", c.displayIcon},
            {"DisplayName", QStringLiteral("Zelvany")},
            {"DisplayVersion", QStringLiteral("v2.0")},
            {"Publisher", QStringLiteral("Kestrova")},
            {"UninstallString", c.uninstallString},
            // The folder that the next start may update unattended.
            {"InstallLocation", c.uninstallString.mid(1, c.uninstallString.size() - 2)
                                    .chopped(int(qstrlen("uninstall.exe")))},
        };
        for (const auto &value : uninstallValues) {
            EXPECT_EQ(registryValue(kUninstallKey, QLatin1String(value.name)).toString(),
                      value.value)
                << value.name << " for " << context;
        }

        const QString shortcut = desktopDir() + QStringLiteral("/Zelvany.lnk");
        // On this system QFile::link makes a symbolic link, so the shortcut is checked as one in
        // spite of its .lnk name.
        EXPECT_TRUE(QFileInfo(shortcut).isSymLink()) << "no desktop shortcut for " << context;
        // Drive-letter paths mean nothing here; the Program Files one must lead to the client.
        const QString client = platform::nativePath(c.displayIcon);
        if (QDir::isAbsolutePath(client)) {
            // The target also shows that the old link was replaced, since that one led to another
            // folder.
            EXPECT_EQ(QFileInfo(shortcut).symLinkTarget(), client)
                << "the shortcut does not lead to the client for " << context;
        }
    }

    // The flags are numbers (REG_DWORD 1), not the text "true".
    for (const char *flag : {"NoModify", "NoRepair"}) {
        // Reads what the last case left; the registry is cleared at the start of a round, not at
        // its end.
        const QVariant value = registryValue(kUninstallKey, QLatin1String(flag));
        EXPECT_EQ(value.toInt(), 1) << flag;
        EXPECT_NE(value.toString(), QStringLiteral("true")) << flag;
        // A QVariant holding true also gives 1 from toInt(), so the text form and the line in the
        // backing file are checked as well.
        EXPECT_TRUE(
            registryFileText(kUninstallKey).contains(QLatin1String(flag) + QStringLiteral("=1")))
            << flag << " is not stored as the number 1";
    }
}

TEST_F(ReportHandlingTest, TheReleaseInstalledIsRecordedOnlyWhenTheWorkerNamesIt)
{
    const QString releaseNumber = QStringLiteral("ReleaseNumber");
    // Only a positive JSON number is recorded. A missing number, a negative one and a number sent
    // as text leave no release behind.
    const struct {
        const char *report;
        int recorded; // 0: nothing recorded
    } cases[] = {
        {R"({"code":0,"release":7})", 7},
        {R"({"code":0})", 0},
        {R"({"code":0,"release":-3})", 0},
        {R"({"code":0,"release":"9"})", 0},
    };
    for (const auto &c : cases) {
        // Without this the 7 of the first case would still be stored and be read as the result of
        // the cases after it.
        forgetEarlierInstall();
        showWindow();
        useInstallPath(programFilesDir() + QStringLiteral("\\Kestrova\\"));
        report(REPORT_FINISHED, QString::fromUtf8(c.report));
        // A value that does not exist reads as an invalid QVariant, whose toInt() is 0, so one
        // comparison serves both outcomes.
        EXPECT_EQ(registryValue(kUninstallKey, releaseNumber).toInt(), c.recorded) << c.report;
        if (c.recorded) {
            EXPECT_TRUE(registryFileText(kUninstallKey)
                            .contains(releaseNumber + QStringLiteral("=%1").arg(c.recorded)))
                << "the release is not stored as a number (REG_DWORD)";
        }
    }
}

TEST_F(ReportHandlingTest, NoDesktopFolderMeansNoShortcutButARegisteredInstall)
{
    // The test rests on this: SetUp removed the folder, and nothing may have made it again before
    // the window starts.
    ASSERT_FALSE(QFileInfo::exists(desktopDir()));
    showWindow();
    useInstallPath(programFilesDir() + QStringLiteral("\\Kestrova\\"));
    report(REPORT_FINISHED, finishedReport());

    EXPECT_FALSE(QFileInfo::exists(desktopDir())) << "the installer made a desktop folder";
    // The missing shortcut must not end the work early: the path is still stored and the
    // completion screen still appears.
    EXPECT_EQ(registryValue(kProductKey, QStringLiteral("path")).toString(),
              programFilesDir() + QStringLiteral("\\Kestrova\\"))
        << "without a desktop the install was not registered";
    EXPECT_EQ(child<QPushButton>("m_pBtnInstall")->text(), QStringLiteral("立即打开"));
}

TEST_F(ReportHandlingTest, OpenNowStartsTheClientInItsFolderAndCloses)
{
    // Holds the marker outside the install folder and deletes it when the test ends.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder = programFilesDir() + QStringLiteral("/Kestrova");
    const QString marker = scratch.filePath(QStringLiteral("client-started"));
    // The client has to be in place before the click below, which starts it.
    writeClientStandIn(folder, marker);

    NimbralUpDate &window = showWindow();
    // Names the same folder as the one above, but with backslashes as on Windows; the window has
    // to turn it into a path that this system can open.
    useInstallPath(programFilesDir() + QStringLiteral("\\Kestrova\\"));
    report(REPORT_FINISHED, finishedReport());
    QTest::mouseClick(child<QPushButton>("m_pBtnInstall"), Qt::LeftButton);

    EXPECT_FALSE(window.isVisible()) << "the installer stays open after opening the client";
    // The client runs as a process of its own, so its marker appears some time after the click has
    // returned.
    ASSERT_TRUE(waitForFile(marker, 10000)) << "the client never started";
    QFile started(marker);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    // pwd ends its output with a line break, which trimmed() removes. Both sides are made
    // canonical, because a symbolic link in the path would give one folder two spellings.
    EXPECT_EQ(QDir(QString::fromUtf8(started.readAll()).trimmed()).canonicalPath(),
              QDir(folder).canonicalPath())
        << "the client did not start in its install folder";
    EXPECT_TRUE(answerer.boxes.isEmpty());
}

TEST_F(ReportHandlingTest, CloseAfterFinishingDoesNotAsk)
{
    NimbralUpDate &window = showWindow();
    report(REPORT_FINISHED, finishedReport());
    // The same button asks for confirmation on the welcome screen; once the install is finished
    // there is nothing left to cancel.
    QTest::mouseClick(child<QPushButton>("m_pBtnClose"), Qt::LeftButton);
    EXPECT_TRUE(answerer.boxes.isEmpty()) << "closing a finished install asked a question";
    EXPECT_FALSE(window.isVisible());
}
