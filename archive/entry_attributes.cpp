#include "archive/entry_attributes.h"

#include "platform/fs.h"

namespace archive {

namespace {

// The systems a zip writer names in the high byte of "version made by", numbered as Info-ZIP's
// zip numbers them.
constexpr unsigned kHostFat = 0; // MS-DOS, OS/2 and Windows on FAT
constexpr unsigned kHostMacintosh = 7;
constexpr unsigned kHostNtfs = 11;
constexpr unsigned kHostVfat = 14;

// The hosts whose external attributes carry DOS attribute bits in their low byte.
bool isDosStyleHost(uint16_t versionMadeBy)
{
    const unsigned host = versionMadeBy >> 8;
    return host == kHostFat || host == kHostMacintosh || host == kHostNtfs || host == kHostVfat;
}

constexpr uint32_t kUnixDirectoryBit = 0x40000000;
constexpr uint32_t kUnixOwnerWriteBit = 0x00800000;
constexpr uint32_t kUnixFileTypeMask = 0170000;
constexpr uint32_t kUnixRegularFile = 0100000;

} // namespace

uint32_t attributesFromExternal(uint16_t versionMadeBy, uint32_t externalAttributes)
{
    if (isDosStyleHost(versionMadeBy)) {
        return externalAttributes &
               (platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem |
                platform::kAttrDirectory | platform::kAttrArchive);
    }
    uint32_t attributes = platform::kAttrArchive;
    if (externalAttributes & kUnixDirectoryBit)
        attributes |= platform::kAttrDirectory;
    if (!(externalAttributes & kUnixOwnerWriteBit))
        attributes |= platform::kAttrReadOnly;
    return attributes;
}

uint32_t posixModeFromExternal(uint16_t versionMadeBy, uint32_t externalAttributes)
{
    if (isDosStyleHost(versionMadeBy))
        return 0;
    const uint32_t mode = externalAttributes >> 16;
    const uint32_t type = mode & kUnixFileTypeMask;
    // A link's own bits are meaningless (it becomes a plain file holding its target text), and a
    // device or fifo is never made: those get the default bits.
    if (type != kUnixRegularFile && type != 0)
        return 0;
    return mode & 0777;
}

} // namespace archive
