// Updating over an installed copy: the installed file stays whole until the new content has
// arrived intact, and only a file that cannot be replaced (read-only, or a program that runs) is
// set aside as "<name>_old" so that the new one can take its place.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "installed_files.h"
#include "reader_helpers.h"
#include "result_assertions.h"
#include "wine.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> contentsOf(const fs::path &folder)
{
    std::map<std::string, std::string> contents;
    for (const auto &item : fs::recursive_directory_iterator(folder)) {
        if (!item.is_directory())
            contents[fs::relative(item.path(), folder).generic_string()] =
                fixture::readBytes(item.path());
    }
    return contents;
}

uint32_t extractAll(const fs::path &archive, const fs::path &base)
{
    auto reader = fixture::openReader(archive);
    if (!reader)
        return ARC_BAD_ARGUMENT;
    if (archiveSetBaseDir(reader.get(), fixture::u16(base).c_str()) != ARC_OK)
        return ARC_BAD_ARGUMENT;
    uint32_t result = ARC_OK;
    for (const auto &entry : fixture::walk(reader.get())) {
        if (result == ARC_OK)
            result = entry.fetched != ARC_OK ? entry.fetched : entry.extracted;
    }
    return result;
}

std::string payload()
{
    return fixture::numberedLines(2000, "version 2 line ");
}

struct DamageCase {
    const char *label;
    int method;
    fixture::Damage damage;
};

TEST(Replacement, AFailedEntryLeavesTheInstalledCopyAndItsOldCopyAsTheyWere)
{
    const DamageCase cases[] = {
        {"stored byte flipped", 0,
         [](std::string &b, size_t l, size_t) { b[fixture::dataOffset(b, l) + 5000] ^= 0x20; }},
        {"deflated byte flipped", 8,
         [](std::string &b, size_t l, size_t) { b[fixture::dataOffset(b, l) + 40] ^= 0x55; }},
        {"declared size larger than the data", 8,
         [](std::string &b, size_t l, size_t c) {
             fixture::setLittleEndian32(b, l + 22, static_cast<uint32_t>(payload().size() + 1000));
             fixture::setLittleEndian32(b, c + 24, static_cast<uint32_t>(payload().size() + 1000));
         }},
    };
    for (const DamageCase &c : cases) {
        fixture::TempFolder temp;
        const fs::path base = temp / "install";
        fixture::installFile(base / "bin" / "app.dll", "installed version 1");
        fixture::installFile(base / "bin" / "app.dll_old", "version 0, set aside earlier");
        fixture::writeZip(temp / "package.zip", {{"bin/app.dll", payload(), c.method}});
        std::string bytes = fixture::readBytes(temp / "package.zip");
        c.damage(bytes, fixture::signatureOffsets(bytes, "PK\3\4").at(0),
                 fixture::signatureOffsets(bytes, "PK\1\2").at(0));
        fixture::writeBytes(temp / "package.zip", bytes);

        EXPECT_ARC_EQ(extractAll(temp / "package.zip", base), ARC_DECODE_FAILED) << c.label;
        const std::map<std::string, std::string> expected = {
            {"bin/app.dll", "installed version 1"},
            {"bin/app.dll_old", "version 0, set aside earlier"}};
        EXPECT_EQ(contentsOf(base), expected)
            << c.label << ": a damaged package broke the installed client";
    }
}

TEST(Replacement, OnlyAFileThatCannotBeReplacedIsSetAside)
{
    struct Case {
        const char *label;
        bool readOnly;
        bool leftoverPart; // an earlier run was interrupted while writing the new content
    };
    const Case cases[] = {
        {"writable file", false, false},
        {"read-only file", true, false},
        {"part file of an interrupted run", false, true},
    };
    for (const Case &c : cases) {
        fixture::TempFolder temp;
        const fs::path base = temp / "install";
        fixture::installFile(base / "app.dll", "installed version 1", c.readOnly);
        if (c.leftoverPart)
            fixture::installFile(base / "app.dll.kestrova-part", "half of vers");
        fixture::writeZip(temp / "package.zip", {{"app.dll", payload()}});

        EXPECT_ARC_EQ(extractAll(temp / "package.zip", base), ARC_OK) << c.label;
        std::map<std::string, std::string> expected = {{"app.dll", payload()}};
        // Wine-only: Wine's MoveFileExW replaces a read-only file, so nothing is set aside there.
        if (c.readOnly && !runningUnderWine())
            expected["app.dll_old"] = "installed version 1";
        EXPECT_EQ(contentsOf(base), expected) << c.label;
        if (c.readOnly && !runningUnderWine()) {
            EXPECT_FALSE(fixture::isReadOnly(base / "app.dll_old"))
                << c.label << ": the set-aside copy would block the next update";
        }
    }
}

