#pragma once
// Opening archives and walking them as the installer's unpack step does, and patching their bytes.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_reader.h"
#include "zip_archive_fixture.h"

namespace fixture {

struct CloseReader {
    void operator()(ZipReader *reader) const { archiveClose(reader); }
};
using Reader = std::unique_ptr<ZipReader, CloseReader>;

inline Reader openReader(const std::filesystem::path &archive)
{
    return Reader(archiveOpen(u16(archive).c_str()));
}

struct WalkedEntry {
    uint32_t fetched = ARC_OK;
    uint32_t extracted = ARC_OK;
    std::u16string name;
};

// Fetch and extract under the returned name, every index ascending; one record per entry.
inline std::vector<WalkedEntry> walk(ZipReader *reader)
{
    std::vector<WalkedEntry> walked;
    ZipItemInfo info{};
    archiveGetItem(reader, -1, &info);
    const int count = info.index;
    for (int index = 0; index < count; ++index) {
        WalkedEntry entry;
        entry.fetched = archiveGetItem(reader, index, &info);
        if (entry.fetched == ARC_OK) {
            entry.name = info.name;
            entry.extracted = archiveExtractItem(reader, index, info.name);
        }
        walked.push_back(entry);
    }
    return walked;
}

// Offsets of every occurrence of a 4-byte record signature ("PK\3\4" local, "PK\1\2" central).
inline std::vector<size_t> signatureOffsets(const std::string &bytes, const char *signature)
{
    std::vector<size_t> offsets;
    for (size_t at = bytes.find(signature, 0, 4); at != std::string::npos;
         at = bytes.find(signature, at + 1, 4))
        offsets.push_back(at);
    return offsets;
}

// The offset of a local entry's data: after the 30 fixed bytes, the name and the extra field.
inline size_t dataOffset(const std::string &bytes, size_t localHeader)
{
    const auto byteAt = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const size_t nameLength = byteAt(localHeader + 26) | (byteAt(localHeader + 27) << 8);
    const size_t extraLength = byteAt(localHeader + 28) | (byteAt(localHeader + 29) << 8);
    return localHeader + 30 + nameLength + extraLength;
}

// Changes an archive's bytes, given the offsets of its first local header and central record.
using Damage = std::function<void(std::string &bytes, size_t local, size_t central)>;

// Overwrites a 4-byte header field (a size, a CRC-32) in place.
inline void setLittleEndian32(std::string &bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace fixture
