// POSIX only: permission bits on disk, link entries, and packages made by other zip writers
// (Info-ZIP zip, bsdtar, 7-Zip, Python's zipfile), which run only as POSIX programs here.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "archive/entry_check.h"
#include "archive/zip_tail.h"
#include "platform/text.h"
#include "reader_helpers.h"
#include "result_assertions.h"

namespace {

namespace fs = std::filesystem;

// lstat describes a link itself, where stat would follow it and report the target's mode. If the
// call fails, the zeroed status returns mode 0.
mode_t modeOf(const fs::path &path)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

TEST(PosixExtraction, UnixPermissionBitsArriveWithoutSpecialBits)
{
    fixture::TempFolder temp;
    // The Unix mode is in the upper 16 bits, with the file type in front of the permissions.
    // 0100755 is a regular file with 0755, 0106755 adds the setuid and setgid bits, and 0120777 is
    // a symbolic link, whose content is the path it points to. The DOS entries use the low byte
    // only.
    const std::vector<fixture::Entry> entries = {
        {"Ostrelle", "#!/bin/sh\n", 8, fixture::kMadeOnUnix, 0100755u << 16},
        {"setuid", "x", 8, fixture::kMadeOnUnix, 0106755u << 16},
        {"readonly.txt", "r", 8, fixture::kMadeOnUnix, 0100444u << 16},
        {"dos-readonly.txt", "d", 8, fixture::kMadeOnDos, 0x21},
        {"link", "Ostrelle", 0, fixture::kMadeOnUnix, 0120777u << 16},
        {"shared.txt", "s", 8, fixture::kMadeOnUnix, 0100666u << 16},
        {"everyone", "e", 8, fixture::kMadeOnUnix, 0100777u << 16},
        {"dos.txt", "d", 8, fixture::kMadeOnDos, 0x20}};
    fixture::writeZip(temp / "package.zip", entries);
    // Installed twice: new files first, then each written over its installed copy.
    const mode_t umaskNow = umask(0);
    // The second round meets the files of the first, among them read-only ones, and must end with
    // the same modes.
    for (int round = 0; round < 2; ++round) {
        auto reader = fixture::openReader(temp / "package.zip");
        ASSERT_TRUE(reader);
        ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(temp / "out").c_str()), ARC_OK);
        for (const auto &entry : fixture::walk(reader.get()))
            EXPECT_ARC_EQ(entry.extracted, ARC_OK) << "round " << round;
    }
    umask(umaskNow);

    const fs::path out = temp / "out";
    // The mask 07777 drops the file type and keeps the permissions together with the setuid,
    // setgid and sticky bits, so a leftover special bit fails the comparison.
    EXPECT_EQ(modeOf(out / "Ostrelle") & 07777, 0755u) << "the client program would not start";
    EXPECT_EQ(modeOf(out / "setuid") & 07777, 0755u) << "a package could install a setuid program";
    // The mask 0222 covers the write bits of owner, group and others; a read-only file has none of
    // them.
    EXPECT_EQ(modeOf(out / "readonly.txt") & 0222, 0u);
    EXPECT_EQ(modeOf(out / "dos-readonly.txt") & 0222, 0u);
    const mode_t link = modeOf(out / "link");
    EXPECT_TRUE(S_ISREG(link)) << "a link entry must never become a link";
    EXPECT_EQ(fixture::readBytes(out / "link"), "Ostrelle");
    // Any user could change what the elevated installer put there.
    EXPECT_EQ(modeOf(out / "shared.txt") & 07777, 0644u);
    // The write bits for group and others, 022, are taken away and the rest stays: 0777 becomes
    // 0755, as 0666 becomes 0644.
    EXPECT_EQ(modeOf(out / "everyone") & 07777, 0755u);
    // A DOS entry brings no Unix mode, so it gets 0644, or the same without write bits if it is
    // marked read-only.
    EXPECT_EQ(modeOf(out / "dos.txt") & 07777, 0644u);
}

