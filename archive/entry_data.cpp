#include "archive/entry_data.h"

#include "archive/archive_stream.h"
#include "archive/zip_reader.h"

namespace archive {

namespace {

constexpr size_t kInputSize = 16384;
constexpr uint16_t kFlagEncrypted = 0x1;
constexpr uint16_t kFlagDataDescriptor = 0x8;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

} // namespace

EntryData::EntryData(unzFile archive, ArchiveStream *stream) : m_archive(archive), m_stream(stream)
{
}

EntryData::~EntryData()
{
    closeEntry();
}

bool EntryData::closeEntry()
{
    if (m_inflater) {
        inflateEnd(m_inflater.get());
        m_inflater.reset();
    }
    const bool closed = !m_open || unzCloseCurrentFile(m_archive) == UNZ_OK;
    m_open = false;
    return closed;
}

uint32_t EntryData::open(const EntryFacts &facts)
{
    m_facts = facts;
    m_encrypted = (facts.flags & kFlagEncrypted) != 0;
    m_crc = crc32(0L, Z_NULL, 0);
    return m_encrypted ? openEncrypted() : openPlain();
}

uint32_t EntryData::openPlain()
{
    // minizip itself inflates and keeps the CRC-32, which it compares when the entry closes.
    if (unzOpenCurrentFile(m_archive) != UNZ_OK)
        return ARC_BAD_ENTRY;
    m_open = true;
    if (m_facts.method == kMethodStored) {
        // minizip would deliver no more than the smaller of the two sizes either.
        m_stored = true;
        m_storedPosition = unzGetCurrentFileZStreamPos64(m_archive);
        m_storedLeft = m_facts.compressedSize < m_facts.uncompressedSize ? m_facts.compressedSize
                                                                         : m_facts.uncompressedSize;
    }
    return ARC_OK;
}

uint32_t EntryData::openEncrypted()
{
    // This minizip cannot decipher: read the stored bytes raw and do it here.
    int method = 0;
    if (unzOpenCurrentFile3(m_archive, &method, nullptr, 1, nullptr) != UNZ_OK)
        return ARC_BAD_ENTRY;
    m_open = true;
    m_cipher = std::make_unique<TraditionalCipher>("");
    const uint32_t checked = checkEncryptionHeader();
    if (checked != ARC_OK)
        return checked;
    if (m_facts.method == kMethodDeflated) {
        m_input.reset(new unsigned char[kInputSize]);
        m_inflater.reset(new z_stream{});
        if (inflateInit2(m_inflater.get(), -MAX_WBITS) != Z_OK) {
            m_inflater.reset();
            return ARC_DECODE_FAILED;
        }
    }
    return ARC_OK;
}

// The header's last byte, deciphered, tells whether the password is the one the entry was
// enciphered with.
uint32_t EntryData::checkEncryptionHeader()
{
    unsigned char header[TraditionalCipher::kHeaderSize];
    size_t got = 0;
    while (got < sizeof header) {
        const int count =
            unzReadCurrentFile(m_archive, header + got, static_cast<unsigned>(sizeof header - got));
        if (count < 0)
            return ARC_DECODE_FAILED;
        if (count == 0)
            return ARC_BAD_PASSWORD;
        got += static_cast<size_t>(count);
    }
    m_cipher->decrypt(header, sizeof header);
    // With a data descriptor the CRC-32 was not known when the header was made: the writer used
    // the time's high byte instead.
    const unsigned char expected = (m_facts.flags & kFlagDataDescriptor)
                                       ? static_cast<unsigned char>(m_facts.dosDateTime >> 8)
                                       : static_cast<unsigned char>(m_facts.crc >> 24);
    return header[TraditionalCipher::kHeaderSize - 1] == expected ? ARC_OK : ARC_BAD_PASSWORD;
}

int64_t EntryData::read(unsigned char *buffer, size_t size, uint32_t *error)
{
    int64_t count;
    if (m_encrypted) {
        count = readEncrypted(buffer, size, error);
    } else if (m_stored) {
        count = readStored(buffer, size, error);
    } else {
        count = unzReadCurrentFile(m_archive, buffer, static_cast<unsigned>(size));
        if (count < 0)
            *error = ARC_DECODE_FAILED;
    }
    if (count > 0)
        m_delivered += static_cast<uint64_t>(count);
    return count < 0 ? -1 : count;
}

int64_t EntryData::readStored(unsigned char *buffer, size_t size, uint32_t *error)
{
    if (m_storedLeft == 0)
        return 0;
    const size_t wanted = size < m_storedLeft ? size : static_cast<size_t>(m_storedLeft);
    // minizip moves the stream between calls: the position is set again for every read. A short
    // read is a cut archive, as minizip would report it too.
    if (!m_stream->seek(static_cast<int64_t>(m_storedPosition), ZLIB_FILEFUNC_SEEK_SET) ||
        m_stream->read(buffer, wanted) != wanted) {
        *error = ARC_DECODE_FAILED;
        return -1;
    }
    m_storedPosition += wanted;
    m_storedLeft -= wanted;
    m_crc = crc32(m_crc, buffer, static_cast<uInt>(wanted));
    return static_cast<int64_t>(wanted);
}

int64_t EntryData::readRawDecrypted(unsigned char *buffer, size_t size)
{
    const int count = unzReadCurrentFile(m_archive, buffer, static_cast<unsigned>(size));
    if (count > 0)
        m_cipher->decrypt(buffer, static_cast<size_t>(count));
    return count;
}

int64_t EntryData::readEncrypted(unsigned char *buffer, size_t size, uint32_t *error)
{
    *error = ARC_DECODE_FAILED;
    if (!m_inflater) {
        const int64_t count = readRawDecrypted(buffer, size);
        if (count > 0)
            m_crc = crc32(m_crc, buffer, static_cast<uInt>(count));
        return count;
    }
    if (m_streamEnded)
        return 0;
    z_stream &stream = *m_inflater;
    stream.next_out = buffer;
    stream.avail_out = static_cast<uInt>(size);
    while (stream.avail_out == size) {
        if (stream.avail_in == 0) {
            const int64_t count = readRawDecrypted(m_input.get(), kInputSize);
            if (count < 0)
                return -1;
            stream.next_in = m_input.get();
            stream.avail_in = static_cast<uInt>(count);
        }
        // Z_OK means progress was made; anything else but the stream's end (Z_BUF_ERROR when the
        // stored bytes ran out first) is a broken entry.
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            m_streamEnded = true;
            break;
        }
        if (result != Z_OK)
            return -1;
    }
    const size_t produced = size - stream.avail_out;
    m_crc = crc32(m_crc, buffer, static_cast<uInt>(produced));
    return static_cast<int64_t>(produced);
}

uint32_t EntryData::finish()
{
    uint32_t result = ARC_OK;
    if (m_delivered != m_facts.uncompressedSize)
        result = ARC_DECODE_FAILED;
    if ((m_encrypted || m_stored) && m_crc != m_facts.crc)
        result = ARC_DECODE_FAILED;
    if (!closeEntry())
        result = ARC_DECODE_FAILED;
    return result;
}

} // namespace archive
