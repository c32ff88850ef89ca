#include "platform/fs.h"
#include "platform/fs_detail.h"

namespace platform {

bool writeFile(FileHandle *file, const void *data, size_t size)
{
    if (!file)
        return false;
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const int64_t written = detail::writeSome(file, bytes, size);
        if (written < 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool pathExists(const std::u16string &path)
{
    return fileAttributes(path) != kInvalidAttributes;
}

} // namespace platform