// A write that fails (here: over the file-size limit, as on a full disk) must leave the installed
// copy whole, the copy set aside by an earlier update too, and no half-written file.
TEST(PosixExtraction, FullDiskIsAWriteFailureThatLeavesTheInstalledCopy)
{
    fixture::TempFolder temp;
    const fs::path install = temp / "install";
    fs::create_directory(install);
    fixture::writeBytes(install / "big.bin", "installed");
    // This stands for the copy an earlier update set aside. Moving files about before the new
    // content is complete would overwrite it.
    fixture::writeBytes(install / "big.bin_old", "set aside earlier");
    // Each file unpacks to 100,000 bytes, twice the limit set below, so the write breaks off in
    // the middle. The package itself is written before the limit applies.
    fixture::writeZip(temp / "package.zip", {{"big.bin", std::string(100000, 'x')},
                                             {"new.bin", std::string(100000, 'y')}});
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(install).c_str()), ARC_OK);

    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit again,
    // so lowering that one would cut short every later test.
    small.rlim_cur = 50000;
    // Passing the limit raises SIGXFSZ, which ends the process by default. With the signal ignored
    // the write returns an error instead, as on a full disk. It has to be ignored before the limit
    // is set and restored after the limit is lifted.
    const sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto walked = fixture::walk(reader.get());
    // The limit holds for the whole process, test output included, so it is lifted before anything
    // is checked or reported.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, handler);

    ASSERT_EQ(walked.size(), 2u);
    // The failure must be told apart from ARC_OPEN_FAILED, since the target could be created and
    // only the space ran out.
    EXPECT_ARC_EQ(walked[0].extracted, ARC_WRITE_FAILED)
        << "a file that could not be written was reported as installed";
    EXPECT_ARC_EQ(walked[1].extracted, ARC_WRITE_FAILED);
    EXPECT_EQ(fixture::readBytes(install / "big.bin"), "installed");
    EXPECT_EQ(fixture::readBytes(install / "big.bin_old"), "set aside earlier");
    std::vector<std::string> names;
    for (const auto &item : fs::directory_iterator(install))
        names.push_back(item.path().filename().string());
    // The directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    // With new.bin and any temporary file gone, the folder holds exactly what it held before the
    // walk.
    EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "big.bin_old"}))
        << "a half-written file was left in the install folder";
}

// One row describes one way of making an archive. The name also becomes part of file names, and
// rows that leave out the flag get false from its default.
struct Writer {
    const char *name;
    const char *command; // run in the source folder, writes the archive named by $OUT
    // Deflate64, which this layer does not decode: its entries are refused one by one.
    bool deflate64 = false;
};

// The zip writers that vendors' release jobs use, as Debian has them. bsdtar is also Windows' own
// tar.exe ("tar -a -cf pkg.zip ."), which names every entry "./...".
const Writer kWriters[] = {
    {"info-zip", "zip -q -r \"$OUT\" ."},
    {"info-zip stored", "zip -q -r -0 \"$OUT\" ."},
    {"info-zip zip64", "zip -q -r -fz \"$OUT\" ."},
    {"info-zip stream", "zip -q -r - . > \"$OUT\""},
    {"bsdtar plain names",
     "bsdtar --format zip -cf \"$OUT\" bin data \"\xE8\xAF\xB4\xE6\x98\x8E.txt\""},
    {"bsdtar dot", "bsdtar --format zip -cf \"$OUT\" ."},
    {"bsdtar file list on stdin", "find . -mindepth 1 | bsdtar --format zip -n -cf \"$OUT\" -T -"},
    {"bsdtar zip64", "bsdtar --format zip --options zip:zip64 -cf \"$OUT\" ."},
    {"bsdtar stored", "bsdtar --format zip --options zip:compression=store -cf \"$OUT\" ."},
    {"7-zip deflate", "7z a -tzip -mm=Deflate -bd \"$OUT\" . > /dev/null"},
    {"7-zip deflate64", "7z a -tzip -mm=Deflate64 -bd \"$OUT\" . > /dev/null", true},
    {"python", "python3 \"$WRITER\" seekable \"$OUT\""},
    {"python stream", "python3 \"$WRITER\" stream - | cat > \"$OUT\""},
    {"python zip64", "python3 \"$WRITER\" zip64 \"$OUT\""},
};

// Nested folders, Chinese names, an empty read-only file, random bytes that do not compress and a
// megabyte of text that does.
void makeSourceTree(const fs::path &source)
{
    fs::create_directories(source / "bin" / "plugins");
    fs::create_directories(source / "data" / "\xE9\x85\x8D\xE7\xBD\xAE");
    std::string text;
    // Multiplying by 7919 modulo the prime 100003 scatters the line numbers without repeating one:
    // 0, 7919, 15838 and so on. About 31,000 lines fill the megabyte, so the product stays near
    // 250 million and fits an int.
    for (int i = 0; text.size() < 1000000; ++i)
        text += "line " + std::to_string(i * 7919 % 100003) + " of the client's text\n";
    fixture::writeBytes(source / "bin" / "Ostrelle.exe", text);
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(17);
    std::string noise(100000, '\0');
    for (char &byte : noise)
        byte = static_cast<char>(random());
    fixture::writeBytes(source / "bin" / "plugins" / "a.dll", noise);
    fixture::writeBytes(source / "data" / "empty.cfg", "");
    fixture::writeBytes(
        source / "data" / "\xE9\x85\x8D\xE7\xBD\xAE" / "\xE7\x94\xA8\xE6\x88\xB7.ini", "[user]\n");
    fixture::writeBytes(source / "\xE8\xAF\xB4\xE6\x98\x8E.txt", "readme");
    // The permissions come last, because the file could not be written once its write bits are
    // gone.
    fs::permissions(source / "data" / "empty.cfg", fs::perms::owner_read | fs::perms::group_read);
}

