// Registry keys, the desktop shortcut, launching the client and path conversion, as the window
// uses them on this system.

#include "platform/system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Sets an environment variable for one scope and puts the old value back afterwards.
class ScopedVariable {
public:
    // Keeps the old value before changing anything: once set() has run, the value the destructor
    // must put back is gone.
    ScopedVariable(const char *name, const std::optional<QString> &value) : m_name(name)
    {
        // Tells an unset variable from one set to an empty text. Unset leaves m_old without a
        // value, so the destructor removes the variable again instead of leaving it behind empty.
        if (qEnvironmentVariableIsSet(name))
            m_old = qEnvironmentVariable(name);
        set(value);
    }
    ~ScopedVariable() { set(m_old); }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    // No value means the variable is removed, not emptied. Both the constructor and the destructor
    // go through here, so a test can also ask for a variable to be missing.
    void set(const std::optional<QString> &value)
    {
        if (value)
            qputenv(m_name, value->toLocal8Bit());
        else
            qunsetenv(m_name);
    }
    // Only the pointer is kept, and the destructor still uses it, so the name must outlive this
    // object. The tests pass string literals.
    const char *m_name;
    std::optional<QString> m_old;
};

// A file that cannot be opened reads as empty, so callers compare with content that is not empty.
// A link is followed: the result is the content of its target.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces earlier content and succeeds only if every byte was accepted. Given a link, it writes
// to the link's target.
bool writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

