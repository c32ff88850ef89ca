/*
 * Adapts a platform file to minizip's I/O callbacks and answers small reads from two cached 64 KiB
 * windows. The callbacks forward to the stream, whose logical position counts any leading byte,
 * while a separate file position tracks where the handle itself stands. A read tries the last
 * window first, then looks through both and refills one on a miss; a miss that wants a whole
 * window or more bypasses the cache. Seeking changes only the logical position, and the handle
 * moves when bytes are next fetched. This state is changed without locking, so one stream serves
 * one thread at a time.
 */
#include "archive/archive_stream.h"

#include <cstring>

namespace archive {

namespace {

// minizip hands back the pointer that openStream returned, which is the ArchiveStream passed as
// the file name.
ArchiveStream *streamOf(voidpf stream)
{
    return static_cast<ArchiveStream *>(stream);
}

voidpf ZCALLBACK openStream(voidpf, const void *fileName, int mode)
{
    // Read-only access to the stream handed over as the name: nothing else is ever opened here.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    return const_cast<void *>(fileName);
}

uLong ZCALLBACK readStream(voidpf, voidpf stream, void *buffer, uLong size)
{
    return static_cast<uLong>(streamOf(stream)->read(buffer, size));
}

// A count of zero tells minizip that the write failed.
uLong ZCALLBACK writeStream(voidpf, voidpf, const void *, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf stream)
{
    return streamOf(stream)->tell();
}

long ZCALLBACK seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    return streamOf(stream)->seek(static_cast<int64_t>(offset), origin) ? 0 : -1;
}

int ZCALLBACK closeStream(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK errorStream(voidpf, voidpf stream)
{
    return streamOf(stream)->lastReadFailed() ? 1 : 0;
}

} // namespace

ArchiveStream::ArchiveStream(platform::FileHandle *file, bool ownsFile)
    : m_file(file), m_ownsFile(ownsFile)
{
    const int64_t size = platform::seekFile(m_file, 0, platform::SeekOrigin::End);
    // Rewinding puts the handle where m_filePosition says it is, at 0; readAt relies on the two
    // agreeing when it skips a seek.
    if (size < 0 || platform::seekFile(m_file, 0, platform::SeekOrigin::Begin) != 0) {
        m_error = true;
        return;
    }
    m_size = static_cast<uint64_t>(size);
}

ArchiveStream::~ArchiveStream()
{
    if (m_ownsFile)
        platform::closeFile(m_file);
}

zlib_filefunc64_def ArchiveStream::fileFunctions()
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openStream;
    functions.zread_file = readStream;
    functions.zwrite_file = writeStream;
    functions.ztell64_file = tellStream;
    functions.zseek64_file = seekStream;
    functions.zclose_file = closeStream;
    functions.zerror_file = errorStream;
    functions.opaque = nullptr;
    return functions;
}

// Windows hold offsets in the file itself, without the leading byte, so what is already cached
// stays valid.
void ArchiveStream::presentWithLeadingByte()
{
    m_leadingBytes = 1;
    m_position = 0;
}

bool ArchiveStream::seek(int64_t offset, int origin)
{
    int64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = static_cast<int64_t>(m_position);
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = static_cast<int64_t>(m_size + m_leadingBytes);
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return false;
    // minizip's offsets are unsigned: one beyond what a file can hold arrives here negative.
    if (origin == ZLIB_FILEFUNC_SEEK_SET && offset < 0)
        return false;
    // Seeking -22 from the end of a 100-byte file shown behind one leading byte gives 101 - 22 =
    // 79.
    const int64_t target = base + offset;
    if (target < 0)
        return false;
    // Positions past the end are allowed, as on a real file; reading there gives nothing.
    m_position = static_cast<uint64_t>(target);
    return true;
}

ArchiveStream::Window *ArchiveStream::windowHolding(uint64_t position)
{
    for (Window &window : m_windows) {
        // Start is compared first so that the unsigned difference cannot wrap; a window of length
        // 0 matches nothing.
        if (window.bytes && position >= window.start && position - window.start < window.length) {
            window.lastUse = ++m_useCounter;
            m_lastWindow = &window;
            return &window;
        }
    }
    return nullptr;
}

int64_t ArchiveStream::readAt(uint64_t position, void *buffer, size_t size)
{
    if (position != m_filePosition) {
        if (platform::seekFile(m_file, static_cast<int64_t>(position),
                               platform::SeekOrigin::Begin) < 0)
            return -1;
        m_filePosition = position;
    }
    size_t total = 0;
    // Short reads are repeated, so a result below size means that the file ended.
    while (total < size) {
        const int64_t count =
            platform::readFile(m_file, static_cast<char *>(buffer) + total, size - total);
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        total += static_cast<size_t>(count);
    }
    m_filePosition += total;
    return static_cast<int64_t>(total);
}

