/*
 * Finds and decodes a zip's central directory from bytes the caller has already loaded, without
 * reading a file itself. Locating works on the archive's last bytes: it finds the end record,
 * follows the zip64 records where they apply, and works out where the directory starts and how
 * many bytes precede the archive. When the tail begins too late, it returns TAIL_NEEDS_MORE with
 * the position a longer tail must start from, and the caller runs it again from scratch. Once it
 * returns TAIL_OK, the resulting place and exactly the directory's bytes go to the second step,
 * which turns them into entries.
 */
#include "archive/zip_tail.h"
#include "archive/little_endian.h"
#include "archive/zip_records.h"

using namespace archive;

namespace {

// The bytes of [start, start + size) in the file, when the tail holds all of them.
class TailBytes {
public:
    // The size must not exceed archiveSize, or the start would wrap; zipLocateDirectory checks
    // this before it builds the object. The bytes stay the caller's.
    TailBytes(const unsigned char *bytes, size_t size, uint64_t archiveSize)
        : m_bytes(bytes), m_size(size), m_start(archiveSize - size)
    {
    }
    uint64_t start() const { return m_start; }
    const unsigned char *at(uint64_t position, uint64_t size) const
    {
        // Subtracting instead of adding keeps huge positions and sizes from wrapping. With an
        // archive of 1000 bytes and a tail of 100, the start is 900: 50 bytes at 950 are there, 60
        // are not.
        if (position < m_start || position - m_start > m_size ||
            size > m_size - (position - m_start))
            return nullptr;
        return m_bytes + (position - m_start);
    }

private:
    const unsigned char *m_bytes;
    size_t m_size;
    uint64_t m_start;
};

// The position of the last end record whose comment ends exactly at the archive's end; false when
// the tail holds none.
bool findEndRecord(const TailBytes &tail, uint64_t archiveSize, uint64_t *position)
{
    if (archiveSize < kEndRecordSize)
        return false;
    const uint64_t lowest =
        archiveSize > kZipMaxEndRecordsSize ? archiveSize - (kEndRecordSize + 65535) : 0;
    for (uint64_t candidate = archiveSize - kEndRecordSize;; --candidate) {
        const unsigned char *record = tail.at(candidate, kEndRecordSize);
        // The search has run off the front of the tail. The caller of this function decides
        // whether more bytes could help.
        if (!record)
            return false;
        // The comment length must lead exactly to the end, which passes over a chance signature
        // inside a comment. In a 1000-byte archive, a record at 968 with a 10-byte comment fits:
        // 968 + 22 + 10.
        if (le32(record) == kEndRecordSignature &&
            candidate + kEndRecordSize + le16(record + 20) == archiveSize) {
            *position = candidate;
            return true;
        }
        // Tested before the step down, because an unsigned candidate at 0 would wrap.
        if (candidate == lowest)
            return false;
    }
}

uint32_t needFrom(uint64_t start, ZipDirectoryPlace *place)
{
    place->neededStart = start;
    return TAIL_NEEDS_MORE;
}

// Fills the directory's size, offset and count from the zip64 record the locator before the end
// record points to.
uint32_t readZip64Records(const TailBytes &tail, uint64_t locatorPosition, ZipDirectoryPlace *place,
                          uint64_t *directoryOffset)
{
    const unsigned char *locator = tail.at(locatorPosition, kZip64LocatorSize);
    if (!locator)
        return needFrom(locatorPosition, place);
    if (le32(locator + 4) != 0 || le32(locator + 16) > 1)
        return TAIL_SPANNED;
    // Counted from the archive's start; a stub in front shifts it, found below as leading bytes.
    const uint64_t recordOffset = le64(locator + 8);
    // The record has to fit whole between its stated offset and the locator. This also keeps the
    // later subtractions from wrapping when the record is read at that offset.
    if (recordOffset > locatorPosition || locatorPosition - recordOffset < kZip64EndSize)
        return TAIL_BAD_ZIP64;
    // The record normally ends right at the locator; a longer one (extensible data) still does.
    uint64_t recordPosition = locatorPosition - kZip64EndSize;
    const unsigned char *record = tail.at(recordPosition, kZip64EndSize);
    if (!record)
        return needFrom(recordPosition, place);
    if (le32(record) != kZip64EndSignature) {
        // Extensible data: the record lies where the locator says, with the stub's shift unknown.
        recordPosition = recordOffset;
        record = tail.at(recordPosition, kZip64EndSize);
        if (!record)
            return needFrom(recordPosition, place);
        if (le32(record) != kZip64EndSignature)
            return TAIL_BAD_ZIP64;
    }
    // The stated size leaves out the signature and the size field itself, 12 bytes together. A
    // plain 56-byte record right before the locator must therefore say 44, and a longer one may
    // reach the locator but not pass it.
    const uint64_t recordSize = le64(record + 4);
    if (recordSize < kZip64EndSize - 12 || recordSize > locatorPosition - recordPosition - 12)
        return TAIL_BAD_ZIP64;
    if (le32(record + 16) != 0 || le32(record + 20) != 0)
        return TAIL_SPANNED;
    if (le64(record + 24) != le64(record + 32))
        return TAIL_BAD_ZIP64;
    place->entryCount = le64(record + 32);
    place->directorySize = le64(record + 40);
    *directoryOffset = le64(record + 48);
    // The directory ends before this record, so the end moves here from the end record.
    place->endRecordsStart = recordPosition;
    return TAIL_OK;
}

} // namespace

