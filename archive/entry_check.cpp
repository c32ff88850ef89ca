/*
 * Checks content against a package record in two places: a file already on disk, and a packed
 * entry inside an archive file. Both paths push their bytes through one tally, which keeps a
 * running CRC-32 and byte count, forwards each piece to the caller's sink and finally compares
 * both totals with the record. For a packed entry the local header must first agree with the
 * record and the data must fit before the span end; only then is the content copied or inflated.
 * Because the sink is fed during reading, what it collected counts only if the final result is a
 * success.
 */
#include "archive/entry_check.h"

#include <memory>
#include <zlib.h>

#include "archive/little_endian.h"
#include "archive/zip_reader.h"
#include "archive/zip_records.h"

using archive::kFlagDataDescriptor;
using archive::kLocalHeaderSignature;
using archive::kLocalHeaderSize;
using archive::kMethodStored;
using archive::le16;
using archive::le32;

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// End of file and a read error both give false, and the buffer may then be partly filled.
bool readExactly(platform::FileHandle *file, unsigned char *buffer, size_t size)
{
    while (size > 0) {
        const int64_t count = platform::readFile(file, buffer, size);
        if (count <= 0)
            return false;
        buffer += count;
        size -= static_cast<size_t>(count);
    }
    return true;
}

struct FileCloser {
    void operator()(platform::FileHandle *file) const { platform::closeFile(file); }
};

// Feeds the content to the CRC-32 and the sink, counting it.
class ContentTally {
public:
    explicit ContentTally(ContentSink sink) : m_sink(sink) {}
    void take(const unsigned char *bytes, size_t size)
    {
        m_crc = crc32_z(m_crc, bytes, size);
        m_size += size;
        if (m_sink.take)
            m_sink.take(m_sink.context, bytes, size);
    }
    bool matches(const ZipTailEntry &entry) const
    {
        return m_size == entry.uncompressedSize && m_crc == entry.crc32;
    }
    uint64_t size() const { return m_size; }

private:
    ContentSink m_sink;
    // This is zlib's starting value for a CRC-32, so empty content matches a record with size 0
    // and CRC 0.
    unsigned long m_crc = crc32_z(0, Z_NULL, 0);
    uint64_t m_size = 0;
};

uint32_t copyStored(platform::FileHandle *file, const ZipTailEntry &entry, ContentTally *tally)
{
    auto buffer = std::make_unique<unsigned char[]>(kBufferSize);
    for (uint64_t left = entry.compressedSize; left > 0;) {
        const size_t piece = left < kBufferSize ? static_cast<size_t>(left) : kBufferSize;
        if (!readExactly(file, buffer.get(), piece))
            return ARC_READ_FAILED;
        tally->take(buffer.get(), piece);
        left -= piece;
    }
    return ARC_OK;
}

uint32_t inflateDeflated(platform::FileHandle *file, const ZipTailEntry &entry, ContentTally *tally)
{
    auto input = std::make_unique<unsigned char[]>(kBufferSize);
    auto output = std::make_unique<unsigned char[]>(kBufferSize);
    z_stream stream{};
    // Negative window bits select raw deflate, the form zip entries use, with no zlib header or
    // checksum around it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return ARC_DECODE_FAILED;
    uint32_t result = ARC_DECODE_FAILED;
    uint64_t left = entry.compressedSize;
    for (;;) {
        if (stream.avail_in == 0 && left > 0) {
            const size_t piece = left < kBufferSize ? static_cast<size_t>(left) : kBufferSize;
            if (!readExactly(file, input.get(), piece)) {
                result = ARC_READ_FAILED;
                break;
            }
            left -= piece;
            stream.next_in = input.get();
            stream.avail_in = static_cast<uInt>(piece);
        }
        stream.next_out = output.get();
        stream.avail_out = static_cast<uInt>(kBufferSize);
        // Z_BUF_ERROR means this round made no progress; by itself it ends the loop only when no
        // input is left either, which is how a cut-off stream shows.
        const int status = inflate(&stream, Z_NO_FLUSH);
        // A round yields at most 64 KiB, so an overlong entry passes at most that much excess to
        // the sink before the loop stops.
        tally->take(output.get(), kBufferSize - stream.avail_out);
        if (status == Z_STREAM_END) {
            result = ARC_OK;
            break;
        }
        // More content than the record announces is a bomb, not the entry.
        if ((status != Z_OK && status != Z_BUF_ERROR) || tally->size() > entry.uncompressedSize ||
            (status == Z_BUF_ERROR && stream.avail_in == 0 && left == 0))
            break;
    }
    inflateEnd(&stream);
    return result;
}