TEST(NativePath, WindowsSeparatorsBecomeSlashes)
{
    struct Case {
        QString windows;
        QString native;
    };
    // Each backslash becomes one slash and nothing is merged: in the second case "\/" turns into
    // "//". Paths that already use slashes, relative paths and the empty path keep their form.
    const Case cases[] = {
        {"/opt\\Kestrova\\", "/opt/Kestrova/"},
        {"/opt\\Kestrova\\/bin\\tool.dll_old", "/opt/Kestrova//bin/tool.dll_old"},
        {"/home/u/Kestrova/", "/home/u/Kestrova/"},
        {"data\\info.txt", "data/info.txt"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nativePath(c.windows), c.native) << qPrintable(c.windows);
}

// Follows the default path from variable to folder: expanding it leaves the backslashes alone, and
// nativePath() then makes them separators. Without that second step, a system with "/" as its
// separator would take "\Kestrova\" as part of one folder's name.
TEST(NativePath, DefaultInstallPathIsAUsableFolder)
{
    QTemporaryDir root;
    ScopedVariable programFiles("ProgramFiles", root.path());
    const QString installPath = expandEnvironmentStrings("%ProgramFiles%") + "\\Kestrova\\";
    EXPECT_EQ(installPath, root.path() + "\\Kestrova\\");
    ASSERT_TRUE(QDir().mkpath(nativePath(installPath)));
    EXPECT_TRUE(QFileInfo(root.path() + "/Kestrova").isDir())
        << "the install folder was not created where the path points";
}

TEST(RegistryKeys, LiveInOneIniFilePerKey)
{
    QTemporaryDir home;
    ScopedVariable homeVariable("HOME", home.path());
    struct Case {
        const char *what;
        std::optional<QString> configHome;
        QString key;
        QString expectedFile;
    };
    // The parts of a key become folders under "registry" and the last part names the .ini file. A
    // relative XDG_CONFIG_HOME counts as unset, so the third case falls back to .config in HOME,
    // like the second.
    const Case cases[] = {
        {"XDG_CONFIG_HOME set", home.path() + "/config", "HKEY_CURRENT_USER\\Software\\Kestrova",
         home.path() + "/config/registry/HKEY_CURRENT_USER/Software/Kestrova.ini"},
        {"XDG_CONFIG_HOME unset", std::nullopt,
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrova",
         home.path() + "/.config/registry/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/"
                       "CurrentVersion/Uninstall/Kestrova.ini"},
        {"XDG_CONFIG_HOME relative", QString("relative/config"),
         "HKEY_CURRENT_USER\\Software\\Kestrova",
         home.path() + "/.config/registry/HKEY_CURRENT_USER/Software/Kestrova.ini"},
    };
    for (const Case &c : cases) {
        ScopedVariable configHome("XDG_CONFIG_HOME", c.configHome);
        // The opened key is a temporary that ends with this statement, and the file is looked for
        // right after it, so the value has to be on disk by then.
        openRegistryKey(c.key)->setValue("path", "x");
        EXPECT_TRUE(QFileInfo::exists(c.expectedFile))
            << c.what << ": the key was not written to " << qPrintable(c.expectedFile);
        QFile::remove(c.expectedFile);
    }
    // Where backslash is an ordinary character, a key taken directly as a file name would give a
    // single file with this whole name in the current folder.
    EXPECT_FALSE(
        QFileInfo::exists(QDir::current().filePath("HKEY_CURRENT_USER\\Software\\Kestrova")))
        << "the key was written into the working folder";
}

TEST(RegistryKeys, ReadingAMissingKeyCreatesNothing)
{
    QTemporaryDir root;
    ScopedVariable configHome("XDG_CONFIG_HOME", root.path() + "/config");
    // A missing value comes back as an invalid QVariant. The next check looks at the top folder,
    // so that even a partly made folder path is noticed.
    EXPECT_FALSE(openRegistryKey("HKEY_CURRENT_USER\\Software\\Kestrova")->value("path").isValid());
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/config"))
        << "looking for a value made the key's folders";
}

TEST(RegistryKeys, StringsAndNumbersRoundTrip)
{
    QTemporaryDir configHome;
    ScopedVariable variable("XDG_CONFIG_HOME", configHome.path());
    const QString key = "HKEY_CURRENT_USER\\Software\\Kestrova";
    // Backslashes, one of them at the very end, and the Chinese text below are what the INI format
    // has to escape or encode, so they show whether a value survives the trip.
    const QString installPath = "C:\\Program Files\\Kestrova\\";
    const QString displayName = QString::fromUtf8("Zelvany 客户端");
    {
        // Ends with this block, so that its values are written out before the file is read below
        // and before the key is opened a second time.
        auto settings = openRegistryKey(key);
        settings->setValue("path", installPath);
        settings->setValue("pchannl", "tervola");
        settings->setValue("DisplayName", displayName);
        settings->setValue("NoModify", 1);
    }
    const QByteArray ini =
        readAll(configHome.path() + "/registry/HKEY_CURRENT_USER/Software/Kestrova.ini");
    // QSettings puts keys without a group under [General] in an INI file.
    EXPECT_TRUE(ini.startsWith("[General]")) << ini.constData();
    // The line breaks on both sides make this match the whole line: the number stands there plain,
    // without quotes, and "NoModify=10" would not pass.
    EXPECT_TRUE(ini.contains("\nNoModify=1\n")) << ini.constData();

    auto settings = openRegistryKey(key);
    EXPECT_EQ(settings->value("path").toString(), installPath)
        << "the next start would not find the install folder";
    EXPECT_EQ(settings->value("pchannl").toString(), "tervola");
    EXPECT_EQ(settings->value("DisplayName").toString(), displayName);
    // toInt() reports through this flag whether the stored text could be converted, which the
    // returned number alone does not tell.
    bool isNumber = false;
    EXPECT_EQ(settings->value("NoModify").toInt(&isNumber), 1);
    EXPECT_TRUE(isNumber) << "the flag did not read back as a number";
    EXPECT_FALSE(settings->contains("missing"));
}

TEST(Desktop, FolderIsFoundButNeverCreated)
{
    QTemporaryDir home;
    ScopedVariable homeVariable("HOME", home.path());
    // Set along with HOME so that the settings of the account running the tests have no part in
    // which desktop folder is found.
    ScopedVariable configHome("XDG_CONFIG_HOME", home.path() + "/config");
    EXPECT_EQ(desktopFolder(), QString()) << "a missing desktop folder was reported";
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/Desktop")) << "a desktop folder was made";

    ASSERT_TRUE(QDir().mkpath(home.path() + "/Desktop"));
    EXPECT_EQ(desktopFolder(), home.path() + "/Desktop");
}

TEST(Desktop, ShortcutReplacesWhateverHadItsName)
{
    struct Case {
        const char *what;
        // Puts something under the shortcut's name before it is made. The cases below capture
        // nothing, so they fit this plain function pointer.
        void (*prepare)(const QString &link, const QString &folder);
    };
    const Case cases[] = {
        {"nothing", [](const QString &, const QString &) {}},
        {"a file", [](const QString &link, const QString &) { writeAll(link, "old shortcut"); }},
        {"a link to an earlier install",
         [](const QString &link, const QString &folder) {
             // The target has to exist here, which sets this case apart from the dangling link
             // after it.
             writeAll(folder + "/old.exe", "old");
             QFile::link(folder + "/old.exe", link);
         }},
        {"a dangling link", [](const QString &link,
                               const QString &folder) { QFile::link(folder + "/gone.exe", link); }},
        // What a program without rights plants for the elevated installer to write through.
        {"a link to a file elsewhere",
         [](const QString &link, const QString &folder) {
             QFile::link(folder + "/elsewhere/victim.txt", link);
         }},
        {"a dangling link to elsewhere",
         [](const QString &link, const QString &folder) {
             QFile::link(folder + "/elsewhere/made.txt", link);
         }},
    };
    for (const Case &c : cases) {
        // A new folder for each case, so nothing that an earlier case planted or created can
        // affect the listings below.
        QTemporaryDir folder;
        ASSERT_TRUE(QDir().mkpath(folder.path() + "/Kestrova"));
        ASSERT_TRUE(writeAll(folder.path() + "/Kestrova/Ostrelle.exe", "client"));
        ASSERT_TRUE(QDir().mkpath(folder.path() + "/elsewhere"));
        ASSERT_TRUE(writeAll(folder.path() + "/elsewhere/victim.txt", "keep"));
        const QString link = folder.path() + "/Zelvany.lnk";
        c.prepare(link, folder.path());

        // The program is given with backslashes, as the installer holds it, while the link path
        // already has this system's form.
        EXPECT_TRUE(createShortcut(folder.path() + "\\Kestrova\\Ostrelle.exe", link)) << c.what;
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << c.what;
        // Reading follows the link, so the text "client" proves that it leads to the installed
        // program and not just that some link exists.
        EXPECT_EQ(readAll(link), QByteArray("client"))
            << c.what << ": the desktop shortcut does not open the installed client";
        EXPECT_EQ(readAll(folder.path() + "/elsewhere/victim.txt"), QByteArray("keep")) << c.what;
        // Comparing the whole listing catches the dangling case, where writing through the link
        // would create made.txt and leave victim.txt untouched. QDir::System makes links without a
        // target show up as well.
        EXPECT_EQ(QDir(folder.path() + "/elsewhere").entryList(QDir::Files | QDir::System),
                  QStringList("victim.txt"))
            << c.what << ": written through the link";
        EXPECT_EQ(QDir(folder.path()).entryList({"*.lnk"}, QDir::Files | QDir::System),
                  QStringList("Zelvany.lnk"))
            << c.what << ": the shortcut was made beside its name and left there";
    }
}

TEST(Launch, StartsTheProgramInItsWorkingFolderWithoutArguments)
{
    QTemporaryDir folder;
    // The spaces in both folder names are deliberate: a command line split at spaces would not
    // find the program, and a working folder cut short would show in the marker.
    const QString installFolder = folder.path() + "/install folder";
    const QString workingFolder = folder.path() + "/working folder";
    ASSERT_TRUE(QDir().mkpath(installFolder));
    ASSERT_TRUE(QDir().mkpath(workingFolder));
    const QString program = installFolder + "/Ostrelle.exe";
    // The script writes to a temporary name and renames it last, so started.txt appears only with
    // its full content and the wait below cannot read half a line. "$#" is the number of arguments
    // received.
    ASSERT_TRUE(writeAll(program, "#!/bin/sh\necho \"$(pwd) $#\" > started.tmp\n"
                                  "mv started.tmp started.txt\n"));
    // The file was written as plain data and needs the execute permission before it can be
    // started.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString windowsProgram = QString(program).replace('/', '\\');
    const QString windowsFolder = QString(workingFolder).replace('/', '\\') + "\\";
    // The quotes keep the path with its spaces together as the program's name, with no arguments
    // after it.
    EXPECT_TRUE(launchProgram("\"" + windowsProgram + "\"", windowsFolder));
    const QString marker = workingFolder + "/started.txt";
    // The launched script runs on its own, so its marker may appear after launchProgram() has
    // returned. The wait ends as soon as it exists, at the latest after ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker); }, 10000))
        << "the client did not start in the install folder";
    // The 0 shows that no piece of the command line reached the program as an argument.
    EXPECT_EQ(readAll(marker), (workingFolder + " 0\n").toUtf8());

    EXPECT_FALSE(launchProgram(installFolder + "/missing.exe", workingFolder))
        << "a missing program was reported as started";
}
