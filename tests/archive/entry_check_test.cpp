// A fetched entry is accepted only when its bytes in the package file inflate to the content its
// central record describes; an installed file counts as the entry's only with its size and CRC-32.

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

#include "archive/entry_check.h"
#include "archive/zip_reader.h"
#include "tests/support/zip_archive_fixture.h"

namespace {

namespace fs = std::filesystem;

// The deleter lets a File close its handle however the scope ends. unique_ptr skips the deleter
// for a null pointer, so a failed open never reaches closeFile.
struct FileCloser {
    void operator()(platform::FileHandle *file) const { platform::closeFile(file); }
};
using File = std::unique_ptr<platform::FileHandle, FileCloser>;

// The two vectors run in parallel: spanEnds[i] is the offset just past the bytes that belong to
// entries[i]. Both must keep the same length and order.
struct Listed {
    std::vector<ZipTailEntry> entries;
    std::vector<uint64_t> spanEnds;
};

// The whole archive is handed over as its own tail, which is why its size is passed twice and why
// directoryStart can index straight into the bytes.
Listed listArchive(const std::string &archive)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(archive.data());
    ZipDirectoryPlace place;
    Listed listed;
    EXPECT_EQ(zipLocateDirectory(bytes, archive.size(), archive.size(), &place), TAIL_OK);
    EXPECT_EQ(zipReadDirectory(bytes + place.directoryStart,
                               static_cast<size_t>(place.directorySize), place, &listed.entries),
              TAIL_OK);
    // An entry's span ends at the nearest local header after its own, or at the central directory
    // if none follows. Headers at 0, 100 and 160 with the directory at 300 give the ends 100, 160
    // and 300. Comparing every pair keeps this right even when the directory lists entries in
    // another order than the file holds them.
    for (const ZipTailEntry &entry : listed.entries) {
        uint64_t end = place.directoryStart;
        for (const ZipTailEntry &other : listed.entries) {
            if (other.localHeaderOffset > entry.localHeaderOffset)
                end = std::min(end, other.localHeaderOffset);
        }
        listed.spanEnds.push_back(end);
    }
    return listed;
}

// The entry comes from the listing while the bytes come from the file at path, so a listing of the
// intact archive can be held against a damaged copy. A spanEnd of 0 selects the listed end; no
// real span ends at 0, because its header lies before its end.
uint32_t checkIn(const fs::path &path, const Listed &listed, size_t index, uint64_t spanEnd = 0)
{
    File file(platform::openFileForReading(fixture::u16(path)));
    return archiveCheckEntryContent(file.get(), listed.entries[index],
                                    spanEnd ? spanEnd : listed.spanEnds[index]);
}

TEST(EntryCheck, FetchedBytesPassOnlyWhenTheyAreTheEntrysContent)
{
    fixture::TempFolder temp;
    const std::string text = fixture::numberedLines(5000, "line ");
    fixture::writeZip(temp / "p.zip", {{"a.txt", text}, {"b.bin", "stored", 0}, {"c.txt", text}});
    const std::string archive = fixture::readBytes(temp / "p.zip");
    const Listed listed = listArchive(archive);
    for (size_t i = 0; i < listed.entries.size(); ++i)
        EXPECT_EQ(archiveResultName(checkIn(temp / "p.zip", listed, i)), std::string("ARC_OK"));

    struct Case {
        const char *name;
        size_t index;
        size_t offsetInSpan; // the byte spoilt, from the local header
        uint32_t expected;
    };
    // A local header has 30 fixed bytes and then the name. Offset 30 + 5 + 2 therefore passes the
    // header and "b.bin" and hits the third byte of "stored"; offset 1 is in the signature, 15 in
    // the CRC-32 field at 14 to 17, and 31 in the name.
    const Case cases[] = {
        {"deflated data changed", 0, 200, ARC_DECODE_FAILED},
        {"stored data changed", 1, 30 + 5 + 2, ARC_DECODE_FAILED},
        {"local header changed", 2, 1, ARC_BAD_ENTRY},
        {"local CRC-32 changed", 2, 15, ARC_BAD_ENTRY},
        {"local name changed", 2, 30 + 1, ARC_BAD_ENTRY},
    };
    for (const Case &c : cases) {
        std::string damaged = archive;
        const size_t at =
            static_cast<size_t>(listed.entries[c.index].localHeaderOffset) + c.offsetInSpan;
        // Flipping one bit is sure to change the byte and keeps the file length, so the listed
        // offsets still fit.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        fixture::writeBytes(temp / "damaged.zip", damaged);
        EXPECT_EQ(archiveResultName(checkIn(temp / "damaged.zip", listed, c.index)),
                  std::string(archiveResultName(c.expected)))
            << c.name;
    }

    // A span never fetched reads as zeros in a sparse file.
    std::string unfetched = archive;
    std::fill(unfetched.begin() + static_cast<long>(listed.entries[2].localHeaderOffset),
              unfetched.begin() + static_cast<long>(listed.spanEnds[2]), '\0');
    fixture::writeBytes(temp / "unfetched.zip", unfetched);
    EXPECT_EQ(checkIn(temp / "unfetched.zip", listed, 2), ARC_BAD_ENTRY);
    // Data reaching past its span belongs to bytes that were not fetched with it.
    EXPECT_EQ(checkIn(temp / "p.zip", listed, 0, listed.entries[0].localHeaderOffset + 40),
              ARC_BAD_ENTRY);
}

TEST(EntryCheck, AnInstalledFileMatchesOnlyWithTheEntrysSizeAndCrc)
{
    fixture::TempFolder temp;
    fixture::writeZip(temp / "p.zip", {{"a.txt", "installed content"}, {"e.txt", ""}});
    const Listed listed = listArchive(fixture::readBytes(temp / "p.zip"));
    struct Case {
        const char *name;
        std::string content;
        bool matches;
    };
    // The first two contents are both 17 bytes long, so only the CRC-32 can tell them apart; the
    // third has 18 and fails on size.
    const Case cases[] = {
        {"same content", "installed content", true},
        {"same size, other bytes", "installed c0ntent", false},
        {"other size", "installed content!", false},
    };
    for (const Case &c : cases) {
        fixture::writeBytes(temp / "a.txt", c.content);
        EXPECT_EQ(installedFileMatches(fixture::u16(temp / "a.txt"), listed.entries[0]), c.matches)
            << c.name;
    }
    EXPECT_FALSE(installedFileMatches(fixture::u16(temp / "missing.txt"), listed.entries[0]));
    fs::create_directory(temp / "folder");
    // The empty entry is used here because a folder has no content either: it must be refused for
    // being a folder.
    EXPECT_FALSE(installedFileMatches(fixture::u16(temp / "folder"), listed.entries[1]));
    fixture::writeBytes(temp / "e.txt", "");
    EXPECT_TRUE(installedFileMatches(fixture::u16(temp / "e.txt"), listed.entries[1]));
}

} // namespace