const char *zipTailResultName(uint32_t code)
{
    switch (code) {
    case TAIL_OK:
        return "TAIL_OK";
    case TAIL_NEEDS_MORE:
        return "TAIL_NEEDS_MORE";
    case TAIL_NO_END_RECORD:
        return "TAIL_NO_END_RECORD";
    case TAIL_BAD_END_RECORD:
        return "TAIL_BAD_END_RECORD";
    case TAIL_BAD_ZIP64:
        return "TAIL_BAD_ZIP64";
    case TAIL_SPANNED:
        return "TAIL_SPANNED";
    case TAIL_BAD_DIRECTORY:
        return "TAIL_BAD_DIRECTORY";
    case TAIL_BAD_ARGUMENT:
        return "TAIL_BAD_ARGUMENT";
    default:
        return "TAIL_UNKNOWN";
    }
}

// A null tail of size 0 is accepted and, for a non-empty archive, yields the position to read
// from. After a bad argument place is untouched; after other failures it may be partly filled, so
// go by the result.
uint32_t zipLocateDirectory(const unsigned char *tail, size_t tailSize, uint64_t archiveSize,
                            ZipDirectoryPlace *place)
{
    if (!place || (!tail && tailSize > 0) || tailSize > archiveSize)
        return TAIL_BAD_ARGUMENT;
    *place = ZipDirectoryPlace{};
    place->archiveSize = archiveSize;
    const TailBytes bytes(tail, tailSize, archiveSize);
    uint64_t endPosition = 0;
    if (!findEndRecord(bytes, archiveSize, &endPosition)) {
        // The record may lie before what the caller has; past the largest comment it cannot.
        const uint64_t reach =
            archiveSize < kZipMaxEndRecordsSize ? archiveSize : kZipMaxEndRecordsSize;
        if (tailSize < reach)
            return needFrom(archiveSize - reach, place);
        return TAIL_NO_END_RECORD;
    }
    // Not null: the search found the record through this same tail.
    const unsigned char *end = bytes.at(endPosition, kEndRecordSize);
    const uint16_t disk = le16(end + 4);
    const uint16_t directoryDisk = le16(end + 6);
    const uint16_t entriesHere = le16(end + 8);
    place->entryCount = le16(end + 10);
    place->directorySize = le32(end + 12);
    uint64_t directoryOffset = le32(end + 16);
    place->endRecordsStart = endPosition;

    const bool zip64 = disk == 0xFFFF || directoryDisk == 0xFFFF || entriesHere == 0xFFFF ||
                       place->entryCount == 0xFFFF || place->directorySize == 0xFFFFFFFF ||
                       directoryOffset == 0xFFFFFFFF;
    const unsigned char *locator =
        endPosition >= kZip64LocatorSize ? bytes.at(endPosition - kZip64LocatorSize, 4) : nullptr;
    // A locator is followed even when no field is all ones.
    if (zip64 || (locator && le32(locator) == kZip64LocatorSignature)) {
        if (endPosition < kZip64LocatorSize + kZip64EndSize)
            return TAIL_BAD_ZIP64;
        const uint32_t result =
            readZip64Records(bytes, endPosition - kZip64LocatorSize, place, &directoryOffset);
        if (result != TAIL_OK)
            return result;
    } else {
        if (disk != 0 || directoryDisk != 0)
            return TAIL_SPANNED;
        if (entriesHere != place->entryCount)
            return TAIL_BAD_END_RECORD;
    }

    // The directory ends where the end records begin; bytes the offsets do not account for lie
    // in front of the archive.
    if (place->directorySize > place->endRecordsStart ||
        directoryOffset > place->endRecordsStart - place->directorySize)
        return TAIL_BAD_END_RECORD;
    // With the end records at 5000, size 400 and offset 4500, the directory starts at 4600 and 100
    // bytes lie in front.
    place->directoryStart = place->endRecordsStart - place->directorySize;
    place->leadingBytes = place->directoryStart - directoryOffset;
    // A central record takes at least 46 bytes, so a directory of 460 bytes cannot hold 11
    // entries.
    if (place->entryCount > place->directorySize / kCentralHeaderSize)
        return TAIL_BAD_END_RECORD;
    // Comes last, once the start is known, so that TAIL_OK means the tail also holds the whole
    // directory.
    if (place->directoryStart < bytes.start())
        return needFrom(place->directoryStart, place);
    return TAIL_OK;
}

