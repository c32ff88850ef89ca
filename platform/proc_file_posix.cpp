/*
 * Reads in a loop, as one read may return only part of a /proc file, until its end, an error or a
 * full buffer.
 */
#include "platform/proc_file_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::detail {

size_t readProcFile(const char *path, char *buffer, size_t capacity)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        buffer[0] = '\0';
        return 0;
    }
    size_t length = 0;
    // One byte stays free for the terminator: 4096 allows 4095.
    while (length + 1 < capacity) {
        const ssize_t count = read(fd, buffer + length, capacity - 1 - length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        length += static_cast<size_t>(count);
    }
    close(fd);
    buffer[length] = '\0';
    return length;
}

} // namespace platform::detail