// Every file of the source, byte for byte, with its read-only state and modification time.
void expectSameTree(const std::string &writer, const fs::path &source, const fs::path &out)
{
    // The loop goes through the source, so a missing file fails the test just as a changed one
    // does.
    for (const auto &item : fs::recursive_directory_iterator(source)) {
        const fs::path relative = fs::relative(item.path(), source);
        const fs::path copy = out / relative;
        if (item.is_directory()) {
            EXPECT_TRUE(fs::is_directory(copy)) << writer << ": " << relative;
            continue;
        }
        EXPECT_EQ(fixture::readBytes(copy), fixture::readBytes(item.path()))
            << writer << ": " << relative << " was not installed byte for byte";
        // Only the presence of some write bit is compared, not the whole mode, because extraction
        // narrows the permissions of group and others.
        EXPECT_EQ((modeOf(copy) & 0222) == 0, (modeOf(item.path()) & 0222) == 0)
            << writer << ": read-only state of " << relative;
        const auto sourceTime = fs::last_write_time(item.path());
        const auto copyTime = fs::last_write_time(copy);
        // DOS times count in steps of two seconds, so a file changed at second 5 may come back
        // with second 4. Writers that store finer times pass the same bound.
        EXPECT_LE(std::chrono::abs(copyTime - sourceTime), std::chrono::seconds(2))
            << writer << ": modification time of " << relative;
    }
}

// Deflate64 entries are refused before anything is written; what the writer stored instead
// (incompressible or empty files, folders) still installs.
void expectDeflate64Refused(const Writer &writer, const std::vector<fixture::WalkedEntry> &walked,
                            const fs::path &source, const fs::path &out)
{
    int refused = 0;
    for (const auto &entry : walked) {
        // The refusal already comes with the fetch, so such an entry has no installed copy to
        // compare.
        if (entry.fetched == ARC_BAD_ENTRY) {
            ++refused;
            continue;
        }
        EXPECT_ARC_EQ(entry.extracted, ARC_OK) << writer.name;
        const std::string name = platform::utf8FromUtf16(entry.name);
        // Folder entries have no content, so for them the successful extraction is enough.
        if (!fs::is_directory(out / name)) {
            EXPECT_EQ(fixture::readBytes(out / name), fixture::readBytes(source / name))
                << writer.name << ": " << name;
        }
    }
    // If the writer had chosen another method for every file, the checks above would pass without
    // meeting a single Deflate64 entry.
    EXPECT_GT(refused, 0) << writer.name << ": no entry was written with Deflate64";
    // The megabyte of text compresses well, so this file is surely among the Deflate64 entries.
    EXPECT_FALSE(fs::exists(out / "bin" / "Ostrelle.exe"))
        << writer.name << ": a Deflate64 entry was written";
    // The search covers all folders, since a part file would lie next to its target and not only
    // at the top.
    for (const auto &item : fs::recursive_directory_iterator(out))
        EXPECT_EQ(item.path().filename().string().find(".kestrova-part"), std::string::npos)
            << writer.name << ": half-written " << item.path();
}

TEST(PosixExtraction, PackagesFromEveryVendorsZipWriterInstallByteForByte)
{
    fixture::TempFolder temp;
    const fs::path source = temp / "source";
    makeSourceTree(source);
    for (const Writer &writer : kWriters) {
        const fs::path archive = temp / (std::string(writer.name) + ".zip");
        // The command runs inside the source folder, so the archive gets relative names. The paths
        // are quoted because the writer names contain spaces, and exported so that programs
        // started by the command see them too. KESTROVA_ZIPFILE_WRITER must be a string literal,
        // as it is joined to its neighbours by the compiler.
        const std::string command =
            "cd \"" + source.string() + "\" && OUT=\"" + archive.string() +
            "\" WRITER=\"" KESTROVA_ZIPFILE_WRITER "\" && export OUT WRITER && " + writer.command;
        // A writer that is not installed counts as a failure, but the loop goes on with the
        // others. In a pipe the shell reports only the last command's status, so a writer failing
        // in front of cat shows later, when the archive is opened.
        if (std::system(command.c_str()) != 0 || !fs::exists(archive)) {
            ADD_FAILURE() << writer.name << " could not write its archive";
            continue;
        }
        // Each writer gets its own target folder; in a shared one the files of an earlier writer
        // could hide what this one lacks.
        const fs::path out = temp / (std::string(writer.name) + "-out");
        auto reader = fixture::openReader(archive);
        ASSERT_TRUE(reader) << writer.name;
        ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(out).c_str()), ARC_OK);
        const auto walked = fixture::walk(reader.get());
        // The full comparison would fail here by design, because the refused files are missing
        // from the target.
        if (writer.deflate64) {
            expectDeflate64Refused(writer, walked, source, out);
            continue;
        }
        for (const auto &entry : walked) {
            EXPECT_ARC_EQ(entry.fetched, ARC_OK) << writer.name;
            EXPECT_ARC_EQ(entry.extracted, ARC_OK)
                << writer.name << ": " << platform::utf8FromUtf16(entry.name);
        }
        expectSameTree(writer.name, source, out);
    }
}

