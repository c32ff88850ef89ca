// The update journal is read back at the next start: what it wrote parses to the same steps, and
// anything else, a path that leaves the install folder above all, is refused as a whole.

#include <gtest/gtest.h>

#include "worker/update_journal.h"

namespace {

// One step of each kind, with a size given only for the files to be placed. The last path has a
// space and characters outside ASCII: a reader that split lines at every space, or did not decode
// UTF-8, would not give it back.
UpdateJournal sampleJournal()
{
    UpdateJournal journal;
    journal.createdFolder = true;
    journal.steps = {{SwitchStep::Kind::MakeFolder, QStringLiteral("bin"), 0},
                     {SwitchStep::Kind::BackUp, QStringLiteral("bin/core.dll"), 0},
                     {SwitchStep::Kind::Place, QStringLiteral("bin/core.dll"), 5000},
                     {SwitchStep::Kind::Place, QStringLiteral("数据/说明 文件.txt"), 12}};
    return journal;
}

TEST(UpdateJournal, ReadsBackWhatItWroteWithItsProgress)
{
    // Progress is appended after the steps, so the reader has to go through several phase and
    // count lines and keep the last complete ones: Undoing replaces Switching, while the count
    // stays at 3.
    const QByteArray text = journalText(sampleJournal()) +
                            phaseLine(UpdateJournal::Phase::Switching) + stepsDoneLine(3) +
                            phaseLine(UpdateJournal::Phase::Undoing) + "done 2";
    UpdateJournal parsed;
    ASSERT_TRUE(parseJournal(text, &parsed)) << text.toStdString();
    EXPECT_TRUE(parsed.createdFolder);
    EXPECT_EQ(parsed.phase, UpdateJournal::Phase::Undoing);
    // The last line lacks its end: a kill cut it off, and it does not count.
    EXPECT_EQ(parsed.stepsDone, 3);
    ASSERT_EQ(parsed.steps.size(), 4);
    // Compares field by field and prints the index, so a failure names the step that was read back
    // wrongly.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(parsed.steps[i].kind, sampleJournal().steps[i].kind) << i;
        EXPECT_EQ(parsed.steps[i].path, sampleJournal().steps[i].path) << i;
        EXPECT_EQ(parsed.steps[i].size, sampleJournal().steps[i].size) << i;
    }
}

struct DamagedJournal {
    const char *name;
    QByteArray text;
};

void PrintTo(const DamagedJournal &param, std::ostream *out)
{
    *out << param.name;
}

// Wraps one step in a journal that is otherwise well formed: a known version, a count of 1 and a
// valid phase. A refusal can then only come from the step itself.
QByteArray withStep(const QByteArray &step)
{
    return "kestrova-update-journal 1\nfolder existing\n" + step + "\nend 1\nphase switching\n";
}

// Each text breaks one rule. The cases after UnknownStep concern the frame around the steps
// instead: CountDisagrees lists one step but ends with 2, and MoreDoneThanSteps claims two
// finished steps out of one.
const DamagedJournal kDamagedJournals[] = {
    {"Empty", ""},
    {"OtherVersion", "kestrova-update-journal 2\nfolder existing\nend 0\nphase staging\n"},
    {"ParentLevel", withStep("backup ../outside.txt")},
    {"ParentLevelInside", withStep("place 3 bin/../../outside.txt")},
    {"AbsolutePosix", withStep("backup /etc/passwd")},
    {"AbsoluteWindows", withStep("backup C:\\Windows\\win.ini")},
    {"DriveRelative", withStep("mkdir C:temp")},
    {"DeviceName", withStep("place 1 bin/CON")},
    {"AlternateStream", withStep("place 1 a.txt:stream")},
    {"IntoTheStagingFolder", withStep("backup .kestrova-new/a.txt")},
    {"OverTheJournal", withStep("place 1 .kestrova-journal")},
    {"EmptyLevel", withStep("backup bin//a.txt")},
    {"NotUtf8", withStep("backup \xff\xfe.txt")},
    {"NegativeSize", withStep("place -1 a.txt")},
    {"UnknownStep", withStep("delete a.txt")},
    {"CountDisagrees", "kestrova-update-journal 1\nfolder existing\nbackup a.txt\nend 2\nphase "
                       "switching\n"},
    {"NoPhase", "kestrova-update-journal 1\nfolder existing\nbackup a.txt\nend 1\n"},
    {"StagingWithSteps", withStep("backup a.txt").replace("phase switching", "phase staging")},
    {"MoreDoneThanSteps", withStep("backup a.txt") + "done 2\n"},
    {"UnknownPhase", withStep("backup a.txt") + "phase over\n"},
};

class DamagedJournalTest : public ::testing::TestWithParam<DamagedJournal> {};

// Only the return value is checked. What a refused parse leaves in the output is not promised
// here, so callers should not use it.
TEST_P(DamagedJournalTest, IsRefusedAsAWhole)
{
    UpdateJournal parsed;
    EXPECT_FALSE(parseJournal(GetParam().text, &parsed)) << GetParam().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Journals, DamagedJournalTest, ::testing::ValuesIn(kDamagedJournals),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
