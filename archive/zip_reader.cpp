#include "archive/zip_reader.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "archive/archive_stream.h"
#include "archive/entry_attributes.h"
#include "archive/entry_name.h"
#include "archive/entry_times.h"
#include "archive/zip_extract.h"
#include "archive/zip_reader_handle.h"
#include "archive/zip_records.h"

namespace {

constexpr size_t kMaxNameBytes = kZipNameCapacity - 1;
// A position that no index equals, so that the next request starts again from the first entry.
constexpr int kPositionLost = INT_MAX;

std::u16string fromTerminated(const char16_t *text)
{
    return std::u16string(text, std::char_traits<char16_t>::length(text));
}

std::u16string withTrailingSeparator(std::u16string directory)
{
    // An unknown current directory stays empty: a lone "\" would put everything at the root.
    if (!directory.empty() && !archive::isSeparator(directory.back()))
        directory.push_back(u'\\');
    return directory;
}

uint32_t saturatedSize(uint64_t size)
{
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

// Walking forwards costs one step per entry; only a lower index starts again from the first.
uint32_t positionOn(ZipReader *reader, int index)
{
    if (index >= reader->firstUnreadableIndex)
        return ARC_READ_FAILED;
    if (index < reader->currentIndex) {
        if (unzGoToFirstFile(reader->archive) != UNZ_OK) {
            reader->currentIndex = kPositionLost;
            reader->firstUnreadableIndex = 0;
            return ARC_READ_FAILED;
        }
        reader->currentIndex = 0;
    }
    while (reader->currentIndex < index) {
        if (unzGoToNextFile(reader->archive) != UNZ_OK) {
            reader->firstUnreadableIndex = reader->currentIndex + 1;
            reader->currentIndex = kPositionLost;
            return ARC_READ_FAILED;
        }
        ++reader->currentIndex;
    }
    return ARC_OK;
}

// The end record's count is only a claim: no more records fit between the first one and the end
// of the file than the smallest record size allows.
int boundedEntryCount(ZipReader *reader, ZPOS64_T claimed)
{
    const uint64_t firstRecord = unzGetOffset64(reader->archive);
    const uint64_t size = reader->stream->size();
    const uint64_t room =
        size > firstRecord ? (size - firstRecord) / archive::kCentralHeaderSize : 0;
    uint64_t count = claimed < room ? claimed : room;
    if (count > static_cast<uint64_t>(INT_MAX))
        count = INT_MAX;
    return static_cast<int>(count);
}

// The central record the walk stands on, with its name and extra field, its zip64 values applied.
// An entry this layer could not install is refused before its local header is read.
uint32_t readCentralRecord(ZipReader *reader, archive::CentralHeader *header)
{
    const uint64_t position = unzGetOffset64(reader->archive) + reader->endRecords.bytesBefore;
    unsigned char fixed[archive::kCentralHeaderSize];
    if (!reader->stream->readExactlyAt(position, fixed, sizeof fixed) ||
        !archive::parseCentralHeader(fixed, header))
        return ARC_READ_FAILED;
    std::vector<unsigned char> &bytes = reader->centralBytes;
    bytes.resize(size_t{header->nameLength} + header->extraLength);
    if (!bytes.empty() &&
        !reader->stream->readExactlyAt(position + sizeof fixed, bytes.data(), bytes.size()))
        return ARC_READ_FAILED;
    // A size or offset left to a zip64 block that is not there is unknown: nothing to go by.
    if (!archive::applyCentralZip64(bytes.data() + header->nameLength, header->extraLength, header))
        return ARC_BAD_ENTRY;
    // A name cut to fit could name another file: refuse it instead.
    if (header->nameLength > kMaxNameBytes)
        return ARC_BAD_ENTRY;
    if (!archive::isSupportedMethod(header->method))
        return ARC_BAD_ENTRY;
    return ARC_OK;
}

bool sizeDisagrees(uint64_t local, uint64_t central)
{
    // A local size of 0xFFFFFFFF without a zip64 block leaves the size to the central record.
    return local != UINT32_MAX && local != central;
}

// Compares the local header with the central record (signature, method, name length, and CRC-32
// and sizes unless a data descriptor follows), reads its extra field and learns where the data
// starts.
uint32_t checkLocalHeader(ZipReader *reader, const archive::CentralHeader &central,
                          uint64_t *dataPosition)
{
    if (central.localHeaderOffset >= reader->stream->size())
        return ARC_BAD_ENTRY;
    const uint64_t position = central.localHeaderOffset + reader->endRecords.bytesBefore;
    unsigned char fixed[archive::kLocalHeaderSize];
    archive::LocalHeader local;
    if (!reader->stream->readExactlyAt(position, fixed, sizeof fixed) ||
        !archive::parseLocalHeader(fixed, &local))
        return ARC_BAD_ENTRY;
    if (local.method != central.method || local.nameLength != central.nameLength)
        return ARC_BAD_ENTRY;
    const uint64_t extraPosition = position + sizeof fixed + local.nameLength;
    reader->extraField.resize(local.extraLength);
    if (local.extraLength > 0 &&
        !reader->stream->readExactlyAt(extraPosition, reader->extraField.data(),
                                       reader->extraField.size()))
        return ARC_READ_FAILED;
    archive::applyLocalZip64(reader->extraField.data(), reader->extraField.size(), &local);
    if (!(local.flags & archive::kFlagDataDescriptor) &&
        (local.crc != central.crc || sizeDisagrees(local.compressedSize, central.compressedSize) ||
         sizeDisagrees(local.uncompressedSize, central.uncompressedSize)))
        return ARC_BAD_ENTRY;
    *dataPosition = extraPosition + local.extraLength;
    return ARC_OK;
}

// Fills in the name that extraction may write under.
uint32_t decodeName(const ZipReader *reader, const archive::CentralHeader &header,
                    ZipItemInfo *info)
{
    // A name stops at its first NUL, as the caller will read it.
    const char *bytes = reinterpret_cast<const char *>(reader->centralBytes.data());
    const void *nul = std::memchr(bytes, '\0', header.nameLength);
    const size_t length =
        nul ? static_cast<size_t>(static_cast<const char *>(nul) - bytes) : header.nameLength;
    const std::u16string name = archive::sanitiseEntryName(archive::decodeEntryName(bytes, length));
    // Written under such a name, the entry would reach a device or another file.
    if (archive::hasWindowsSpecialComponent(name))
        return ARC_BAD_ENTRY;
    std::memcpy(info->name, name.data(), name.size() * sizeof(char16_t));
    info->name[name.size()] = u'\0';
    return ARC_OK;
}

platform::FileTime dosFileTime(ZipReader *reader, uint32_t dosDateTime)
{
    if (!reader->hasLastDosTime || reader->lastDosDateTime != dosDateTime) {
        reader->lastDosFileTime = archive::fileTimeFromDosDateTime(dosDateTime);
        reader->lastDosDateTime = dosDateTime;
        reader->hasLastDosTime = true;
    }
    return reader->lastDosFileTime;
}

// All three times are the DOS time unless the local extended timestamp carries them.
void setEntryTimes(ZipReader *reader, uint32_t dosDateTime, ZipItemInfo *info)
{
    archive::EntryTimes times;
    times.write = dosFileTime(reader, dosDateTime);
    times.access = times.write;
    times.creation = times.write;
    archive::applyExtendedTimestamp(reader->extraField.data(), reader->extraField.size(), &times);
    info->accessTime = times.access;
    info->creationTime = times.creation;
    info->writeTime = times.write;
}

// Attributes, sizes and times of the caller's record.
void describeEntry(ZipReader *reader, const archive::CentralHeader &central, ZipItemInfo *info)
{
    info->attributes =
        archive::attributesFromExternal(central.versionMadeBy, central.externalAttributes);
    info->compressedSize = saturatedSize(central.compressedSize);
    info->uncompressedSize = saturatedSize(central.uncompressedSize);
    setEntryTimes(reader, central.dosDateTime, info);
}

// Keeps the caller's record with what extraction needs beyond it.
void cacheEntry(ZipReader *reader, const archive::CentralHeader &central, uint64_t dataPosition,
                const ZipItemInfo &info)
{
    reader->cachedFacts.flags = central.flags;
    reader->cachedFacts.method = central.method;
    reader->cachedFacts.crc = central.crc;
    reader->cachedFacts.dosDateTime = central.dosDateTime;
    reader->cachedFacts.compressedSize = central.compressedSize;
    reader->cachedFacts.uncompressedSize = central.uncompressedSize;
    reader->cachedFacts.dataPosition = dataPosition;
    reader->cachedPosixMode =
        archive::posixModeFromExternal(central.versionMadeBy, central.externalAttributes);
    reader->cachedInfo = info;
    reader->cachedIndex = info.index;
}

uint32_t fetchEntry(ZipReader *reader, int index)
{
    const uint32_t positioned = positionOn(reader, index);
    if (positioned != ARC_OK)
        return positioned;
    archive::CentralHeader central;
    const uint32_t centralRead = readCentralRecord(reader, &central);
    if (centralRead != ARC_OK)
        return centralRead;
    uint64_t dataPosition = 0;
    const uint32_t localRead = checkLocalHeader(reader, central, &dataPosition);
    if (localRead != ARC_OK)
        return localRead;
    ZipItemInfo info{};
    info.index = index;
    const uint32_t named = decodeName(reader, central, &info);
    if (named != ARC_OK)
        return named;
    describeEntry(reader, central, &info);
    cacheEntry(reader, central, dataPosition, info);
    return ARC_OK;
}

// The entry's record, fetched unless it is the one kept from the last request.
uint32_t fetchUnlessCached(ZipReader *reader, int index)
{
    return index == reader->cachedIndex ? ARC_OK : fetchEntry(reader, index);
}

ZipReader *openReader(platform::FileHandle *file, bool ownsFile)
{
    auto reader = std::make_unique<ZipReader>();
    reader->baseDirectory = withTrailingSeparator(platform::currentDirectory());
    reader->stream = std::make_unique<archive::ArchiveStream>(file, ownsFile);
    if (!reader->stream->isUsable())
        return nullptr;
    zlib_filefunc64_def functions = archive::ArchiveStream::fileFunctions();
    reader->archive = unzOpen2_64(reader->stream.get(), &functions);
    if (!reader->archive) {
        // An archive without entries is nothing but an end record at offset 0.
        reader->stream->presentWithLeadingByte();
        reader->archive = unzOpen2_64(reader->stream.get(), &functions);
    }
    if (!reader->archive)
        return nullptr;
    if (!archive::readEndRecords(*reader->stream, &reader->endRecords))
        return nullptr;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(reader->archive, &global) != UNZ_OK)
        return nullptr;
    reader->entryCount = boundedEntryCount(reader.get(), global.number_entry);
    return reader.release();
}

} // namespace