// What Python's zipfile reads from an archive: one line per entry, "name crc csize size offset".
std::string pythonListing(const fs::path &archive)
{
    const fs::path out = archive.string() + ".listing";
    // The script stands inside double quotes for the shell, so it contains none itself. print puts
    // one space between the values and a line feed after them, which is the format the caller
    // rebuilds.
    const std::string command =
        "python3 -c \"import zipfile,sys\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist(): "
        "print(i.filename,i.CRC,i.compress_size,i.file_size,i.header_offset)\" \"" +
        archive.string() + "\" > \"" + out.string() + "\"";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return fixture::readBytes(out);
}

TEST(PosixExtraction, TheTailOfOtherWritersArchivesListsWhatTheyWrote)
{
    const Writer writers[] = {
        {"info-zip", "zip -q -r \"$OUT\" ."},
        {"info-zip zip64", "zip -q -r -fz \"$OUT\" ."},
        {"info-zip stream", "zip -q -r -fd - . > \"$OUT\""},
        {"python", "python3 -c \"import zipfile,os\n"
                   "z=zipfile.ZipFile(os.environ['OUT'],'w',zipfile.ZIP_DEFLATED)\n"
                   "[z.write(os.path.join(r,n)) for r,ds,fs in os.walk('.') for n in ds+fs]\n"
                   "z.close()\""},
        {"7-zip", "7z a -tzip -bd \"$OUT\" . > /dev/null"},
    };
    fixture::TempFolder temp;
    const fs::path source = temp / "source";
    fs::create_directories(source / "bin");
    fixture::writeBytes(source / "bin" / "Ostrelle.exe", fixture::numberedLines(20000, "x"));
    fixture::writeBytes(source / "empty.cfg", "");
    fixture::writeBytes(source / "a.dll", std::string(70000, 'a'));
    for (const Writer &writer : writers) {
        const fs::path archive = temp / (std::string(writer.name) + ".zip");
        const std::string command = "cd \"" + source.string() + "\" && OUT=\"" + archive.string() +
                                    "\" && export OUT && " + writer.command;
        ASSERT_EQ(std::system(command.c_str()), 0) << writer.name;
        const std::string bytes = fixture::readBytes(archive);
        const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
        ZipDirectoryPlace place;
        // The whole file serves as the tail, so both sizes are the same and directoryStart is also
        // an index into data.
        ASSERT_EQ(zipLocateDirectory(data, bytes.size(), bytes.size(), &place), TAIL_OK)
            << writer.name;
        std::vector<ZipTailEntry> entries;
        ASSERT_EQ(zipReadDirectory(data + place.directoryStart,
                                   static_cast<size_t>(place.directorySize), place, &entries),
                  TAIL_OK)
            << writer.name;
        std::string listing;
        // The text is built in the order of the central directory, which infolist also follows, so
        // a difference in order fails as well as one in a value.
        for (const ZipTailEntry &entry : entries) {
            listing += entry.name + ' ' + std::to_string(entry.crc32) + ' ' +
                       std::to_string(entry.compressedSize) + ' ' +
                       std::to_string(entry.uncompressedSize) + ' ' +
                       std::to_string(entry.localHeaderOffset) + '\n';
        }
        EXPECT_EQ(listing, pythonListing(archive)) << writer.name;

        // Each entry checks out from its own span, data descriptors included.
        platform::FileHandle *file = platform::openFileForReading(fixture::u16(archive));
        for (const ZipTailEntry &entry : entries) {
            // The span runs to the next local header and not just to the end of the compressed
            // data, because a streaming writer puts a data descriptor between the two.
            uint64_t spanEnd = place.directoryStart;
            for (const ZipTailEntry &other : entries) {
                if (other.localHeaderOffset > entry.localHeaderOffset)
                    spanEnd = std::min(spanEnd, other.localHeaderOffset);
            }
            EXPECT_ARC_EQ(archiveCheckEntryContent(file, entry, spanEnd), ARC_OK)
                << writer.name << ": " << entry.name;
        }
        platform::closeFile(file);
    }
}

} // namespace
