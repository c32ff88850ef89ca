// The central directory read from the package's last bytes alone: every entry's sizes, CRC-32 and
// local header found as the archive has them, zip64 and a stub in front included; a tail that
// starts too late asks for more; hostile bytes give an error code, never a crash or an offset
// outside the archive.

#include <gtest/gtest.h>
#include <zlib.h>

#include "archive/zip_tail.h"
#include "tests/support/zip_archive_fixture.h"

namespace {

namespace fs = std::filesystem;

// Serves the archive functions and zlib's crc32 alike; the string must outlive the use of the
// pointer.
const unsigned char *bytesOf(const std::string &text)
{
    return reinterpret_cast<const unsigned char *>(text.data());
}

// Lists an archive held whole in memory, from its last tailSize bytes.
uint32_t listFromTail(const std::string &archive, size_t tailSize, ZipDirectoryPlace *place,
                      std::vector<ZipTailEntry> *entries)
{
    // tailSize must not exceed the archive's size, or the start position wraps round and substr
    // throws.
    const std::string tail = archive.substr(archive.size() - tailSize);
    // The full size goes along with the tail, so that positions found in the tail can be given as
    // positions in the whole archive.
    const uint32_t located = zipLocateDirectory(bytesOf(tail), tail.size(), archive.size(), place);
    if (located != TAIL_OK)
        return located;
    // directoryStart counts from the first byte of the whole file, a stub included. The directory
    // is cut from the archive and not from the tail, so a short tail tests the locating step
    // alone.
    const std::string directory = archive.substr(static_cast<size_t>(place->directoryStart),
                                                 static_cast<size_t>(place->directorySize));
    return zipReadDirectory(bytesOf(directory), directory.size(), *place, entries);
}

// Overwrites bytes in place and does not grow the string, so at + size must lie within it.
void putLe(std::string *bytes, size_t at, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        (*bytes)[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string le(uint64_t value, int size)
{
    std::string bytes(static_cast<size_t>(size), '\0');
    putLe(&bytes, 0, value, size);
    return bytes;
}

// The same archive with its end record in zip64 form: a zip64 record and locator before it, and
// all-ones in every field of the end record that zip64 takes over.
std::string asZip64(const std::string &archive)
{
    // An end record without a comment is 22 bytes long, so this holds only for archives that have
    // no comment.
    const size_t end = archive.size() - 22;
    const uint64_t count = static_cast<unsigned char>(archive[end + 10]) |
                           (static_cast<unsigned char>(archive[end + 11]) << 8);
    uint64_t size = 0;
    uint64_t offset = 0;
    // Goes from the highest byte down, as each step shifts what was read so far up by 8 bits.
    for (int i = 3; i >= 0; --i) {
        size = (size << 8) | static_cast<unsigned char>(archive[end + 12 + static_cast<size_t>(i)]);
        offset =
            (offset << 8) | static_cast<unsigned char>(archive[end + 16 + static_cast<size_t>(i)]);
    }
    // The directory itself does not move, so its size and offset are copied unchanged. Of the
    // record's 56 bytes, 44 follow the length field.
    const std::string record = le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) +
                               le(0, 4) + le(count, 8) + le(count, 8) + le(size, 8) + le(offset, 8);
    // The new record takes the place where the old end record began, so that position is what the
    // locator has to name. A stub added later is not counted in it, just as it is not counted in
    // the directory offset.
    const std::string locator = le(0x07064b50, 4) + le(0, 4) + le(end, 8) + le(1, 4);
    std::string endRecord = archive.substr(end);
    // Both entry counts, the directory's size and its offset become all ones. A reader that
    // ignored the zip64 record would get values that cannot be right.
    putLe(&endRecord, 8, 0xFFFF, 2);
    putLe(&endRecord, 10, 0xFFFF, 2);
    putLe(&endRecord, 12, 0xFFFFFFFF, 4);
    putLe(&endRecord, 16, 0xFFFFFFFF, 4);
    // The locator must stand directly before the end record, since that is where readers look for
    // it.
    return archive.substr(0, end) + record + locator + endRecord;
}

// Keeps the entries as they were given to the writer, so that the listing is compared with the
// input and not with something read back.
struct Written {
    std::string archive;
    std::vector<fixture::Entry> entries;
};

Written writeSample(const fixture::TempFolder &temp)
{
    Written written;
    // Covers a larger text, a folder, a stored file and an empty file. The order matters: the
    // listing is compared index by index, and the folder has to stay at index 1 for the
    // zipEntryIsDirectory check.
    written.entries = {{"Ostrelle.exe", fixture::numberedLines(3000, "line ")},
                       {"bin/", ""},
                       {"bin/stored.dll", "stored bytes", 0},
                       {"empty.txt", ""}};
    fixture::writeZip(temp / "sample.zip", written.entries);
    written.archive = fixture::readBytes(temp / "sample.zip");
    return written;
}

void expectListing(const std::string &archive, const std::vector<ZipTailEntry> &listed,
                   const std::vector<fixture::Entry> &written, const char *form)
{
    // A failed ASSERT here leaves only this helper, and the calling test goes on. It also keeps
    // the loop from indexing past the shorter list.
    ASSERT_EQ(listed.size(), written.size()) << form;
    for (size_t i = 0; i < written.size(); ++i) {
        const ZipTailEntry &entry = listed[i];
        const std::string &data = written[i].data;
        EXPECT_EQ(entry.name, written[i].name) << form;
        EXPECT_EQ(entry.uncompressedSize, data.size()) << form << " " << entry.name;
        EXPECT_EQ(entry.crc32, crc32(0, bytesOf(data), static_cast<uInt>(data.size())))
            << form << " " << entry.name;
        // For a folder the method is compared with itself, so whichever method the writer chose
        // for it is accepted.
        EXPECT_EQ(entry.method, written[i].name.back() == '/' ? entry.method : written[i].method)
            << form << " " << entry.name;
        // Checked before the substr below, which throws when the offset lies beyond the end.
        ASSERT_LT(entry.localHeaderOffset + 4, archive.size()) << form;
        EXPECT_EQ(archive.substr(static_cast<size_t>(entry.localHeaderOffset), 4),
                  std::string("PK\x03\x04", 4))
            << form << ": " << entry.name << " does not point at its local header";
    }
}

TEST(ZipTail, ListsEveryEntryFromTheTailAlone)
{
    fixture::TempFolder temp;
    const Written sample = writeSample(temp);
    // 1000 bytes in all, so every position in the file is 1000 higher than the one the archive
    // records.
    const std::string stub = "MZ" + std::string(998, '\x90');
    struct Form {
        const char *name;
        std::string archive;
        uint64_t leadingBytes;
    };
    const Form forms[] = {
        {"plain", sample.archive, 0},
        {"zip64 end records", asZip64(sample.archive), 0},
        {"stub in front", stub + sample.archive, stub.size()},
        {"zip64 with a stub in front", stub + asZip64(sample.archive), stub.size()},
    };
    for (const Form &form : forms) {
        ZipDirectoryPlace place;
        std::vector<ZipTailEntry> entries;
        // Compares the names of the codes, so that a failure prints a readable name.
        ASSERT_EQ(
            zipTailResultName(listFromTail(form.archive, form.archive.size(), &place, &entries)),
            std::string("TAIL_OK"))
            << form.name;
        EXPECT_EQ(place.leadingBytes, form.leadingBytes) << form.name;
        EXPECT_EQ(place.entryCount, sample.entries.size()) << form.name;
        expectListing(form.archive, entries, sample.entries, form.name);
        EXPECT_TRUE(zipEntryIsDirectory(entries[1])) << form.name;
    }
}

TEST(ZipTail, ATailThatStartsTooLateSaysFromWhereToAsk)
{
    fixture::TempFolder temp;
    for (const std::string &archive :
         {writeSample(temp).archive, asZip64(writeSample(temp).archive)}) {
        ZipDirectoryPlace place;
        // 30 bytes hold the 22-byte end record and 8 more. The plain form then lacks the
        // directory, and the zip64 form lacks even the start of its 20-byte locator.
        const std::string lastBytes = archive.substr(archive.size() - 30);
        ASSERT_EQ(zipLocateDirectory(bytesOf(lastBytes), lastBytes.size(), archive.size(), &place),
                  TAIL_NEEDS_MORE);
        // The start asked for must lie before the tail already given, or asking again would bring
        // nothing new.
        ASSERT_LT(place.neededStart, archive.size() - lastBytes.size());
        // From there on everything is at hand, whatever was missing first.
        for (int round = 0; round < 3; ++round) {
            // Each call refills place, so every round starts from the position the previous one
            // asked for. The zip64 form may take more than one round, as the locator has to be
            // read before it can lead to the record.
            const std::string tail = archive.substr(static_cast<size_t>(place.neededStart));
            const uint32_t result =
                zipLocateDirectory(bytesOf(tail), tail.size(), archive.size(), &place);
            if (result == TAIL_OK)
                break;
            ASSERT_EQ(result, TAIL_NEEDS_MORE);
        }
        std::vector<ZipTailEntry> entries;
        // A tail that begins exactly at the directory must be enough; nothing in front of it may
        // be needed.
        EXPECT_EQ(listFromTail(archive, archive.size() - place.directoryStart, &place, &entries),
                  TAIL_OK);
    }
}

TEST(ZipTail, HostileBytesGiveAnErrorCodeNeverAnOffsetOutside)
{
    fixture::TempFolder temp;
    const Written sample = writeSample(temp);
    for (const std::string &archive : {sample.archive, asZip64(sample.archive)}) {
        // Takes the start from the undamaged archive, so that the loop below leaves the file data
        // in front alone.
        const size_t directoryStart = static_cast<size_t>([&] {
            ZipDirectoryPlace place;
            zipLocateDirectory(bytesOf(archive), archive.size(), archive.size(), &place);
            return place.directoryStart;
        }());
        // Every byte of the directory and the end records, spoilt in turn.
        for (size_t at = directoryStart; at < archive.size(); ++at) {
            // Flips the lowest bit, the highest bit and all bits: 0x50 becomes 0x51, 0xD0 and
            // 0xAF.
            for (const unsigned char change : {0x01, 0x80, 0xFF}) {
                std::string damaged = archive;
                damaged[at] = static_cast<char>(damaged[at] ^ change);
                ZipDirectoryPlace place;
                std::vector<ZipTailEntry> entries;
                const uint32_t result = listFromTail(damaged, damaged.size(), &place, &entries);
                // TAIL_OK is accepted as well, since a spoilt byte in a CRC or a name can leave a
                // directory that still reads. What must not come back is a code without a name.
                EXPECT_NE(zipTailResultName(result), std::string("TAIL_UNKNOWN"));
                if (result != TAIL_OK)
                    continue;
                EXPECT_LE(place.directoryStart + place.directorySize, damaged.size());
                for (const ZipTailEntry &entry : entries) {
                    // The fixed 30 bytes of a local header and its name must end at or before the
                    // directory. With the directory at 500 and a name of 10 bytes, offset 460
                    // passes and 461 does not.
                    EXPECT_LT(entry.localHeaderOffset + 30 + entry.name.size(),
                              place.directoryStart + 1)
                        << "byte " << at;
                }
            }
        }
        // Cut short at every length.
        for (size_t size = 0; size < archive.size(); size += 7) {
            const std::string cut = archive.substr(0, size);
            ZipDirectoryPlace place;
            // The cut length is given as the archive's size too, so the function sees a complete
            // but shortened file and not a tail of a longer one.
            const uint32_t result =
                zipLocateDirectory(bytesOf(cut), cut.size(), cut.size(), &place);
            EXPECT_NE(result, TAIL_OK) << "an archive cut to " << size << " bytes";
        }
    }
}

TEST(ZipTail, BytesThatAreNoArchiveHaveNoEndRecord)
{
    // Longer than the 65557 bytes an end record with the longest comment can take up, so the
    // search finds no signature in its whole range.
    const std::string page(100000, '<');
    ZipDirectoryPlace place;
    EXPECT_EQ(zipLocateDirectory(bytesOf(page), page.size(), page.size(), &place),
              TAIL_NO_END_RECORD);
    // The same bytes with a total size one smaller: a tail cannot be longer than its archive, and
    // this must be told apart from a missing end record.
    EXPECT_EQ(zipLocateDirectory(bytesOf(page), page.size(), page.size() - 1, &place),
              TAIL_BAD_ARGUMENT);
}

} // namespace
