/*
 * Holds the file operations built the same way on both systems, leaving single writes and
 * protected folder creation to the detail functions. createInstallFolder works from the deepest
 * existing ancestor down, choosing each new level's protection by where it lies.
 */
#include "platform/fs.h"
#include "platform/fs_detail.h"
#include "platform/process.h"

namespace platform {

namespace {

bool isSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

std::u16string withoutTrailingSeparators(std::u16string path)
{
    // Stops at one character so that the root "/" keeps its name.
    while (path.size() > 1 && isSeparator(path.back()))
        path.pop_back();
    return path;
}

// Windows compares names without regard to ASCII case; either separator.
bool isBelow(const std::u16string &path, const std::u16string &folder)
{
    const std::u16string base = withoutTrailingSeparators(folder);
    // The unit after the base must be a separator: "C:\Program Files (x86)" has a space at index
    // 16, so it isn't below "C:\Program Files". The folder itself doesn't count either.
    if (base.empty() || path.size() <= base.size() || !isSeparator(path[base.size()]))
        return false;
    for (size_t i = 0; i < base.size(); ++i) {
        char16_t a = path[i];
        char16_t b = base[i];
        if (isSeparator(a) && isSeparator(b))
            continue;
        a = (a >= u'A' && a <= u'Z') ? char16_t(a + 32) : a;
        b = (b >= u'A' && b <= u'Z') ? char16_t(b + 32) : b;
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

bool writeFile(FileHandle *file, const void *data, size_t size)
{
    // writeSome dereferences the handle unchecked. With a valid handle, size 0 succeeds without a
    // write.
    if (!file)
        return false;
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const int64_t written = detail::writeSome(file, bytes, size);
        // A write that takes nothing would keep the loop turning for ever.
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool createInstallFolder(const std::u16string &path)
{
    const std::u16string folder = withoutTrailingSeparators(path);
    const uint32_t attributes = fileAttributes(folder);
    // An existing name also ends the recursion; a plain file there is a failure.
    if (attributes != kInvalidAttributes)
        return (attributes & (kAttrDirectory | kAttrReparsePoint)) != 0;
    const size_t separator = folder.find_last_of(u"\\/");
    // For "/opt/app" this makes "/opt" first, whose only separator is at 0, so the climb ends
    // there.
    if (separator != std::u16string::npos && separator != 0)
        createInstallFolder(folder.substr(0, separator));
    const bool made = isBelow(folder, expandEnvironmentStrings(u"%ProgramFiles%"))
                          ? createDirectory(folder)
                          : detail::createProtectedDirectory(folder);
    if (made)
        return true;
    // Made meanwhile by someone else: theirs, as any existing folder.
    const uint32_t now = fileAttributes(folder);
    // Unlike the first check, the link bit alone isn't enough here.
    return now != kInvalidAttributes && (now & kAttrDirectory) != 0;
}

bool pathExists(const std::u16string &path)
{
    return fileAttributes(path) != kInvalidAttributes;
}

} // namespace platform
