#pragma once
// The reader handle's fields, shared by the files that implement the handle: positioning and
// fetching entries in zip_reader.cpp, extraction to disk in zip_extract.cpp.

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <minizip/unzip.h>

#include "archive/archive_stream.h"
#include "archive/entry_data.h"
#include "archive/zip_reader.h"
#include "archive/zip_records.h"
#include "platform/fs.h"

// The longest path a target may have, in UTF-16 units.
constexpr size_t kMaxPathUnits = kZipNameCapacity - 1;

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
