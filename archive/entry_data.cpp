#include "archive/entry_data.h"

#include "archive/archive_stream.h"
#include "archive/zip_reader.h"
#include "archive/zip_records.h"

namespace archive {

namespace {

// Large enough that the stream hands compressed data over without copying it through its cache.
constexpr size_t kInputSize = 65536;

} // namespace

EntryData::EntryData(ArchiveStream *stream) : m_stream(stream) {}

EntryData::~EntryData()
{
    if (m_inflater)
        inflateEnd(m_inflater.get());
}

uint32_t EntryData::open(const EntryFacts &facts)
{
    m_facts = facts;
    m_rawPosition = facts.dataPosition;
    m_rawLeft = facts.compressedSize;
    m_streamEnded = false;
    m_delivered = 0;
    m_crc = crc32(0L, Z_NULL, 0);
    m_cipher.reset();
    if (facts.flags & kFlagEncrypted) {
        m_cipher = std::make_unique<TraditionalCipher>("");
        const uint32_t checked = checkEncryptionHeader();
        if (checked != ARC_OK)
            return checked;
    }
    if (facts.method == kMethodStored) {
        m_storedLeft = m_rawLeft < facts.uncompressedSize ? m_rawLeft : facts.uncompressedSize;
        return ARC_OK;
    }
    if (!m_input)
        m_input.reset(new unsigned char[kInputSize]);
    if (!m_inflater) {
        m_inflater.reset(new z_stream{});
        if (inflateInit2(m_inflater.get(), -MAX_WBITS) != Z_OK) {
            m_inflater.reset();
            return ARC_DECODE_FAILED;
        }
    } else if (inflateReset(m_inflater.get()) != Z_OK) {
        return ARC_DECODE_FAILED;
    }
    m_inflater->avail_in = 0;
    return ARC_OK;
}

// The header's last byte, deciphered, tells whether the password is the one the entry was
// enciphered with.
uint32_t EntryData::checkEncryptionHeader()
{
    unsigned char header[TraditionalCipher::kHeaderSize];
    if (m_rawLeft < sizeof header)
        return ARC_BAD_PASSWORD;
    if (readRaw(header, sizeof header) != static_cast<int64_t>(sizeof header))
        return ARC_DECODE_FAILED;
    // With a data descriptor the CRC-32 was not known when the header was made: the writer used
    // the time's high byte instead.
    const unsigned char expected = (m_facts.flags & kFlagDataDescriptor)
                                       ? static_cast<unsigned char>(m_facts.dosDateTime >> 8)
                                       : static_cast<unsigned char>(m_facts.crc >> 24);
    return header[TraditionalCipher::kHeaderSize - 1] == expected ? ARC_OK : ARC_BAD_PASSWORD;
}

int64_t EntryData::readRaw(unsigned char *buffer, size_t size)
{
    const size_t wanted = size < m_rawLeft ? size : static_cast<size_t>(m_rawLeft);
    if (wanted == 0)
        return 0;
    if (!m_stream->readExactlyAt(m_rawPosition, buffer, wanted))
        return -1;
    m_rawPosition += wanted;
    m_rawLeft -= wanted;
    if (m_cipher)
        m_cipher->decrypt(buffer, wanted);
    return static_cast<int64_t>(wanted);
}

int64_t EntryData::read(unsigned char *buffer, size_t size, uint32_t *error)
{
    const int64_t count =
        m_facts.method == kMethodStored ? readStored(buffer, size) : readDeflated(buffer, size);
    if (count < 0) {
        *error = ARC_DECODE_FAILED;
        return -1;
    }
    m_crc = crc32(m_crc, buffer, static_cast<uInt>(count));
    m_delivered += static_cast<uint64_t>(count);
    return count;
}

int64_t EntryData::readStored(unsigned char *buffer, size_t size)
{
    const size_t wanted = size < m_storedLeft ? size : static_cast<size_t>(m_storedLeft);
    const int64_t count = readRaw(buffer, wanted);
    if (count > 0)
        m_storedLeft -= static_cast<uint64_t>(count);
    return count;
}

int64_t EntryData::readDeflated(unsigned char *buffer, size_t size)
{
    if (m_streamEnded)
        return 0;
    z_stream &stream = *m_inflater;
    stream.next_out = buffer;
    stream.avail_out = static_cast<uInt>(size);
    while (stream.avail_out == size) {
        if (stream.avail_in == 0) {
            const int64_t count = readRaw(m_input.get(), kInputSize);
            if (count < 0)
                return -1;
            if (count == 0) {
                // Stored bytes that end with the declared size delivered end the entry, as
                // minizip has it (an empty entry may have no stream at all); before it, the
                // entry was cut short.
                if (m_delivered != m_facts.uncompressedSize)
                    return -1;
                m_streamEnded = true;
                break;
            }
            stream.next_in = m_input.get();
            stream.avail_in = static_cast<uInt>(count);
        }
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            m_streamEnded = true;
            break;
        }
        if (result != Z_OK)
            return -1;
    }
    const size_t produced = size - stream.avail_out;
    // A stream that goes on past the declared size is cut off here, before its excess is
    // written: a package cannot fill the disk with an entry that claims to be small.
    if (produced > m_facts.uncompressedSize - m_delivered)
        return -1;
    return static_cast<int64_t>(produced);
}

uint32_t EntryData::finish()
{
    if (m_delivered != m_facts.uncompressedSize || m_crc != m_facts.crc)
        return ARC_DECODE_FAILED;
    return ARC_OK;
}

} // namespace archive
