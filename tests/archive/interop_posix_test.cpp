// POSIX only: permission bits on disk, link entries, and packages made by other zip writers
// (Info-ZIP zip, Python's zipfile, 7-Zip), which run only as POSIX programs here.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "reader_helpers.h"

namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path &path)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

TEST(PosixExtraction, UnixPermissionBitsArriveWithoutSpecialBits)
{
    fixture::TempFolder temp;
    fixture::writeZip(temp / "package.zip",
                      {{"Ostrelle", "#!/bin/sh\n", 8, fixture::kMadeOnUnix, 0100755u << 16},
                       {"setuid", "x", 8, fixture::kMadeOnUnix, 0106755u << 16},
                       {"readonly.txt", "r", 8, fixture::kMadeOnUnix, 0100444u << 16},
                       {"dos-readonly.txt", "d", 8, fixture::kMadeOnDos, 0x21},
                       {"link", "Ostrelle", 0, fixture::kMadeOnUnix, 0120777u << 16}});
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    ASSERT_EQ(archiveSetBaseDir(reader.get(), fixture::u16(temp.path()).c_str()), ARC_OK);
    for (const auto &entry : fixture::walk(reader.get()))
        EXPECT_EQ(entry.extracted, ARC_OK);

    EXPECT_EQ(modeOf(temp / "Ostrelle") & 07777, 0755u) << "the client program would not start";
    EXPECT_EQ(modeOf(temp / "setuid") & 07777, 0755u) << "a package could install a setuid program";
    EXPECT_EQ(modeOf(temp / "readonly.txt") & 0222, 0u);
    EXPECT_EQ(modeOf(temp / "dos-readonly.txt") & 0222, 0u);
    const mode_t link = modeOf(temp / "link");
    EXPECT_TRUE(S_ISREG(link)) << "a link entry must never become a link";
    EXPECT_EQ(fixture::readBytes(temp / "link"), "Ostrelle");
}

TEST(PosixExtraction, FullDiskIsAWriteFailure)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    fixture::TempFolder temp;
    fixture::writeZip(temp / "package.zip", {{"big.bin", std::string(100000, 'x')}});
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    EXPECT_EQ(archiveExtractItem(reader.get(), 0, u"/dev/full"), ARC_WRITE_FAILED)
        << "a file that could not be written was reported as installed";
}

struct Writer {
    const char *name;
    const char *command; // run in the source folder, writes the archive named by $OUT
};

TEST(PosixExtraction, PackagesFromOtherWritersUnpackIdentically)
{
    const Writer writers[] = {
        {"info-zip", "zip -q -r \"$OUT\" ."},
        {"info-zip stream", "zip -q -r -fd - . > \"$OUT\""},
        {"python", "python3 -c \"import zipfile,os,sys\n"
                   "z=zipfile.ZipFile(os.environ['OUT'],'w',zipfile.ZIP_DEFLATED)\n"
                   "[z.write(os.path.join(r,n)) for r,ds,fs in os.walk('.') for n in ds+fs]\n"
                   "z.close()\""},
        {"7-zip", "7z a -tzip -bd \"$OUT\" . > /dev/null"},
    };
    fixture::TempFolder temp;
    const fs::path source = temp / "source";
    fs::create_directories(source / "bin" / "plugins");
    fs::create_directories(source / "data");
    std::string big;
    for (int i = 0; i < 30000; ++i)
        big += std::to_string(i * 7919 % 10007) + "\n";
    fixture::writeBytes(source / "bin" / "Ostrelle.exe", big);
    fixture::writeBytes(source / "bin" / "plugins" / "a.dll", std::string(70000, 'a'));
    fixture::writeBytes(source / "data" / "empty.cfg", "");
    fixture::writeBytes(source / "\xE8\xAF\xB4\xE6\x98\x8E.txt", "readme");
    fs::permissions(source / "data" / "empty.cfg", fs::perms::owner_read | fs::perms::group_read);

    for (const Writer &writer : writers) {
        const fs::path archive = temp / (std::string(writer.name) + ".zip");
        const std::string command = "cd \"" + source.string() + "\" && OUT=\"" + archive.string() +
                                    "\" && export OUT && " + writer.command;
        if (std::system(command.c_str()) != 0 || !fs::exists(archive)) {
            ADD_FAILURE() << writer.name << " could not write its archive";
            continue;
        }
        const fs::path out = temp / (std::string(writer.name) + "-out");
        auto reader = fixture::openReader(archive);
        ASSERT_TRUE(reader) << writer.name;
        ASSERT_EQ(archiveSetBaseDir(reader.get(), fixture::u16(out).c_str()), ARC_OK);
        for (const auto &entry : fixture::walk(reader.get())) {
            EXPECT_EQ(entry.fetched, ARC_OK) << writer.name;
            EXPECT_EQ(entry.extracted, ARC_OK) << writer.name;
        }
        for (const auto &item : fs::recursive_directory_iterator(source)) {
            const fs::path relative = fs::relative(item.path(), source);
            const fs::path copy = out / relative;
            if (item.is_directory()) {
                EXPECT_TRUE(fs::is_directory(copy)) << writer.name << ": " << relative;
                continue;
            }
            EXPECT_EQ(fixture::readBytes(copy), fixture::readBytes(item.path()))
                << writer.name << ": " << relative;
            EXPECT_EQ((modeOf(copy) & 0222) == 0, (modeOf(item.path()) & 0222) == 0)
                << writer.name << ": read-only state of " << relative;
            const auto sourceTime = fs::last_write_time(item.path());
            const auto copyTime = fs::last_write_time(copy);
            EXPECT_LE(std::chrono::abs(copyTime - sourceTime), std::chrono::seconds(2))
                << writer.name << ": modification time of " << relative;
        }
    }
}

} // namespace
