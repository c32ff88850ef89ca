#include "archive/file_replacement.h"

#include "platform/text.h"

namespace archive {

namespace {

// The longest name of one folder entry, in UTF-16 units (Windows) and UTF-8 bytes (POSIX).
constexpr size_t kLongestName = 255;

// An old set-aside copy may still be held by the program it belongs to for a moment.
constexpr int kSetAsideAttempts = 10;

// Moves target to its set-aside name, over an older copy there: replacing it in one step keeps
// that copy whenever target cannot be moved. A read-only older copy would block this and every
// later update, so its read-only attribute goes first.
bool setAside(platform::FolderHandle *folder, const std::u16string &target,
              const std::u16string &setAsideName)
{
    const uint32_t older = platform::fileAttributesIn(folder, setAsideName);
    if (older != platform::kInvalidAttributes) {
        if (older & platform::kAttrReparsePoint)
            return false;
        if (older & platform::kAttrReadOnly)
            platform::clearReadOnlyIn(folder, setAsideName);
    }
    for (int attempt = 0; attempt < kSetAsideAttempts; ++attempt)
        if (platform::moveFileReplacingIn(folder, target, setAsideName))
            return true;
    return false;
}

std::u16string setAsideNameOf(const std::u16string &target)
{
    return target + u"_old";
}

} // namespace

bool isPlainFile(uint32_t attributes)
{
    return attributes != platform::kInvalidAttributes &&
           !(attributes &
             (platform::kAttrDirectory | platform::kAttrReparsePoint | platform::kAttrDevice));
}

bool isPlainFolder(uint32_t attributes)
{
    return attributes != platform::kInvalidAttributes && (attributes & platform::kAttrDirectory) &&
           !(attributes & platform::kAttrReparsePoint);
}

std::u16string partName(const std::u16string &target)
{
    const std::u16string suffix = u".kestrova-part";
    // One name in a folder holds at most 255 units on Windows and 255 bytes of UTF-8 on POSIX. A
    // target that leaves no room for the suffix gets a short part name made from it instead.
    if (target.size() + suffix.size() <= kLongestName &&
        platform::utf8FromUtf16(target).size() + suffix.size() <= kLongestName)
        return target + suffix;
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char16_t unit : target)
        hash = (hash ^ unit) * 0x100000001b3ull;
    std::u16string shortName = u"~";
    for (int shift = 60; shift >= 0; shift -= 4)
        shortName += u"0123456789abcdef"[(hash >> shift) & 0xF];
    return shortName + suffix;
}

platform::FileHandle *createPartFile(platform::FolderHandle *folder, const std::u16string &part,
                                     uint32_t attributes, uint32_t posixMode)
{
    platform::FileHandle *file = platform::createNewFileIn(folder, part, attributes, posixMode);
    if (file || !isPlainFile(platform::fileAttributesIn(folder, part)))
        return file;
    discardFile(folder, part);
    return platform::createNewFileIn(folder, part, attributes, posixMode);
}

bool replaceWithPart(platform::FolderHandle *folder, const std::u16string &part,
                     const std::u16string &target)
{
    if (platform::moveFileReplacingIn(folder, part, target))
        return true;
    const std::u16string setAsideName = setAsideNameOf(target);
    if (!setAside(folder, target, setAsideName))
        return false;
    if (!platform::moveFileReplacingIn(folder, part, target)) {
        // Nothing may stay missing: the installed copy goes back under its own name.
        platform::moveFileReplacingIn(folder, setAsideName, target);
        return false;
    }
    // The set-aside copy must not block the next update the way it blocked this one.
    platform::clearReadOnlyIn(folder, setAsideName);
    return true;
}

bool replaceFolderWithPart(platform::FolderHandle *folder, const std::u16string &part,
                           const std::u16string &target)
{
    const std::u16string setAsideName = setAsideNameOf(target);
    // A folder moves onto no existing name: an older set-aside file goes first.
    const uint32_t older = platform::fileAttributesIn(folder, setAsideName);
    if (older != platform::kInvalidAttributes) {
        if (!isPlainFile(older))
            return false;
        discardFile(folder, setAsideName);
    }
    if (!platform::moveFileReplacingIn(folder, target, setAsideName))
        return false;
    if (!platform::moveFileReplacingIn(folder, part, target)) {
        platform::moveFileReplacingIn(folder, setAsideName, target);
        return false;
    }
    return true;
}

void discardFile(platform::FolderHandle *folder, const std::u16string &name)
{
    platform::clearReadOnlyIn(folder, name);
    platform::deleteFileIn(folder, name);
}

} // namespace archive
