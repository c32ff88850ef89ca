/*
 * Builds zip archives from entry descriptions, along with the raw extra blocks and file contents
 * that go with them. The block builders return byte strings that a test can join and place in an
 * entry's local or central extra field, which writeZip passes to minizip separately, so the two
 * may differ. Failing to create the archive or to open an entry throws.
 */
#include "zip_archive_fixture.h"

#include <fstream>
#include <stdexcept>

#include <minizip/zip.h>
#include <zlib.h>

namespace fixture {

namespace {

void appendLittleEndian(std::string &out, uint32_t value, int bytes)
{
    // The lowest byte goes first: 0x0314 in two bytes becomes 14 03.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

void writeZip(const std::filesystem::path &path, const std::vector<Entry> &entries)
{
    zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        throw std::runtime_error("cannot create " + path.string());
    for (const Entry &entry : entries) {
        zip_fileinfo info{};
        // minizip uses this packed value when it is not zero, and the separate date fields
        // otherwise.
        info.dosDate = entry.dosDateTime;
        info.external_fa = entry.externalAttributes;
        // Negative window bits give raw deflate data without a zlib header, as the zip format
        // requires.
        const int opened = zipOpenNewFileInZip4_64(
            zip, entry.name.c_str(), &info, entry.localExtra.data(),
            static_cast<uInt>(entry.localExtra.size()), entry.centralExtra.data(),
            static_cast<uInt>(entry.centralExtra.size()), nullptr, entry.method,
            Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
            entry.versionMadeBy, 0, 0);
        if (opened != ZIP_OK)
            throw std::runtime_error("cannot add " + entry.name);
        if (!entry.data.empty())
            zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

std::string timestampBlock(unsigned char flags, const std::vector<int32_t> &seconds)
{
    std::string block = "UT";
    // The size counts the flags byte and four bytes per time, but not the id or itself: two times
    // give 9.
    appendLittleEndian(block, static_cast<uint32_t>(1 + 4 * seconds.size()), 2);
    block.push_back(static_cast<char>(flags));
    for (int32_t value : seconds)
        appendLittleEndian(block, static_cast<uint32_t>(value), 4);
    return block;
}

std::string paddingBlock(uint16_t id, uint16_t size)
{
    std::string block;
    appendLittleEndian(block, id, 2);
    appendLittleEndian(block, size, 2);
    block.append(size, 'U'); // bytes that would look like a "UT" block if parsing lost its step
    return block;
}

std::string numberedLines(size_t count, const std::string &before, const std::string &after)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += before + std::to_string(i) + after + "\n";
    return text;
}

std::string readBytes(const std::filesystem::path &path)
{
    // A file that cannot be opened reads as an empty string. Binary mode keeps line ends unchanged
    // on Windows.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::u16string u16(const std::filesystem::path &path)
{
    return path.u16string();
}

} // namespace fixture