// Old content of entries is dropped once the arguments pass. On a later failure the entries
// decoded before the bad record stay in the vector, so the result must be checked first.
uint32_t zipReadDirectory(const unsigned char *directory, size_t size,
                          const ZipDirectoryPlace &place, std::vector<ZipTailEntry> *entries)
{
    if (!entries || (!directory && size > 0) || size != place.directorySize)
        return TAIL_BAD_ARGUMENT;
    entries->clear();
    // Bounds the count again before memory is reserved for it, since place comes from the caller.
    if (place.entryCount > size / kCentralHeaderSize)
        return TAIL_BAD_DIRECTORY;
    entries->reserve(static_cast<size_t>(place.entryCount));
    size_t position = 0;
    for (uint64_t index = 0; index < place.entryCount; ++index) {
        // The position stays within size, because each record is checked whole before it is added;
        // the subtraction cannot wrap.
        if (size - position < kCentralHeaderSize)
            return TAIL_BAD_DIRECTORY;
        const unsigned char *record = directory + position;
        if (le32(record) != kCentralHeaderSignature)
            return TAIL_BAD_DIRECTORY;
        const size_t nameSize = le16(record + 28);
        const size_t extraSize = le16(record + 30);
        const size_t commentSize = le16(record + 32);
        const size_t recordSize = kCentralHeaderSize + nameSize + extraSize + commentSize;
        if (size - position < recordSize)
            return TAIL_BAD_DIRECTORY;
        // 0xFFFF is let through as the mark of a disk number left to the zip64 block.
        if (le16(record + 34) != 0 && le16(record + 34) != 0xFFFF)
            return TAIL_SPANNED;

        ZipTailEntry entry;
        entry.versionMadeBy = le16(record + 4);
        entry.flags = le16(record + 8);
        entry.method = le16(record + 10);
        entry.crc32 = le32(record + 16);
        entry.compressedSize = le32(record + 20);
        entry.uncompressedSize = le32(record + 24);
        entry.externalAttributes = le32(record + 38);
        entry.localHeaderOffset = le32(record + 42);
        entry.name.assign(reinterpret_cast<const char *>(record + kCentralHeaderSize), nameSize);

        // The zip64 block holds, in this order, only the values whose field is all ones.
        const unsigned char *extra = record + kCentralHeaderSize + nameSize;
        for (size_t at = 0; at + 4 <= extraSize;) {
            const uint16_t id = le16(extra + at);
            const size_t blockSize = le16(extra + at + 2);
            if (blockSize > extraSize - at - 4)
                return TAIL_BAD_DIRECTORY;
            if (id == kZip64ExtraId) {
                const unsigned char *value = extra + at + 4;
                const unsigned char *blockEnd = value + blockSize;
                for (uint64_t *field :
                     {&entry.uncompressedSize, &entry.compressedSize, &entry.localHeaderOffset}) {
                    if (*field != 0xFFFFFFFF)
                        continue;
                    if (blockEnd - value < 8)
                        return TAIL_BAD_DIRECTORY;
                    *field = le64(value);
                    value += 8;
                }
                // The first zip64 block settles the values; blocks after it are not looked at.
                break;
            }
            at += 4 + blockSize;
        }

        // The right side is the directory's offset counted from the archive's start. Checking
        // before the shift keeps the addition from overflowing.
        if (entry.localHeaderOffset > place.directoryStart - place.leadingBytes)
            return TAIL_BAD_DIRECTORY;
        entry.localHeaderOffset += place.leadingBytes;
        // The fixed local header and a name of the same length must fit before the directory. With
        // the directory at 4600 and a 10-byte name, 4560 is the last position accepted.
        if (place.directoryStart - entry.localHeaderOffset < kLocalHeaderSize + nameSize)
            return TAIL_BAD_DIRECTORY;
        entries->push_back(std::move(entry));
        position += recordSize;
    }
    return TAIL_OK;
}

// Goes by the name's last character, with either slash, and not by the attributes; an empty name
// is no directory.
bool zipEntryIsDirectory(const ZipTailEntry &entry)
{
    return !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
}

bool zipEntryIsReadable(const ZipTailEntry &entry)
{
    return (entry.flags & kFlagEncrypted) == 0 && isSupportedMethod(entry.method);
}
