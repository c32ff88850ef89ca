#pragma once
// The uncompressed bytes of the entry minizip stands on, checked against the central record when
// they end: a short, long or corrupted entry must never count as extracted.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <minizip/unzip.h>

#include "archive/traditional_cipher.h"

namespace archive {

// What the central directory says about the entry's data.
struct EntryFacts {
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t dosDateTime = 0;
    uint64_t uncompressedSize = 0;
};

class EntryData {
public:
    explicit EntryData(unzFile archive);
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
    int64_t readEncrypted(unsigned char *buffer, size_t size, uint32_t *error);
    int64_t readRawDecrypted(unsigned char *buffer, size_t size);
    void closeEntry();

    unzFile m_archive;
    EntryFacts m_facts;
    bool m_open = false;
    bool m_encrypted = false;
    bool m_streamEnded = false;
    uint64_t m_delivered = 0;
    uLong m_crc = 0;
    std::unique_ptr<TraditionalCipher> m_cipher;
    std::unique_ptr<unsigned char[]> m_input;
    std::unique_ptr<z_stream> m_inflater;
};

} // namespace archive
