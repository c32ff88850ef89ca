#pragma once
// The uncompressed bytes of the entry minizip stands on, checked against the central record when
// they end: a short, long or corrupted entry must never count as extracted.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <minizip/unzip.h>

#include "archive/traditional_cipher.h"

namespace archive {

class ArchiveStream;

// What the central directory says about the entry's data.
struct EntryFacts {
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t dosDateTime = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
};

class EntryData {
public:
    // stream is the file minizip reads the archive from.
    EntryData(unzFile archive, ArchiveStream *stream);
    ~EntryData();
    EntryData(const EntryData &) = delete;
    EntryData &operator=(const EntryData &) = delete;

    // Opens the current entry; an encrypted one is keyed with the empty password and its header
    // checked. ARC_OK or the failure's code.
    uint32_t open(const EntryFacts &facts);
    // Up to size uncompressed bytes: the count, 0 at the entry's end, or -1 with *error set.
    int64_t read(unsigned char *buffer, size_t size, uint32_t *error);
    // After the end: ARC_OK when size and CRC-32 match the central record. Closes the entry.
    uint32_t finish();

private:
    uint32_t openPlain();
    uint32_t openEncrypted();
    uint32_t checkEncryptionHeader();
    int64_t readStored(unsigned char *buffer, size_t size, uint32_t *error);
    int64_t readEncrypted(unsigned char *buffer, size_t size, uint32_t *error);
    int64_t readRawDecrypted(unsigned char *buffer, size_t size);
    // The one teardown, whether the entry ended or failed on the way. False when minizip, closing
    // an entry it inflated, finds the CRC-32 wrong.
    bool closeEntry();

    unzFile m_archive;
    ArchiveStream *m_stream;
    EntryFacts m_facts;
    bool m_open = false;
    bool m_encrypted = false;
    // A stored entry's bytes are taken from the stream here: minizip hands them over a byte at a
    // time. These are where the rest lies and how much of it there is.
    bool m_stored = false;
    uint64_t m_storedPosition = 0;
    uint64_t m_storedLeft = 0;
    bool m_streamEnded = false;
    uint64_t m_delivered = 0;
    uLong m_crc = 0;
    std::unique_ptr<TraditionalCipher> m_cipher;
    std::unique_ptr<unsigned char[]> m_input;
    std::unique_ptr<z_stream> m_inflater;
};

} // namespace archive
