// The POSIX side of the Windows rules: permission bits, running executables, symbolic links,
// time zones and the environment, as this system shows them to the layer.

#include "new_file.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace platform;
namespace fs = std::filesystem;

// POSIX leaves the declaration of this variable to the program. It is passed to posix_spawn so
// that the started program gets the same environment.
extern char **environ;

namespace {

// Returns the permission bits together with setuid, setgid and sticky, and masks out the file
// type: 0100644 becomes 0644. It follows links. If stat fails, the failure is recorded and the
// zeroed structure gives 0.
mode_t modeOf(const fs::path &path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Sets an environment variable for one scope and puts the old value back afterwards.
class ScopedEnvironment {
public:
    // A null value removes the variable for the scope, which is not the same as setting it to an
    // empty text.
    ScopedEnvironment(const char *name, const char *value) : m_name(name)
    {
        // The old value is copied before the change, because the pointer from getenv may no longer
        // be valid after setenv or unsetenv.
        if (const char *old = getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
        // The C library keeps the time zone it has parsed, and localtime_r need not look at TZ
        // again. Without this call a changed TZ might go unnoticed.
        tzset();
    }
    // Runs when a failed ASSERT leaves the test early too, so later tests in the same process see
    // the old environment and zone.
    ~ScopedEnvironment()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
        tzset();
    }
    // A copy would restore the variable a second time, possibly after another scope had changed
    // it.
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    std::string m_name;
    // Empty when the variable was not set before, in which case the destructor removes it instead
    // of setting it.
    std::optional<std::string> m_old;
};

// A running copy of sleep, killed and reaped when the scope ends.
class RunningProgram {
public:
    explicit RunningProgram(const fs::path &program)
    {
        const std::string file = program.string();
        // The argument makes sleep end by itself after 30 seconds, should the test die before the
        // destructor can run. The casts are needed because posix_spawn takes pointers to non-const
        // characters, although it does not change them.
        char *argv[] = {const_cast<char *>(file.c_str()), const_cast<char *>("30"), nullptr};
        m_started = posix_spawn(&m_pid, file.c_str(), nullptr, nullptr, argv, environ) == 0;
    }
    ~RunningProgram()
    {
        // Without a started child m_pid may still be 0, and kill with 0 would send SIGKILL to the
        // test's own process group.
        if (m_started) {
            kill(m_pid, SIGKILL);
            // Waits until the process is really gone, so that it neither stays as a zombie nor
            // keeps its program file busy.
            waitpid(m_pid, nullptr, 0);
        }
    }
    RunningProgram(const RunningProgram &) = delete;
    RunningProgram &operator=(const RunningProgram &) = delete;
    bool started() const { return m_started; }

private:
    pid_t m_pid = 0;
    bool m_started = false;
};

// Writes a single byte, so tests can later recognise an untouched file by its size of 1. A
// posixMode of 0 asks for the layer's default mode.
bool writeWholeFile(const std::u16string &path, uint32_t attributes, uint32_t posixMode)
{
    FileHandle *file = createFileForWriting(path, attributes, posixMode);
    return file && writeFile(file, "x", 1) && closeFile(file);
}

} // namespace

// Root passes every permission check of the kernel; the Windows rule must hold all the same.
TEST(PosixSemantics, NoWriteBitsMeansReadOnlyEvenForRoot)
{
    TempFolder temp;
    const fs::path file = temp.path() / "ro.dll";
    ASSERT_TRUE(writeWholeFile(temp.u16(u"ro.dll"), kAttrArchive, 0644));
    fs::permissions(file, fs::perms(0444));
    ASSERT_TRUE(writeWholeFile(temp.u16(u"other.dll"), kAttrArchive, 0644));

    // The file was created writable and lost its write bits by a plain chmod. The attribute
    // therefore has to come from the mode bits and not from anything remembered at creation.
    EXPECT_EQ(fileAttributes(temp.u16(u"ro.dll")), uint32_t{kAttrArchive | kAttrReadOnly});
    EXPECT_EQ(createFileForWriting(temp.u16(u"ro.dll"), kAttrArchive), nullptr);
    // The error is the one the kernel would give an ordinary user. Root gets it too, so the layer
    // has to look at the mode itself before it opens the file.
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(deleteFile(temp.u16(u"ro.dll")));
    // On POSIX a rename needs write permission for the folder, not for the file it replaces, so
    // this refusal does not come from the kernel either.
    EXPECT_FALSE(moveFileReplacing(temp.u16(u"other.dll"), temp.u16(u"ro.dll")));
    EXPECT_EQ(fs::file_size(file), 1u) << "the read-only file was changed";

    // Any one write bit, not only the owner's, makes the file writable again.
    fs::permissions(file, fs::perms(0464));
    // Mode 0464 gives write permission to the group alone, and that is enough to drop the
    // read-only attribute.
    EXPECT_EQ(fileAttributes(temp.u16(u"ro.dll")), uint32_t{kAttrArchive});
    EXPECT_TRUE(deleteFile(temp.u16(u"ro.dll")));
}

TEST(PosixSemantics, PermissionBitsOfNewFiles)
{
    struct Case {
        const char *what;
        uint32_t attributes;
        uint32_t posixMode;
        mode_t expected;
    };
    // Fixes the umask so that the expected modes do not depend on how the test was started. It
    // applies to the whole process and is put back at the end.
    const mode_t umaskNow = umask(0022);
    // A mode of 0 means the default, 0666 less the umask 0022, which is 0644. An asked mode loses
    // the write bits of group and others and the three special bits: 07755 becomes 0755. Read-only
    // then removes the owner's write bit too, so 0775 ends as 0555.
    const Case cases[] = {
        {"default mode less umask", kAttrArchive, 0, 0644},
        {"asked mode, exactly", kAttrArchive, 0755, 0755},
        {"group and others never get write", kAttrArchive, 0666, 0644},
        {"nor with every bit asked for", kAttrArchive, 0777, 0755},
        {"setuid, setgid and sticky never given", kAttrArchive, 07755, 0755},
        {"read-only strips every write bit", kAttrArchive | kAttrReadOnly, 0775, 0555},
        {"read-only with the default mode", kAttrArchive | kAttrReadOnly, 0, 0444},
    };
    for (const Case &c : cases) {
        TempFolder temp;
        ASSERT_TRUE(writeWholeFile(temp.u16(u"f"), c.attributes, c.posixMode)) << c.what;
        EXPECT_EQ(modeOf(temp.path() / "f"), c.expected) << c.what;
        // The call that refuses existing names must follow the same rules as the one that
        // overwrites, so both are checked with each case.
        FileHandle *created = createNewFileForWriting(temp.u16(u"g"), c.attributes, c.posixMode);
        ASSERT_NE(created, nullptr) << c.what;
        EXPECT_TRUE(closeFile(created));
        EXPECT_EQ(modeOf(temp.path() / "g"), c.expected) << c.what << " (new file)";
    }
    umask(umaskNow);
}

// An elevated installer must not leave files behind that any user can change, whatever umask it
// was started with and whatever mode a file it writes over had.
TEST(PosixSemantics, NoUmaskLetsGroupOrOthersWrite)
{
    // With an umask of 0 the kernel removes no bits at all, so the layer has to take away the
    // write bits of group and others by itself.
    const mode_t umaskNow = umask(0);
    TempFolder temp;
    EXPECT_TRUE(writeWholeFile(temp.u16(u"default"), kAttrArchive, 0));
    EXPECT_EQ(modeOf(temp.path() / "default"), mode_t{0644});
    ASSERT_TRUE(writeWholeFile(temp.u16(u"shared"), kAttrArchive, 0600));
    // The file is opened to everyone behind the layer's back. Writing over it does not change its
    // mode by itself, so the layer must set it to 0644.
    fs::permissions(temp.path() / "shared", fs::perms(0666));
    EXPECT_TRUE(writeWholeFile(temp.u16(u"shared"), kAttrArchive, 0));
    EXPECT_EQ(modeOf(temp.path() / "shared"), mode_t{0644}) << "an overwritten file stayed open";
    // Both levels are new, and both must come out as 0755 despite the umask. A plain mkdir with
    // mode 0777 would leave them open to everyone.
    EXPECT_TRUE(createInstallFolder(temp.u16(u"made/deeper/")));
    EXPECT_EQ(modeOf(temp.path() / "made"), mode_t{0755}) << "a folder made for the install";
    EXPECT_EQ(modeOf(temp.path() / "made" / "deeper"), mode_t{0755});
    umask(umaskNow);
}

TEST(PosixSemantics, AskedModeAlsoReplacesTheModeOfAnOverwrittenFile)
{
    TempFolder temp;
    ASSERT_TRUE(writeWholeFile(temp.u16(u"tool"), kAttrArchive, 0600));
    // The mode passed to open counts only when the file is created. For the file already there
    // with 0600, the layer has to change the mode in a separate step.
    ASSERT_TRUE(writeWholeFile(temp.u16(u"tool"), kAttrArchive, 0755));
    EXPECT_EQ(modeOf(temp.path() / "tool"), mode_t{0755});
}

// The installer's set-aside procedure: a running client cannot be overwritten, but it can be
// renamed and a new copy written under its name.
TEST(PosixSemantics, RunningExecutableCanBeMovedAsideButNotOverwritten)
{
    TempFolder temp;
    const fs::path program = temp.path() / "Ostrelle.exe";
    // Copying keeps the permission bits, so the copy can be executed. A private copy is needed
    // because the test tries to overwrite, replace and delete it.
    fs::copy_file("/bin/sleep", program);
    // Declared after the folder and therefore destroyed before it: the program is dead by the time
    // its file is removed.
    RunningProgram running(program);
    ASSERT_TRUE(running.started());

    // exec may still be loading the file; a refusal shows up once it runs.
    FileHandle *file = nullptr;
    // Tries up to 100 times with pauses of 10 ms, about a second in all, and stops at the first
    // refusal with ETXTBSY.
    for (int attempt = 0; attempt < 100; ++attempt) {
        file = createFileForWriting(temp.u16(u"Ostrelle.exe"), kAttrArchive);
        if (!file && errno == ETXTBSY)
            break;
        // Reached after another error as well, when the handle is null. closeFile accepts that and
        // returns false.
        closeFile(file);
        file = nullptr;
        usleep(10000);
    }
    EXPECT_EQ(file, nullptr) << "a running program was opened for writing";
    EXPECT_EQ(errno, ETXTBSY);
    // An open that truncates first and fails later would show up here as a smaller file.
    EXPECT_EQ(fs::file_size(program), fs::file_size("/bin/sleep"))
        << "the running program was truncated";

    // Nor can it be replaced or deleted, as on Windows.
    ASSERT_TRUE(writeWholeFile(temp.u16(u"new.exe"), kAttrArchive, 0755));
    // The kernel would allow both this rename and the deletion below, as they change only the
    // folder's entry. The refusal with ETXTBSY has to come from the layer.
    EXPECT_FALSE(moveFileReplacing(temp.u16(u"new.exe"), temp.u16(u"Ostrelle.exe")))
        << "a running program was replaced";
    EXPECT_EQ(errno, ETXTBSY);
    EXPECT_FALSE(deleteFile(temp.u16(u"Ostrelle.exe"))) << "a running program was deleted";
    EXPECT_EQ(fs::file_size(program), fs::file_size("/bin/sleep"));

    // Moving the running program as the source is allowed: the process keeps its file under the
    // new name, and the old name becomes free for the new copy.
    EXPECT_TRUE(moveFileReplacing(temp.u16(u"Ostrelle.exe"), temp.u16(u"Ostrelle.exe_old")));
    EXPECT_TRUE(writeWholeFile(temp.u16(u"Ostrelle.exe"), kAttrArchive, 0755))
        << "the new client could not be written after the old one was moved aside";
}

TEST(PosixSemantics, SymbolicLinks)
{
    TempFolder temp;
    fs::create_symlink(temp.path() / "missing", temp.path() / "dangling.lnk");
    // The layer has to look at the link itself. A check that follows it would report the name as
    // free although it is taken.
    EXPECT_TRUE(pathExists(temp.u16(u"dangling.lnk"))) << "a dangling link counted as absent";
    EXPECT_EQ(fileAttributes(temp.u16(u"dangling.lnk")),
              uint32_t{kAttrReparsePoint | kAttrArchive});

    // The target is read-only so that the checks below can tell whether an answer comes from the
    // link or from the file behind it.
    ASSERT_TRUE(writeWholeFile(temp.u16(u"target"), kAttrArchive | kAttrReadOnly, 0644));
    fs::create_symlink(temp.path() / "target", temp.path() / "Zelvany.lnk");
    fs::create_directory_symlink(temp.path(), temp.path() / "folder.lnk");
    EXPECT_EQ(fileAttributes(temp.u16(u"Zelvany.lnk")), uint32_t{kAttrReparsePoint | kAttrArchive})
        << "a link answered for the file it points to";
    // A link to a directory carries the directory attribute as well, as it does on Windows, so the
    // kind of the target matters while its read-only state does not.
    EXPECT_EQ(fileAttributes(temp.u16(u"folder.lnk")),
              uint32_t{kAttrReparsePoint | kAttrDirectory});
    // The target's read-only state must not protect the link, and only the link may go.
    EXPECT_TRUE(deleteFile(temp.u16(u"Zelvany.lnk"))) << "a link to a read-only file";
    EXPECT_TRUE(fs::exists(temp.path() / "target")) << "deleting a link deleted its target";
}

TEST(PosixSemantics, NewFileIsPrivateAndNeverFollowsALink)
{
    TempFolder temp;
    ASSERT_TRUE(writeWholeFile(temp.u16(u"victim"), kAttrArchive, 0644));
    fs::create_symlink(temp.path() / "victim", temp.path() / "client.zip");
    fs::create_symlink(temp.path() / "missing", temp.path() / "dangling.zip");
    // The two links catch different mistakes: through the first an existing file could be opened
    // or truncated, through the second a new file could be created somewhere else.
    for (const std::u16string name : {u"client.zip", u"dangling.zip"}) {
        bool nameTaken = false;
        EXPECT_EQ(createNewFile(temp.u16(name), &nameTaken), nullptr) << "a link was followed";
        EXPECT_TRUE(nameTaken);
    }
    // Still the single byte written above.
    EXPECT_EQ(fs::file_size(temp.path() / "victim"), 1u) << "the link's target was changed";
    EXPECT_FALSE(fs::exists(temp.path() / "missing")) << "a dangling link's target was created";

    FileHandle *file = openNewFile(temp.u16(u"fresh.zip"));
    ASSERT_NE(file, nullptr);
    // Stricter than the 0644 of installed files: until it is deleted, the package can be read and
    // written by its owner alone.
    EXPECT_EQ(modeOf(temp.path() / "fresh.zip"), 0600u) << "others could read the package";
    EXPECT_TRUE(deleteOpenFile(file, temp.u16(u"fresh.zip")));
}

TEST(PosixSemantics, DeletingAnOpenFileSparesWhatWasPutUnderItsName)
{
    TempFolder temp;
    const std::u16string path = temp.u16(u"client.zip");
    FileHandle *file = openNewFile(path);
    ASSERT_NE(file, nullptr);
    // POSIX lets another writer of the folder move the open file away and put its own there.
    fs::rename(temp.path() / "client.zip", temp.path() / "moved.zip");
    ASSERT_TRUE(writeWholeFile(path, kAttrArchive, 0644));
    // The handle now belongs to moved.zip, while the path names a different file. The call has to
    // notice that the two no longer match and refuse, instead of deleting by name.
    EXPECT_FALSE(deleteOpenFile(file, path));
    EXPECT_TRUE(fs::exists(temp.path() / "client.zip")) << "a file that was not ours was deleted";
}

// Nothing that changes a file goes through a link: not creating, not truncating, not taking the
// read-only attribute off.
TEST(PosixSemantics, NothingIsChangedThroughALink)
{
    TempFolder temp;
    ASSERT_TRUE(writeWholeFile(temp.u16(u"system.dll"), kAttrArchive | kAttrReadOnly, 0644));
    // One link leads to an existing read-only file, the other to a name that does not exist, so
    // changing and creating through a link are both covered.
    fs::create_symlink(temp.path() / "system.dll", temp.path() / "app.dll");
    fs::create_symlink(temp.path() / "created.dll", temp.path() / "dangling.dll");

    EXPECT_EQ(createFileForWriting(temp.u16(u"app.dll"), kAttrArchive), nullptr);
    EXPECT_EQ(createNewFileForWriting(temp.u16(u"app.dll"), kAttrArchive), nullptr);
    EXPECT_EQ(createFileForWriting(temp.u16(u"dangling.dll"), kAttrArchive), nullptr);
    EXPECT_EQ(createNewFileForWriting(temp.u16(u"dangling.dll"), kAttrArchive), nullptr);
    EXPECT_FALSE(fs::exists(temp.path() / "created.dll")) << "a dangling link made its target";
    // A chmod follows links, so clearing the attribute without checking for a link would make
    // system.dll writable.
    EXPECT_FALSE(clearReadOnly(temp.u16(u"app.dll")));
    // The file was asked for with 0644 and lost its write bit to the read-only attribute, hence
    // 0444.
    EXPECT_EQ(modeOf(temp.path() / "system.dll"), mode_t{0444})
        << "the file behind the link became writable";
    EXPECT_EQ(fs::file_size(temp.path() / "system.dll"), 1u);
}

TEST(PosixSemantics, DevicesAreNeitherReplacedNorMoved)
{
    TempFolder temp;
    // A device has just this one attribute, neither archive nor read-only, by which callers can
    // tell it from a file.
    EXPECT_EQ(fileAttributes(u"/dev/null"), uint32_t{kAttrDevice});
    ASSERT_TRUE(writeWholeFile(temp.u16(u"x"), kAttrArchive, 0644));
    // Run as root, a plain rename or unlink would really remove the system's null device, so the
    // layer must refuse before it tries.
    EXPECT_FALSE(moveFileReplacing(temp.u16(u"x"), u"/dev/null"));
    EXPECT_FALSE(moveFileReplacing(u"/dev/null", temp.u16(u"x")));
    EXPECT_FALSE(deleteFile(u"/dev/null"));
    EXPECT_TRUE(fs::exists("/dev/null"));
}

TEST(PosixSemantics, LocalTimeUsesTheZonesCurrentOffset)
{
    {
        // In a POSIX zone text the sign is reversed: -5:30 means five and a half hours ahead of
        // UTC. The name in angle brackets is only a label.
        ScopedEnvironment zone("TZ", "<+0530>-5:30");
        FileTime utc = 0;
        ASSERT_TRUE(localCalendarTimeToFileTime({2020, 7, 1, 12, 0, 0, 0}, &utc));
        // The first number is midnight UTC of that day. Noon local time less 5:30 is 06:30, which
        // adds 6 * 3600 + 1800 seconds.
        EXPECT_EQ(utc, fileTimeFromUnixSeconds(1593561600 + 6 * 3600 + 1800)) // 06:30 UTC
            << "12:00 at UTC+05:30 is not 06:30 UTC";
    }
    {
        // Central European time with summer time: January and July get the same offset, the
        // one in force today.
        ScopedEnvironment zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        const time_t now = time(nullptr);
        struct tm today {};
        ASSERT_NE(localtime_r(&now, &today), nullptr);
        // Seconds east of UTC at this moment: 3600 when the test runs in winter, 7200 in summer.
        // Taking it from the system keeps the test valid all year.
        const int64_t offsetNow = today.tm_gmtoff;
        for (const int month : {1, 7}) {
            FileTime utc = 0;
            ASSERT_TRUE(localCalendarTimeToFileTime({2020, month, 1, 12, 0, 0, 0}, &utc));
            // The struct counts years from 1900 and months from 0, so 120 is 2020 and month - 1 is
            // needed. The remaining fields stay zero.
            struct tm calendar {};
            calendar.tm_year = 120;
            calendar.tm_mon = month - 1;
            calendar.tm_mday = 1;
            calendar.tm_hour = 12;
            // timegm reads the calendar time as if it were UTC, and subtracting the offset gives
            // the real moment. Run in winter, noon becomes 11:00 UTC for January and July alike;
            // run in summer, 10:00 for both.
            EXPECT_EQ(utc, fileTimeFromUnixSeconds(timegm(&calendar) - offsetNow))
                << "month " << month;
        }
    }
}

TEST(PosixSemantics, ExpansionFromTheEnvironment)
{
    ScopedEnvironment variable("KESTROVA_TEST_FOLDER", "/srv/安装");
    // Only the variable is replaced. The backslashes after it stay, since expansion does not
    // convert separators.
    EXPECT_EQ(expandEnvironmentStrings(u"%KESTROVA_TEST_FOLDER%\\Kestrova\\"),
              u"/srv/安装\\Kestrova\\");
    // Two references side by side: the percent sign that closes the first must not be taken as the
    // start of the second.
    EXPECT_EQ(expandEnvironmentStrings(u"%KESTROVA_TEST_FOLDER%%KESTROVA_TEST_FOLDER%"),
              u"/srv/安装/srv/安装");
    // The undefined name uses up both its percent signs. If its closing sign could open a new
    // reference, the rest would be expanded to the folder.
    EXPECT_EQ(expandEnvironmentStrings(u"%NOT_DEFINED_HERE%KESTROVA_TEST_FOLDER%"),
              u"%NOT_DEFINED_HERE%KESTROVA_TEST_FOLDER%");
    {
        // Bytes that are no UTF-8 become U+FFFD; characters beyond the BMP keep both halves.
        ScopedEnvironment bytes("KESTROVA_TEST_BYTES", "a\xC3(\xFF\xF0\x9F\x98\x80");
        // C3 starts a two-byte character but is followed by a bracket, so it alone is replaced and
        // the bracket survives. FF can never occur in UTF-8. The last four bytes are one
        // character, stored as two UTF-16 units.
        EXPECT_EQ(expandEnvironmentStrings(u"%KESTROVA_TEST_BYTES%"), u"a\uFFFD(\uFFFD\U0001F600");
    }
    {
        // Systems other than Windows do not normally set this variable, so the layer has /opt as
        // its own value for it.
        ScopedEnvironment unset("ProgramFiles", nullptr);
        EXPECT_EQ(expandEnvironmentStrings(u"%ProgramFiles%\\Kestrova\\"), u"/opt\\Kestrova\\");
    }
    {
        // A value from the environment goes before the built-in one.
        ScopedEnvironment set("ProgramFiles", "/usr/local");
        EXPECT_EQ(expandEnvironmentStrings(u"%ProgramFiles%\\Kestrova\\"),
                  u"/usr/local\\Kestrova\\");
    }
}

TEST(PosixSemantics, DebuggerIsSeenThroughTracerPid)
{
    // The check needs a process that is being traced, so a child lets its parent trace it and
    // reports the answer through its exit code.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(2);
        // Exit code 1 means that the debugger was seen, 0 that it was not, and 2 above that
        // tracing was refused. _exit ends the child without running the exit handlers and output
        // buffers inherited from the test program.
        _exit(isDebuggerPresent() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to read, so the test stops here in that case.
    ASSERT_TRUE(WIFEXITED(status));
    // Containers and hardened systems may forbid ptrace. That says nothing about the layer, so the
    // test is skipped and does not fail.
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "this system does not allow tracing";
    EXPECT_EQ(WEXITSTATUS(status), 1) << "a traced process did not see its debugger";
}
