#pragma once
// Small archives written at test time with minizip's zip interface, each header field under the
// test's control, for the archive layer's tests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "temp_folder.h"

namespace fixture {

constexpr uint16_t kMadeOnDos = 0x0014;
constexpr uint16_t kMadeOnUnix = 0x0314;
// 2021-06-15 12:30:44, a plain DOS date and time.
constexpr uint32_t kSomeDosDateTime =
    (41u << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (30u << 5) | 22u;

struct Entry {
    Entry(std::string name, std::string data, int method = 8, uint16_t versionMadeBy = kMadeOnDos,
          uint32_t externalAttributes = 0x20)
        : name(std::move(name)), data(std::move(data)), method(method),
          versionMadeBy(versionMadeBy), externalAttributes(externalAttributes)
    {
    }

    std::string name;
    std::string data;
    int method = 8; // 0 stored, 8 deflated
    uint16_t versionMadeBy = kMadeOnDos;
    uint32_t externalAttributes = 0x20;
    uint32_t dosDateTime = kSomeDosDateTime;
    std::string localExtra;
    std::string centralExtra;
};

// Writes the entries, in order, as a zip archive at path.
void writeZip(const std::filesystem::path &path, const std::vector<Entry> &entries);

// An extended-timestamp block ("UT") with the given flags and values.
std::string timestampBlock(unsigned char flags, const std::vector<int32_t> &seconds);
// Any other extra block of the given id and data size.
std::string paddingBlock(uint16_t id, uint16_t size);

// count lines "<before><number><after>", numbered from 0: content whose every line differs and that
// still compresses well.
std::string numberedLines(size_t count, const std::string &before, const std::string &after = "");

std::string readBytes(const std::filesystem::path &path);
void writeBytes(const std::filesystem::path &path, const std::string &bytes);

std::u16string u16(const std::filesystem::path &path);

// The archive tests know the shared scratch folder by this name.
using TempFolder = ::TempFolder;

} // namespace fixture
