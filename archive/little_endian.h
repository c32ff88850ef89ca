#pragma once

#include <cstdint>

// Zip's numbers are little-endian whatever the machine: read byte by byte, never by a cast.
namespace archive {

inline uint16_t le16(const unsigned char *bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t le32(const unsigned char *bytes)
{
    return static_cast<uint32_t>(le16(bytes)) | (static_cast<uint32_t>(le16(bytes + 2)) << 16);
}

inline uint64_t le64(const unsigned char *bytes)
{
    return static_cast<uint64_t>(le32(bytes)) | (static_cast<uint64_t>(le32(bytes + 4)) << 32);
}

} // namespace archive