ZipReader *archiveOpen(const char16_t *path)
{
    if (!path)
        return nullptr;
    platform::FileHandle *file = platform::openFileForReading(fromTerminated(path));
    if (!file)
        return nullptr;
    return openReader(file, true);
}

ZipReader *archiveOpenFile(platform::FileHandle *file)
{
    return file ? openReader(file, false) : nullptr;
}

uint32_t archiveSetBaseDir(ZipReader *reader, const char16_t *directory)
{
    if (!reader || !directory)
        return ARC_BAD_ARGUMENT;
    std::u16string text = fromTerminated(directory);
    if (text.empty())
        text = platform::currentDirectory();
    text = withTrailingSeparator(std::move(text));
    // Room must stay for at least a one-unit name below it. A refused folder leaves no base
    // behind, not the previous one or the current directory: the entries meant for it must not
    // land anywhere else.
    if (text.size() >= kMaxPathUnits) {
        reader->hasBaseDirectory = false;
        reader->baseDirectory.clear();
        archive::forgetLastFolder(reader);
        return ARC_BAD_ARGUMENT;
    }
    reader->baseDirectory = std::move(text);
    reader->hasBaseDirectory = true;
    archive::forgetLastFolder(reader);
    return ARC_OK;
}

uint32_t archiveGetItem(ZipReader *reader, int index, ZipItemInfo *info)
{
    if (info) {
        info->index = 0;
        info->name[0] = u'\0';
        info->uncompressedSize = 0;
    }
    if (!reader || !info)
        return ARC_BAD_ARGUMENT;
    if (index < -1 || index >= reader->entryCount)
        return ARC_BAD_ARGUMENT;
    if (index == -1) {
        *info = ZipItemInfo{};
        info->index = reader->entryCount;
        return ARC_OK;
    }
    const uint32_t fetched = fetchUnlessCached(reader, index);
    if (fetched != ARC_OK)
        return fetched;
    *info = reader->cachedInfo;
    return ARC_OK;
}

uint32_t archiveExtractItem(ZipReader *reader, int index, const char16_t *target)
{
    if (!reader || !target)
        return ARC_BAD_ARGUMENT;
    if (index < 0 || index >= reader->entryCount)
        return ARC_BAD_ARGUMENT;
    const uint32_t positioned = positionOn(reader, index);
    if (positioned != ARC_OK)
        return positioned;
    const uint32_t fetched = fetchUnlessCached(reader, index);
    if (fetched != ARC_OK)
        return fetched;
    const std::u16string targetText = fromTerminated(target);
    if (reader->cachedInfo.attributes & platform::kAttrDirectory)
        return archive::extractDirectory(reader, targetText);
    return archive::extractFile(reader, targetText);
}

uint32_t archiveClose(ZipReader *reader)
{
    if (!reader)
        return ARC_BAD_ARGUMENT;
    delete reader;
    return ARC_OK;
}
