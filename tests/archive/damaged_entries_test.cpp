// Entries that must not install: foreign methods, headers that disagree, data that is corrupt,
// short or long. Each gives its own code and leaves the handle usable for the next entry.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "reader_helpers.h"
#include "result_assertions.h"

namespace {

namespace fs = std::filesystem;

// The damage functions call this again to work out sizes, so it must return the same text each
// time. It must also stay longer than the 1000 bytes that the cut-short case leaves.
std::string payload()
{
    return fixture::numberedLines(300, "payload line ");
}

// damage changes the archive bytes in place, given the offsets of the first entry's local header
// and central header. fetchResult is expected from archiveGetItem, extractResult from
// archiveExtractItem.
struct DamageCase {
    const char *label;
    int method;
    fixture::Damage damage;
    uint32_t fetchResult;
    uint32_t extractResult;
};

TEST(DamagedEntries, EachDamageGivesItsOwnCode)
{
    // Damage that shows in the headers is refused at fetch and again at extraction. Damage that
    // shows only in the data passes the fetch and fails while decoding.
    const DamageCase cases[] = {
        {"method 12", 0,
         [](std::string &b, size_t l, size_t c) {
             // The method is changed in both headers so that they still agree, and the refusal can
             // only come from the method itself.
             b[l + 8] = 12;
             b[c + 10] = 12;
         },
         ARC_BAD_ENTRY, ARC_BAD_ENTRY},
        {"local method differs", 8, [](std::string &b, size_t l, size_t) { b[l + 8] = 0; },
         ARC_BAD_ENTRY, ARC_BAD_ENTRY},
        {"local CRC-32 differs", 8, [](std::string &b, size_t l, size_t) { b[l + 14] ^= 1; },
         ARC_BAD_ENTRY, ARC_BAD_ENTRY},
        {"local signature broken", 8, [](std::string &b, size_t l, size_t) { b[l + 2] = 9; },
         ARC_BAD_ENTRY, ARC_BAD_ENTRY},
        {"local name length differs", 0, [](std::string &b, size_t l, size_t) { b[l + 26] += 1; },
         ARC_BAD_ENTRY, ARC_BAD_ENTRY},
        {"stored byte flipped", 0,
         [](std::string &b, size_t l, size_t) { b[fixture::dataOffset(b, l) + 100] ^= 0x20; },
         ARC_OK, ARC_DECODE_FAILED},
        {"deflated byte flipped", 8,
         [](std::string &b, size_t l, size_t) { b[fixture::dataOffset(b, l) + 40] ^= 0x55; },
         ARC_OK, ARC_DECODE_FAILED},
        {"declared size larger than the data", 8,
         [](std::string &b, size_t l, size_t c) {
             // Offsets 22 and 24 hold the uncompressed size in the local and central header. Both
             // get the same value, so the mismatch appears only once the data runs out.
             const uint32_t bigger = static_cast<uint32_t>(payload().size() + 1000);
             fixture::setLittleEndian32(b, l + 22, bigger);
             fixture::setLittleEndian32(b, c + 24, bigger);
         },
         ARC_OK, ARC_DECODE_FAILED},
        {"declared size smaller than the data", 8,
         [](std::string &b, size_t l, size_t c) {
             fixture::setLittleEndian32(b, l + 22, 100);
             fixture::setLittleEndian32(b, c + 24, 100);
         },
         ARC_OK, ARC_DECODE_FAILED},
        {"stored data cut short", 0,
         [](std::string &b, size_t l, size_t c) {
             // Offsets 18 and 20 hold the compressed size; the uncompressed size keeps its full
             // value, so 1000 stored bytes cannot fill it.
             fixture::setLittleEndian32(b, l + 18, 1000);
             fixture::setLittleEndian32(b, c + 20, 1000);
         },
         ARC_OK, ARC_DECODE_FAILED},
    };
    for (const DamageCase &c : cases) {
        fixture::TempFolder temp;
        fixture::writeZip(temp / "package.zip",
                          {{"damaged.txt", payload(), c.method}, {"next.txt", "intact"}});
        std::string bytes = fixture::readBytes(temp / "package.zip");
        const auto local = fixture::signatureOffsets(bytes, "PK\3\4");
        const auto central = fixture::signatureOffsets(bytes, "PK\1\2");
        // Exactly two matches prove that no signature occurs by chance in the data, so index 0 is
        // the entry to damage.
        ASSERT_EQ(local.size(), 2u) << c.label;
        ASSERT_EQ(central.size(), 2u) << c.label;
        c.damage(bytes, local[0], central[0]);
        fixture::writeBytes(temp / "package.zip", bytes);

        auto reader = fixture::openReader(temp / "package.zip");
        ASSERT_TRUE(reader) << c.label;
        ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(temp.path()).c_str()), ARC_OK);
        ZipItemInfo info{};
        EXPECT_ARC_EQ(archiveGetItem(reader.get(), 0, &info), c.fetchResult) << c.label;
        // Extraction is tried even after a refused fetch, to show that it makes its own checks.
        // The name is written out because info need not be filled then.
        EXPECT_ARC_EQ(archiveExtractItem(reader.get(), 0, u"damaged.txt"), c.extractResult)
            << c.label << ": a damaged file was reported as installed";
        // The same reader goes on to the intact entry, which shows that the failure left no bad
        // state behind.
        EXPECT_ARC_EQ(archiveGetItem(reader.get(), 1, &info), ARC_OK) << c.label;
        EXPECT_ARC_EQ(archiveExtractItem(reader.get(), 1, info.name), ARC_OK) << c.label;
        EXPECT_EQ(fixture::readBytes(temp / "next.txt"), "intact") << c.label;
    }
}

} // namespace
