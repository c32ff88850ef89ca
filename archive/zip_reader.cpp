#include "archive/zip_reader.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <minizip/unzip.h>

#include "archive/archive_stream.h"
#include "archive/directory_path.h"
#include "archive/entry_attributes.h"
#include "archive/entry_data.h"
#include "archive/entry_name.h"
#include "archive/entry_times.h"
#include "archive/file_replacement.h"
#include "archive/zip_records.h"
#include "platform/fs_names.h"

namespace {

constexpr size_t kCopyBufferSize = 16384;
constexpr size_t kMaxNameBytes = kZipNameCapacity - 1;
constexpr size_t kMaxPathUnits = kZipNameCapacity - 1;
// A position that no index equals, so that the next request starts again from the first entry.
constexpr int kPositionLost = INT_MAX;
// The fixed part of a central-directory record: no record is shorter.
constexpr uint64_t kMinCentralRecordSize = 46;
constexpr uint16_t kFlagDataDescriptor = 0x8;

} // namespace

struct ZipReader {
    ZipReader() = default;
    // The one way out of every reader, opened or not. minizip calls the stream's functions while
    // it closes, so the handle goes before the stream member does.
    ~ZipReader()
    {
        if (archive)
            unzClose(archive);
        platform::closeFolder(lastFolder);
    }
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    unzFile archive = nullptr;
    ZipItemInfo cachedInfo{};
    int cachedIndex = -1;
    std::unique_ptr<unsigned char[]> copyBuffer;
    std::u16string baseDirectory;

    std::unique_ptr<archive::ArchiveStream> stream;
    int entryCount = 0;
    int currentIndex = 0;
    // The first index whose central record could not be read: the walk never passes it, so asking
    // for it or anything after it fails at once instead of walking up to it again.
    int firstUnreadableIndex = INT_MAX;
    // False after a base folder was refused: relative targets then have nowhere to go.
    bool hasBaseDirectory = true;
    // What extraction needs beyond the caller's record, for the cached index.
    archive::EntryFacts cachedFacts;
    uint32_t cachedPosixMode = 0;
    std::vector<unsigned char> extraField;
    // The cached entry's name and central extra field, as stored.
    std::vector<unsigned char> centralBytes;
    archive::EndRecords endRecords;
    // Every file extracted so far, by landingKey, with the index of the entry it came from.
    std::unordered_map<uint64_t, int> landedFiles;
    // Kept from entry to entry: one inflater and one input buffer for the whole archive.
    std::unique_ptr<archive::EntryData> entryData;
    // The folder the last file went into, held open, and its path.
    platform::FolderHandle *lastFolder = nullptr;
    std::u16string lastFolderPath;
    // Files of one package mostly share their DOS times; each conversion asks for the time zone.
    uint32_t lastDosDateTime = 0;
    platform::FileTime lastDosFileTime = 0;
    bool hasLastDosTime = false;
};

namespace {

void forgetLastFolder(ZipReader *reader)
{
    platform::closeFolder(reader->lastFolder);
    reader->lastFolder = nullptr;
    reader->lastFolderPath.clear();
}

std::u16string textOf(const char16_t *text)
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
    const uint64_t room = size > firstRecord ? (size - firstRecord) / kMinCentralRecordSize : 0;
    uint64_t count = claimed < room ? claimed : room;
    if (count > static_cast<uint64_t>(INT_MAX))
        count = INT_MAX;
    return static_cast<int>(count);
}

