// Entries enciphered with the traditional zip cipher and the empty password, written by 7-Zip.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "reader_helpers.h"
#include "result_assertions.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = KESTROVA_ARCHIVE_FIXTURES;

// The text of deflated.txt in the enciphered fixtures.
std::string readmeLines()
{
    return fixture::numberedLines(400, "line ", " of the readme");
}

uint32_t extractFirst(const fs::path &archive, const fs::path &base)
{
    auto reader = fixture::openReader(archive);
    EXPECT_TRUE(reader) << archive;
    if (!reader)
        return ~0u;
    EXPECT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(base).c_str()), ARC_OK);
    ZipItemInfo info{};
    const uint32_t fetched = archiveGetItem(reader.get(), 0, &info);
    EXPECT_ARC_EQ(fetched, ARC_OK) << archive;
    return archiveExtractItem(reader.get(), 0, info.name);
}

TEST(EncryptedEntries, EmptyPasswordEntriesDecipher)
{
    fixture::TempFolder temp;
    EXPECT_ARC_EQ(extractFirst(kFixtures / "encrypted-deflated.zip", temp.path()), ARC_OK);
    EXPECT_EQ(fixture::readBytes(temp / "deflated.txt"), readmeLines());
    EXPECT_ARC_EQ(extractFirst(kFixtures / "encrypted-stored.zip", temp.path()), ARC_OK);
    EXPECT_EQ(fixture::readBytes(temp / "stored.bin"),
              fixture::readBytes(kFixtures / "encrypted-stored.bin"));
}

TEST(EncryptedEntries, OtherPasswordFailsTheHeaderCheck)
{
    fixture::TempFolder temp;
    EXPECT_ARC_EQ(extractFirst(kFixtures / "encrypted-other-password.zip", temp.path()),
                  ARC_BAD_PASSWORD);
    EXPECT_FALSE(fs::exists(temp / "deflated.txt")) << "a file that failed its check was left";
}

// With general-purpose bit 3 the header's last byte is checked against the DOS time's high byte.
// The fixture's check byte is the CRC-32's high byte: setting bit 3 and giving the time that same
// high byte must still decipher; any other time byte must fail the check.
TEST(EncryptedEntries, DataDescriptorEntriesCheckTheTimeByte)
{
    fixture::TempFolder temp;
    const std::string original = fixture::readBytes(kFixtures / "encrypted-deflated.zip");
    const auto local = fixture::signatureOffsets(original, "PK\3\4");
    const auto central = fixture::signatureOffsets(original, "PK\1\2");
    ASSERT_EQ(local.size(), 1u);
    ASSERT_EQ(central.size(), 1u);
    const char crcHighByte = original[local[0] + 17];

    for (bool matching : {true, false}) {
        std::string bytes = original;
        const char timeHighByte = matching ? crcHighByte : static_cast<char>(crcHighByte ^ 0x01);
        bytes[local[0] + 6] |= 0x08;
        bytes[central[0] + 8] |= 0x08;
        bytes[local[0] + 11] = timeHighByte;
        bytes[central[0] + 13] = timeHighByte;
        const fs::path patched = temp / (matching ? "matching.zip" : "other.zip");
        fixture::writeBytes(patched, bytes);
        const fs::path base = temp / (matching ? "a" : "b");
        EXPECT_ARC_EQ(extractFirst(patched, base), matching ? ARC_OK : ARC_BAD_PASSWORD)
            << (matching ? "matching" : "differing") << " time byte";
        if (matching) {
            EXPECT_EQ(fixture::readBytes(base / "deflated.txt"), readmeLines());
        }
    }
}

TEST(EncryptedEntries, CorruptCipherTextIsNotInstalled)
{
    fixture::TempFolder temp;
    std::string bytes = fixture::readBytes(kFixtures / "encrypted-deflated.zip");
    const auto local = fixture::signatureOffsets(bytes, "PK\3\4");
    ASSERT_EQ(local.size(), 1u);
    bytes[fixture::dataOffset(bytes, local[0]) + 200] ^= 0x10;
    fixture::writeBytes(temp / "corrupt.zip", bytes);
    EXPECT_ARC_EQ(extractFirst(temp / "corrupt.zip", temp / "out"), ARC_DECODE_FAILED);
}

} // namespace