// Without a data descriptor the local header repeats the CRC-32 and the sizes; all ones in a size
// leave it to a zip64 block.
bool localFieldsAgree(const unsigned char *header, const ZipTailEntry &entry)
{
    if ((le16(header + 6) & kFlagDataDescriptor) != 0)
        return true;
    const uint32_t compressed = le32(header + 18);
    const uint32_t uncompressed = le32(header + 22);
    return le32(header + 14) == entry.crc32 &&
           (compressed == 0xFFFFFFFF || compressed == entry.compressedSize) &&
           (uncompressed == 0xFFFFFFFF || uncompressed == entry.uncompressedSize);
}

} // namespace

bool installedFileMatches(const std::u16string &path, const ZipTailEntry &entry, ContentSink sink)
{
    const uint32_t attributes = platform::fileAttributes(path);
    if (attributes == platform::kInvalidAttributes ||
        (attributes &
         (platform::kAttrDirectory | platform::kAttrReparsePoint | platform::kAttrDevice)) != 0)
        return false;
    std::unique_ptr<platform::FileHandle, FileCloser> file(platform::openFileForReading(path));
    if (!file)
        return false;
    const int64_t size = platform::seekFile(file.get(), 0, platform::SeekOrigin::End);
    if (size < 0 || static_cast<uint64_t>(size) != entry.uncompressedSize ||
        platform::seekFile(file.get(), 0, platform::SeekOrigin::Begin) != 0)
        return false;
    ContentTally tally(sink);
    auto buffer = std::make_unique<unsigned char[]>(kBufferSize);
    for (;;) {
        const int64_t count = platform::readFile(file.get(), buffer.get(), kBufferSize);
        if (count < 0)
            return false;
        if (count == 0)
            break;
        tally.take(buffer.get(), static_cast<size_t>(count));
        // The file may grow after its size was taken; this stops at the first excess instead of
        // reading on.
        if (tally.size() > entry.uncompressedSize)
            return false;
    }
    return tally.matches(entry);
}

uint32_t archiveCheckEntryContent(platform::FileHandle *file, const ZipTailEntry &entry,
                                  uint64_t spanEnd, ContentSink sink)
{
    if (!file)
        return ARC_BAD_ARGUMENT;
    if (!zipEntryIsReadable(entry))
        return ARC_BAD_ENTRY;
    unsigned char header[kLocalHeaderSize];
    // Testing spanEnd against the offset first keeps the unsigned subtraction from wrapping.
    if (spanEnd < entry.localHeaderOffset || spanEnd - entry.localHeaderOffset < kLocalHeaderSize ||
        platform::seekFile(file, static_cast<int64_t>(entry.localHeaderOffset),
                           platform::SeekOrigin::Begin) < 0 ||
        !readExactly(file, header, sizeof header))
        return ARC_READ_FAILED;
    // With a 30-byte header at offset 1000, a name of 8 bytes and an extra field of 4, the data
    // starts at 1042. The lengths come from the local header, whose extra field can differ from
    // the central record's.
    const uint64_t dataStart =
        entry.localHeaderOffset + kLocalHeaderSize + le16(header + 26) + le16(header + 28);
    // Once dataStart is known not to exceed spanEnd, the difference cannot wrap: a span end of
    // 1100 leaves 58 bytes for data starting at 1042.
    if (le32(header) != kLocalHeaderSignature || le16(header + 8) != entry.method ||
        le16(header + 26) != entry.name.size() || !localFieldsAgree(header, entry) ||
        dataStart > spanEnd || entry.compressedSize > spanEnd - dataStart)
        return ARC_BAD_ENTRY;
    // The handle still stands right behind the fixed header, where the name begins.
    std::string localName(entry.name.size(), '\0');
    if (!readExactly(file, reinterpret_cast<unsigned char *>(&localName[0]), localName.size()))
        return ARC_READ_FAILED;
    if (localName != entry.name)
        return ARC_BAD_ENTRY;
    if (platform::seekFile(file, static_cast<int64_t>(dataStart), platform::SeekOrigin::Begin) < 0)
        return ARC_READ_FAILED;
    ContentTally tally(sink);
    // Any method other than stored goes to the inflater, so this relies on zipEntryIsReadable
    // having turned other methods away.
    const uint32_t result = entry.method == kMethodStored ? copyStored(file, entry, &tally)
                                                          : inflateDeflated(file, entry, &tally);
    if (result != ARC_OK)
        return result;
    // A stream may end properly and still hold other content, so size and CRC-32 decide.
    return tally.matches(entry) ? ARC_OK : ARC_DECODE_FAILED;
}