// Position must lie below m_size, or the count of bytes left could wrap; readFromFile's loop sees
// to that. Null means that no byte at position could be read.
ArchiveStream::Window *ArchiveStream::refill(uint64_t position)
{
    // Aligned windows let minizip's backward search for the end record hit the same window, and
    // a window that ends where the new one starts is the stream moving on: it is the one to
    // replace, not the other region's window, however long ago that was used.
    const uint64_t start = position - position % kWindowSize;
    Window *victim = nullptr;
    for (Window &window : m_windows)
        if (window.bytes && window.start + window.length == start)
            victim = &window;
    if (!victim) {
        victim = &m_windows[0];
        // An unused window has lastUse 0, so it is taken before a filled one.
        for (Window &window : m_windows)
            if (window.lastUse < victim->lastUse)
                victim = &window;
    }
    if (!victim->bytes)
        victim->bytes.reset(new unsigned char[kWindowSize]);
    // The buffer is about to be overwritten. Emptying the window and dropping the shortcut first
    // means a failed read leaves no stale bytes to be served.
    victim->length = 0;
    if (m_lastWindow == victim)
        m_lastWindow = nullptr;
    const uint64_t left = m_size - start;
    const size_t size = left < kWindowSize ? static_cast<size_t>(left) : kWindowSize;
    const int64_t count = readAt(start, victim->bytes.get(), size);
    // The bytes must reach past position: for 70000 the window starts at 65536, so 4464 bytes stop
    // just short and 4465 are enough.
    if (count <= static_cast<int64_t>(position - start)) {
        if (count < 0)
            m_error = true;
        return nullptr;
    }
    victim->start = start;
    victim->length = static_cast<size_t>(count);
    victim->lastUse = ++m_useCounter;
    m_lastWindow = victim;
    return victim;
}

size_t ArchiveStream::read(void *buffer, size_t size)
{
    auto *out = static_cast<unsigned char *>(buffer);
    // minizip asks for header fields a byte or a few at a time, nearly always inside the window
    // it read last: those are served here without the general walk below.
    if (m_lastWindow && m_position >= m_leadingBytes) {
        const uint64_t filePosition = m_position - m_leadingBytes;
        const Window &window = *m_lastWindow;
        // With a full window at 0 and file position 65530, 6 bytes are served here and 7 go on
        // below. Comparing size with what remains avoids an overflowing sum.
        if (filePosition >= window.start && filePosition - window.start <= window.length &&
            size <= window.length - (filePosition - window.start)) {
            const unsigned char *from = window.bytes.get() + (filePosition - window.start);
            if (size == 1)
                *out = *from;
            else
                std::memcpy(out, from, size);
            m_position += size;
            m_lastReadShort = false;
            return size;
        }
    }
    size_t total = 0;
    while (total < size && m_position < m_leadingBytes) {
        out[total++] = 0;
        ++m_position;
    }
    if (total < size && m_position < m_size + m_leadingBytes) {
        const size_t count = readFromFile(m_position - m_leadingBytes, out + total, size - total);
        total += count;
        m_position += count;
    }
    m_lastReadShort = total < size;
    return total;
}

// Moves the position shared with minizip's own calls, which on success ends up behind the bytes
// read.
bool ArchiveStream::readExactlyAt(uint64_t position, void *buffer, size_t size)
{
    return seek(static_cast<int64_t>(position), ZLIB_FILEFUNC_SEEK_SET) &&
           read(buffer, size) == size;
}

size_t ArchiveStream::readFromFile(uint64_t filePosition, unsigned char *out, size_t size)
{
    size_t total = 0;
    while (total < size && filePosition < m_size) {
        const size_t wanted = size - total;
        Window *window = windowHolding(filePosition);
        // Cached bytes are used up first: 100000 bytes wanted at 65000, with the first window
        // cached and the next not, take 536 from the cache and 99464 directly.
        if (!window && wanted >= kWindowSize) {
            // Large reads go straight into the caller's buffer, never asking past the end.
            const uint64_t left = m_size - filePosition;
            const int64_t count = readAt(filePosition, out + total,
                                         wanted < left ? wanted : static_cast<size_t>(left));
            // A count of 0 means the file now ends before the size measured at the start; the
            // caller gets a short read, without m_error.
            if (count <= 0) {
                if (count < 0)
                    m_error = true;
                break;
            }
            total += static_cast<size_t>(count);
            filePosition += static_cast<uint64_t>(count);
            continue;
        }
        if (!window)
            window = refill(filePosition);
        if (!window)
            break;
        const size_t offset = static_cast<size_t>(filePosition - window->start);
        size_t count = window->length - offset;
        if (count > wanted)
            count = wanted;
        std::memcpy(out + total, window->bytes.get() + offset, count);
        total += count;
        filePosition += count;
    }
    return total;
}

} // namespace archive
