// A file in the install folder that cannot be replaced (read-only, or a running program) is moved
// to "<name>_old" and the new one put in its place; when even that name is held, the user is told
// which file before anything changed.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include "tests/worker/expected_texts.h"
#include "tests/worker/install_harness.h"
#include "worker/bkinstallthread.h"

namespace {

// Runs whole installs over a folder in which the target file is blocked, then compares the reports
// and the files left behind. writeFile() prepares the folder, setting permissions last so that a
// read-only file can still be filled; the harness serves a package and runs the install. The
// parameterised test covers blocked files that can be set aside, the second test a set-aside name
// that is blocked as well, and the third repeated installs into one folder. A running program must
// stay alive until harness.run() returns, or nothing is blocked.
bool writeFile(const QString &path, const QByteArray &content,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           file.setPermissions(permissions);
}

// No write bit for anyone; the last test checks the installed file for the same state.
const QFile::Permissions kReadOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;

enum class Blocker { ReadOnlyFile, RunningProgram };

struct SetAsideCase {
    const char *name;
    Blocker blocker;
    bool olderSetAsideCopy; // a "<name>_old" from an earlier update is in the way
    // The default lets rows without a read-only older copy leave this out. It has an effect only
    // when olderSetAsideCopy is true.
    bool olderCopyReadOnly = false;
};

// Names the case in ctest's listing and in failure messages.
void PrintTo(const SetAsideCase &param, std::ostream *out)
{
    *out << param.name;
}

const SetAsideCase kSetAsideCases[] = {
    {"ReadOnlyFile", Blocker::ReadOnlyFile, false},
    {"ReadOnlyFileWithOlderCopy", Blocker::ReadOnlyFile, true},
    {"ReadOnlyFileWithReadOnlyOlderCopy", Blocker::ReadOnlyFile, true, true},
    {"RunningProgram", Blocker::RunningProgram, false},
    {"RunningProgramWithOlderCopy", Blocker::RunningProgram, true},
};

class SetAside : public ::testing::TestWithParam<SetAsideCase> {};

// Each case blocks one entry of a two-entry package, with or without an older "_old" file, and
// expects the same end: new content under the entry's name, the blocked content under "_old".
TEST_P(SetAside, MovesTheBlockedFileToItsOldNameAndInstallsTheNewOne)
{
    const SetAsideCase &param = GetParam();
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    const QString entry = param.blocker == Blocker::ReadOnlyFile ? QStringLiteral("bin/tool.dll")
                                                                 : QStringLiteral("Ostrelle.exe");
    // Entry names are appended without a slash, so installPath() has to end in one.
    const QString target = harness.installPath() + entry;
    QByteArray oldContent;
    // Stays unstarted in the read-only cases, where the kill and the wait below do nothing.
    QProcess running;
    if (param.blocker == Blocker::ReadOnlyFile) {
        oldContent = "old tool";
        ASSERT_TRUE(writeFile(target, oldContent, kReadOnly));
    } else {
        // A copy of a real program is needed, since the file has to be executing during the
        // install. Its bytes are kept to recognise it later under the "_old" name.
        oldContent = readAll(QStringLiteral("/bin/sleep"));
        ASSERT_TRUE(
            writeFile(target, oldContent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The 30 seconds have to outlast the install, otherwise the program ends and its file is
        // free again.
        running.start(target, {QStringLiteral("30")});
        ASSERT_TRUE(running.waitForStarted(5000));
    }
    if (param.olderSetAsideCopy) {
        ASSERT_TRUE(
            writeFile(target + QStringLiteral("_old"), "from an earlier update",
                      param.olderCopyReadOnly ? kReadOnly : QFile::ReadOwner | QFile::WriteOwner));
    }
    const QByteArray newContent = "version 2 of " + entry.toUtf8();
    harness.addPackage(QStringLiteral("client.zip"),
                       {{entry, newContent}, {QStringLiteral("readme.txt"), "Zelvany"}});

    const InstallRun run = harness.run();
    running.kill();
    running.waitForFinished(5000);

    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    EXPECT_EQ(run.failureCount(), 0) << reports;
    // One report for each of the two entries: setting a file aside adds none of its own.
    EXPECT_EQ(run.reportsWithId(REPORT_UNPACK).size(), 2) << reports;
    EXPECT_EQ(run.reports.last().id, REPORT_FINISHED) << reports;
    EXPECT_EQ(readAll(target), newContent)
        << "the new " << entry.toStdString() << " was not installed";
    // Where an older copy existed, this also proves that it was replaced, as its text was "from an
    // earlier update".
    EXPECT_EQ(readAll(target + QStringLiteral("_old")), oldContent)
        << "the blocked file was not kept under its set-aside name";
}

// The row names become part of the test names, so they must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Blockers, SetAside, ::testing::ValuesIn(kSetAsideCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The install has to fail as a whole: the two entries that nothing blocks, Ostrelle.exe and
// readme.txt, must not land either.
TEST(SetAside, WhenTheOldNameIsHeldTooTheUserIsToldWhichFileAndNothingChanges)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    // The file cannot be replaced, and its old set-aside copy, still running from an earlier
    // update, can neither be deleted nor replaced.
    const QString target = harness.installPath() + QStringLiteral("bin/tool.dll");
    const QString setAside = target + QStringLiteral("_old");
    ASSERT_TRUE(writeFile(target, "old tool", kReadOnly));
    const QByteArray runningContent = readAll(QStringLiteral("/bin/sleep"));
    ASSERT_TRUE(writeFile(setAside, runningContent,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess running;
    running.start(setAside, {QStringLiteral("30")});
    ASSERT_TRUE(running.waitForStarted(5000));
    harness.addPackage(QStringLiteral("client.zip"), {{QStringLiteral("Ostrelle.exe"), "client"},
                                                      {QStringLiteral("bin/tool.dll"), "new tool"},
                                                      {QStringLiteral("readme.txt"), "Zelvany"}});

    const InstallRun run = harness.run();
    running.kill();
    running.waitForFinished(5000);
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    // The error text carries the entry's path as the package spells it, which is how the user
    // learns which file is held.
    EXPECT_TRUE(run.endsInOneFailure(REPORT_UNPACK, expected_text::kInstallFailed,
                                     "写入文件失败：bin/tool.dll"))
        << reports;
    ASSERT_FALSE(run.reports.isEmpty());
    EXPECT_EQ(run.reports.last().data.value(QStringLiteral("code")).toInt(), -1)
        << "a half-updated client was reported as installed:\n"
        << reports;
    // Every entry was staged, and none of them landed.
    EXPECT_EQ(run.reportsWithId(REPORT_UNPACK).size(), 4) << reports;
    EXPECT_FALSE(QFile::exists(harness.installPath() + QStringLiteral("readme.txt")));
    EXPECT_FALSE(QFile::exists(harness.installPath() + QStringLiteral("Ostrelle.exe")));
    EXPECT_EQ(readAll(target), "old tool");
    EXPECT_EQ(readAll(setAside), runningContent);
    // The list is exact and comes sorted by name, so a leftover temporary file in bin would show
    // up as an extra element.
    EXPECT_EQ(QDir(harness.installPath() + QStringLiteral("bin")).entryList(QDir::Files),
              QStringList({QStringLiteral("tool.dll"), QStringLiteral("tool.dll_old")}))
        << "the new content was left behind under another name";
    EXPECT_TRUE(harness.stub().eventBodies().isEmpty()) << "a failed install was reported";
}

// A read-only file of the package lands read-only, so every update after the first has to set
// it aside; the copy one update sets aside must not block the next.
TEST(SetAside, APackageWithAReadOnlyFileInstallsThreeTimesInARow)
{
    // One harness serves all three rounds, so each install finds the folder as the one before left
    // it.
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    const QString target = harness.installPath() + QStringLiteral("bin/tool.dll");
    // Three rounds are the fewest that reach the hard case. The first puts version 1 in place, the
    // second moves it to "_old", and the third has to set version 2 aside while the read-only
    // version 1 still holds that name.
    for (int install = 1; install <= 3; ++install) {
        const QByteArray content = "tool version " + QByteArray::number(install);
        // The third value, true, marks the entry as read-only inside the package.
        harness.addPackage(QStringLiteral("client%1.zip").arg(install),
                           {{QStringLiteral("bin/tool.dll"), content, true},
                            {QStringLiteral("Ostrelle.exe"), "client"}});
        const InstallRun run = harness.run();
        const std::string reports = run.describe().toStdString();
        ASSERT_TRUE(run.ended) << "install " << install << ": " << reports;
        EXPECT_EQ(run.failureCount(), 0) << "install " << install << ": " << reports;
        ASSERT_FALSE(run.reports.isEmpty());
        EXPECT_EQ(run.reports.last().id, REPORT_FINISHED)
            << "install " << install << ": " << reports;
        EXPECT_EQ(readAll(target), content) << "install " << install;
        // Only the write bits are compared, and none may be set; the read bits may differ.
        EXPECT_EQ(QFile::permissions(target) &
                      (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions())
            << "install " << install << ": the file lost its read-only state";
    }
}

} // namespace