bool isSupportedMethod(uint16_t method)
{
    return method == 0 || method == Z_DEFLATED;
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
    if (!isSupportedMethod(header->method))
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
    if (!(local.flags & kFlagDataDescriptor) &&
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

uint32_t copyEntryData(ZipReader *reader, platform::FileHandle *file)
{
    if (!reader->entryData)
        reader->entryData = std::make_unique<archive::EntryData>(reader->stream.get());
    archive::EntryData &data = *reader->entryData;
    const uint32_t opened = data.open(reader->cachedFacts);
    if (opened != ARC_OK)
        return opened;
    if (!reader->copyBuffer)
        reader->copyBuffer.reset(new unsigned char[kCopyBufferSize]);
    for (;;) {
        uint32_t error = ARC_OK;
        const int64_t count = data.read(reader->copyBuffer.get(), kCopyBufferSize, &error);
        if (count < 0)
            return error;
        if (count == 0)
            break;
        if (!platform::writeFile(file, reader->copyBuffer.get(), static_cast<size_t>(count)))
            return ARC_WRITE_FAILED;
    }
    const uint32_t finished = data.finish();
    if (finished != ARC_OK)
        return finished;
    const ZipItemInfo &info = reader->cachedInfo;
    platform::setFileTimes(file, &info.creationTime, &info.accessTime, &info.writeTime);
    return ARC_OK;
}

// Copies the entry into a file created for it in folder and closes the file; a file that did not
// receive the whole, intact entry is deleted again.
uint32_t writeEntryFile(ZipReader *reader, platform::FileHandle *file,
                        platform::FolderHandle *folder, const std::u16string &name)
{
    uint32_t result = copyEntryData(reader, file);
    // The file's last data and its read-only bit reach the disk only here.
    if (!platform::closeFile(file) && result == ARC_OK)
        result = ARC_WRITE_FAILED;
    if (result != ARC_OK)
        archive::discardFile(folder, name);
    return result;
}

// The installed file stays whole until the new content is known to be good. A folder where the
// package now has a file is set aside whole, like a file that cannot be replaced.
uint32_t replaceExisting(ZipReader *reader, platform::FolderHandle *folder,
                         const std::u16string &name)
{
    const uint32_t attributes = platform::fileAttributesIn(folder, name);
    const bool isFolder = archive::isPlainFolder(attributes);
    if (!isFolder && !archive::isPlainFile(attributes))
        return ARC_OPEN_FAILED;
    const std::u16string part = archive::partName(name);
    platform::FileHandle *file = archive::createPartFile(
        folder, part, reader->cachedInfo.attributes, reader->cachedPosixMode);
    if (!file)
        return ARC_OPEN_FAILED;
    const uint32_t written = writeEntryFile(reader, file, folder, part);
    if (written != ARC_OK)
        return written;
    const bool replaced = isFolder ? archive::replaceFolderWithPart(folder, part, name)
                                   : archive::replaceWithPart(folder, part, name);
    if (!replaced) {
        archive::discardFile(folder, part);
        return ARC_OPEN_FAILED;
    }
    return ARC_OK;
}

// Windows keeps one file for names that differ only in letter case or in how their separators
// are written: the key is the same for all of them.
uint64_t landingKey(const std::u16string &fullPath)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto mix = [&hash](char16_t unit) { hash = (hash ^ unit) * 0x100000001b3ull; };
    bool afterSeparator = false;
    for (char16_t unit : platform::windowsNameKey(fullPath)) {
        const bool separator = archive::isSeparator(unit);
        if (!(separator && afterSeparator))
            mix(separator ? u'\\' : unit);
        afterSeparator = separator;
    }
    return hash;
}

// Where a target's folder lies: as it stands when absolute, else below the base folder.
struct TargetFolder {
    const std::u16string *base = nullptr; // null for an absolute folder
    std::u16string path;                  // the base folder and the folder together
};

// False when the target has nowhere to go: it is relative and the base folder was refused, or a
// name of nameLength units below the folder would make the path too long.
bool placeTarget(ZipReader *reader, const std::u16string &folder, size_t nameLength,
                 TargetFolder *placed)
{
    const bool absolute = archive::isAbsolutePath(folder);
    if (!absolute && !reader->hasBaseDirectory)
        return false;
    placed->base = absolute ? nullptr : &reader->baseDirectory;
    placed->path = absolute ? folder : reader->baseDirectory + folder;
    return placed->path.size() + nameLength <= kMaxPathUnits;
}

uint32_t extractDirectory(ZipReader *reader, const std::u16string &target)
{
    TargetFolder placed;
    if (!placeTarget(reader, target, 0, &placed))
        return ARC_OPEN_FAILED;
    const archive::DirectoryState state = archive::ensureDirectoryPath(placed.base, target);
    return state == archive::DirectoryState::BehindLink ? ARC_OPEN_FAILED : ARC_OK;
}

// The folder a file goes into, held open. Packages list the files of one folder together: the
// folder opened for the previous file is used again for the next one.
platform::FolderHandle *openFolderOf(ZipReader *reader, const TargetFolder &placed,
                                     const std::u16string &directoryPart)
{
    if (reader->lastFolder && placed.path == reader->lastFolderPath)
        return reader->lastFolder;
    forgetLastFolder(reader);
    archive::DirectoryState state = archive::DirectoryState::Missing;
    reader->lastFolder = archive::openTargetFolder(placed.base, directoryPart, &state);
    if (reader->lastFolder)
        reader->lastFolderPath = placed.path;
    return reader->lastFolder;
}

uint32_t extractFile(ZipReader *reader, const std::u16string &target)
{
    const size_t lastSeparator = target.find_last_of(u"\\/");
    const size_t split = lastSeparator == std::u16string::npos ? 0 : lastSeparator + 1;
    const std::u16string directoryPart = target.substr(0, split);
    const std::u16string filePart = target.substr(split);
    TargetFolder placed;
    if (!placeTarget(reader, directoryPart, filePart.size(), &placed))
        return ARC_OPEN_FAILED;
    const std::u16string fullPath = placed.path + filePart;
    // Two entries of one package never land on one file: the first stays, the later one is
    // refused, before anything is made for it, so that the install reports it. Extracting the
    // same entry again is no second entry.
    const int index = reader->cachedInfo.index;
    const uint64_t key = landingKey(fullPath);
    const auto landed = reader->landedFiles.find(key);
    if (landed != reader->landedFiles.end() && landed->second != index)
        return ARC_BAD_ENTRY;
    platform::FolderHandle *folder = openFolderOf(reader, placed, directoryPart);
    if (!folder)
        return ARC_OPEN_FAILED;
    // Neither names a file of its own: ".." would be the folder above.
    if (filePart.empty() || filePart == u"." || filePart == u"..")
        return ARC_OPEN_FAILED;

    // A new name has nothing to lose: the entry is written in place directly.
    platform::FileHandle *file = platform::createNewFileIn(
        folder, filePart, reader->cachedInfo.attributes, reader->cachedPosixMode);
    const uint32_t result = file ? writeEntryFile(reader, file, folder, filePart)
                                 : replaceExisting(reader, folder, filePart);
    if (result == ARC_OK)
        reader->landedFiles.emplace(key, index);
    return result;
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
    platform::FileHandle *file = platform::openFileForReading(textOf(path));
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
    std::u16string text = textOf(directory);
    if (text.empty())
        text = platform::currentDirectory();
    text = withTrailingSeparator(std::move(text));
    // Room must stay for at least a one-unit name below it. A refused folder leaves no base
    // behind, not the previous one or the current directory: the entries meant for it must not
    // land anywhere else.
    if (text.size() >= kMaxPathUnits) {
        reader->hasBaseDirectory = false;
        reader->baseDirectory.clear();
        forgetLastFolder(reader);
        return ARC_BAD_ARGUMENT;
    }
    reader->baseDirectory = std::move(text);
    reader->hasBaseDirectory = true;
    forgetLastFolder(reader);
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
    const std::u16string targetText = textOf(target);
    if (reader->cachedInfo.attributes & platform::kAttrDirectory)
        return extractDirectory(reader, targetText);
    return extractFile(reader, targetText);
}

uint32_t archiveClose(ZipReader *reader)
{
    if (!reader)
        return ARC_BAD_ARGUMENT;
    delete reader;
    return ARC_OK;
}
