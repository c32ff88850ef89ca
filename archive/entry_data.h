#pragma once
// The uncompressed bytes of one entry, read from the archive stream and checked against the
// central record when they end: a short, long or corrupted entry must never count as extracted.
// Sizes and positions are 64-bit throughout, whatever the zlib and minizip builds use.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <zlib.h>

#include "archive/traditional_cipher.h"

namespace archive {

class ArchiveStream;

// What the central directory says about the entry's data, and where its data starts.
struct EntryFacts {
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t dosDateTime = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t dataPosition = 0; // in the stream, after the local header
};

class EntryData {
public:
    explicit EntryData(ArchiveStream *stream);
    ~EntryData();
    EntryData(const EntryData &) = delete;
    EntryData &operator=(const EntryData &) = delete;

    // Starts on an entry; an encrypted one is keyed with the empty password and its header
    // checked. ARC_OK or the failure's code. The inflater and buffers are kept for the next entry.
    uint32_t open(const EntryFacts &facts);
    // Up to size (at most 4 GiB) uncompressed bytes: the count, 0 at the entry's end, or -1 with
    // *error set.
    int64_t read(unsigned char *buffer, size_t size, uint32_t *error);
    // After the end: ARC_OK when size and CRC-32 match the central record.
    uint32_t finish();

private:
    uint32_t checkEncryptionHeader();
    // Up to size of the entry's stored bytes, deciphered: the count (0 when none are left), or -1
    // when the archive ends before them.
    int64_t readRaw(unsigned char *buffer, size_t size);
    int64_t readStored(unsigned char *buffer, size_t size);
    int64_t readDeflated(unsigned char *buffer, size_t size);

    ArchiveStream *m_stream;
    EntryFacts m_facts;
    uint64_t m_rawPosition = 0;
    uint64_t m_rawLeft = 0;
    // A stored entry delivers no more than the smaller of its two sizes.
    uint64_t m_storedLeft = 0;
    bool m_streamEnded = false;
    uint64_t m_delivered = 0;
    uLong m_crc = 0;
    std::unique_ptr<TraditionalCipher> m_cipher;
    std::unique_ptr<unsigned char[]> m_input;
    std::unique_ptr<z_stream> m_inflater;
};

} // namespace archive