// A read-only entry lands read-only: every later update has to set it aside, and the copy set
// aside by one update must not stop the next.
TEST(Replacement, AReadOnlyEntryInstallsThreeTimesInARow)
{
    for (const bool olderReadOnlyCopy : {false, true}) {
        fixture::TempFolder temp;
        const fs::path base = temp / "install";
        if (olderReadOnlyCopy) {
            fixture::installFile(base / "bin" / "tool.dll", "version 0", true);
            fixture::installFile(base / "bin" / "tool.dll_old", "version -1", true);
        }
        for (int update = 1; update <= 3; ++update) {
            const std::string content = "version " + std::to_string(update);
            fixture::writeZip(temp / "package.zip",
                              {{"bin/tool.dll", content, 8, fixture::kMadeOnDos, 0x21}});
            const std::string label = (olderReadOnlyCopy ? "after a read-only old copy, " : "") +
                                      std::string("install ") + std::to_string(update);
            ASSERT_ARC_EQ(extractAll(temp / "package.zip", base), ARC_OK) << label;
            EXPECT_EQ(fixture::readBytes(base / "bin" / "tool.dll"), content) << label;
            EXPECT_TRUE(fixture::isReadOnly(base / "bin" / "tool.dll")) << label;
        }
    }
}

// A file whose path comes close to the 259-unit limit installs, so every update must be able to
// replace it too: the temporary name beside it and the set-aside name are longer than the limit.
TEST(Replacement, AFileWhosePathFillsTheLimitIsReplacedByEveryUpdate)
{
    fixture::TempFolder temp;
    const size_t limit = kZipNameCapacity - 1;
    const std::string longest = "readonly.dll";
    // Folder levels of at most 100 units, so that no single name is too long for the system.
    fs::path install = temp / "install";
    while (fixture::u16(install).size() + 1 + longest.size() < limit) {
        const size_t room = limit - (fixture::u16(install).size() + 2 + longest.size());
        install /= std::string(room < 100 ? room : 100, 'd');
    }
    ASSERT_EQ(fixture::u16(install / longest).size(), limit);
    fs::create_directories(install);
    fixture::writeZip(temp / "first.zip", {{"a.dll", "version 1"},
                                           {longest, "version 1", 8, fixture::kMadeOnDos, 0x21}});
    fixture::writeZip(temp / "update.zip", {{"a.dll", "version 2"},
                                            {longest, "version 2", 8, fixture::kMadeOnDos, 0x21}});

    ASSERT_ARC_EQ(extractAll(temp / "first.zip", install), ARC_OK);
    for (int update = 1; update <= 2; ++update) {
        EXPECT_ARC_EQ(extractAll(temp / "update.zip", install), ARC_OK)
            << "update " << update << " could not replace a file its install had written";
    }
    EXPECT_EQ(fixture::readBytes(install / "a.dll"), "version 2");
    EXPECT_EQ(fixture::readBytes(install / longest), "version 2");

    // A name nearly as long as one folder entry may be (253 bytes of UTF-8, the measure on POSIX)
    // leaves no room for a suffix beside it.
    std::string longName;
    for (int i = 0; i < 83; ++i)
        longName += "\xE8\xAF\xB4";
    longName += ".dll";
    const fs::path wide = temp / "wide";
    for (const char *version : {"version 1", "version 2"}) {
        fixture::writeZip(temp / "wide.zip", {{longName, version}});
        EXPECT_ARC_EQ(extractAll(temp / "wide.zip", wide), ARC_OK) << version;
        EXPECT_EQ(fixture::readBytes(wide / fs::u8path(longName)), version);
    }
}

// A folder where the package now has a file is set aside whole as "<name>_old", over an older
// set-aside file; a folder already under that name keeps both as they were.
TEST(Replacement, AFolderWhereThePackageNowHasAFileIsSetAside)
{
    fixture::TempFolder temp;
    const fs::path install = temp / "install";
    fixture::installFile(install / "plugins" / "x.dll", "plugin");
    fixture::installFile(install / "data" / "user.ini", "settings");
    fixture::installFile(install / "data_old", "set aside by an earlier update");
    fixture::installFile(install / "logs" / "today.log", "log");
    fixture::installFile(install / "logs_old" / "older.log", "older log");
    fixture::writeZip(temp / "package.zip",
                      {{"plugins", "now a file"}, {"data", "data file"}, {"logs", "log file"}});

    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(install).c_str()), ARC_OK);
    const auto walked = fixture::walk(reader.get());
    ASSERT_EQ(walked.size(), 3u);
    EXPECT_ARC_EQ(walked[0].extracted, ARC_OK) << "a folder in the way stopped the file";
    EXPECT_ARC_EQ(walked[1].extracted, ARC_OK) << "an older set-aside file stopped the file";
    EXPECT_ARC_EQ(walked[2].extracted, ARC_OPEN_FAILED);
    const std::map<std::string, std::string> expected = {
        {"plugins", "now a file"}, {"plugins_old/x.dll", "plugin"},
        {"data", "data file"},     {"data_old/user.ini", "settings"},
        {"logs/today.log", "log"}, {"logs_old/older.log", "older log"},
    };
    EXPECT_EQ(contentsOf(install), expected);
}

} // namespace
