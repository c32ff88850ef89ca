#include "archive/zip_extract.h"

#include <memory>
#include <string>

#include "archive/directory_path.h"
#include "archive/entry_data.h"
#include "archive/entry_name.h"
#include "archive/file_replacement.h"
#include "archive/zip_reader_handle.h"
#include "platform/fs_names.h"

namespace archive {

namespace {

constexpr size_t kCopyBufferSize = 16384;

uint32_t copyEntryData(ZipReader *reader, platform::FileHandle *file)
{
    if (!reader->entryData)
        reader->entryData = std::make_unique<EntryData>(reader->stream.get());
    EntryData &data = *reader->entryData;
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
        discardFile(folder, name);
    return result;
}

// The installed file stays whole until the new content is known to be good. A folder where the
// package now has a file is set aside whole, like a file that cannot be replaced.
uint32_t replaceExisting(ZipReader *reader, platform::FolderHandle *folder,
                         const std::u16string &name)
{
    const uint32_t attributes = platform::fileAttributesIn(folder, name);
    const bool isFolder = isPlainFolder(attributes);
    if (!isFolder && !isPlainFile(attributes))
        return ARC_OPEN_FAILED;
    const std::u16string part = partName(name);
    platform::FileHandle *file =
        createPartFile(folder, part, reader->cachedInfo.attributes, reader->cachedPosixMode);
    if (!file)
        return ARC_OPEN_FAILED;
    const uint32_t written = writeEntryFile(reader, file, folder, part);
    if (written != ARC_OK)
        return written;
    const bool replaced =
        isFolder ? replaceFolderWithPart(folder, part, name) : replaceWithPart(folder, part, name);
    if (!replaced) {
        discardFile(folder, part);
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
        const bool separator = isSeparator(unit);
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
    const bool absolute = isAbsolutePath(folder);
    if (!absolute && !reader->hasBaseDirectory)
        return false;
    placed->base = absolute ? nullptr : &reader->baseDirectory;
    placed->path = absolute ? folder : reader->baseDirectory + folder;
    return placed->path.size() + nameLength <= kMaxPathUnits;
}

// The folder a file goes into, held open. Packages list the files of one folder together: the
// folder opened for the previous file is used again for the next one.
platform::FolderHandle *openFolderOf(ZipReader *reader, const TargetFolder &placed,
                                     const std::u16string &directoryPart)
{
    if (reader->lastFolder && placed.path == reader->lastFolderPath)
        return reader->lastFolder;
    forgetLastFolder(reader);
    DirectoryState state = DirectoryState::Missing;
    reader->lastFolder = openTargetFolder(placed.base, directoryPart, &state);
    if (reader->lastFolder)
        reader->lastFolderPath = placed.path;
    return reader->lastFolder;
}

} // namespace

void forgetLastFolder(ZipReader *reader)
{
    platform::closeFolder(reader->lastFolder);
    reader->lastFolder = nullptr;
    reader->lastFolderPath.clear();
}

uint32_t extractDirectory(ZipReader *reader, const std::u16string &target)
{
    TargetFolder placed;
    if (!placeTarget(reader, target, 0, &placed))
        return ARC_OPEN_FAILED;
    const DirectoryState state = ensureDirectoryPath(placed.base, target);
    return state == DirectoryState::BehindLink ? ARC_OPEN_FAILED : ARC_OK;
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

} // namespace archive
