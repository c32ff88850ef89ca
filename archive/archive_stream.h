#pragma once
// The archive file as minizip reads it: a platform file handle behind a zlib_filefunc64_def, with a
// read cache in between. minizip reads headers a byte or two at a time and jumps between the
// central directory and the entries' data, so each of those two regions keeps a window of its own.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <minizip/ioapi.h>

#include "platform/fs.h"

namespace archive {

class ArchiveStream {
public:
    // Reads through file, and closes it when destroyed if it owns it; minizip's close call leaves
    // it open, so that a second attempt to read the archive can use the same handle.
    ArchiveStream(platform::FileHandle *file, bool ownsFile);
    ~ArchiveStream();
    ArchiveStream(const ArchiveStream &) = delete;
    ArchiveStream &operator=(const ArchiveStream &) = delete;

    // The functions minizip is to call; the stream itself is passed as the "file name".
    static zlib_filefunc64_def fileFunctions();

    // False when the file's size could not be learnt.
    bool isUsable() const { return !m_error; }
    // Shows the file behind one extra leading byte. minizip never finds an end record at offset
    // 0, which is where an archive without entries has it; behind the extra byte it finds it and
    // counts the byte as data in front of the archive, as it does for a self-extractor's stub.
    void presentWithLeadingByte();

    size_t read(void *buffer, size_t size);
    bool seek(int64_t offset, int origin);
    uint64_t tell() const { return m_position; }
    // The archive file's size in bytes.
    uint64_t size() const { return m_size; }
    // Bytes shown in front of the file (presentWithLeadingByte): positions count them too.
    uint64_t leadingBytes() const { return m_leadingBytes; }
    // Reads exactly size bytes at position; false when they are not all there.
    bool readExactlyAt(uint64_t position, void *buffer, size_t size);
    // A read that came back short is reported as an error, never as the end of the file: minizip
    // would otherwise take the bytes it did not get for a header field.
    bool lastReadFailed() const { return m_error || m_lastReadShort; }

private:
    struct Window {
        std::unique_ptr<unsigned char[]> bytes;
        uint64_t start = 0;
        size_t length = 0;
        uint64_t lastUse = 0;
    };
    static constexpr size_t kWindowSize = 64 * 1024;
    static constexpr int kWindowCount = 2;

    Window *windowHolding(uint64_t position);
    Window *refill(uint64_t position);
    int64_t readAt(uint64_t position, void *buffer, size_t size);
    size_t readFromFile(uint64_t filePosition, unsigned char *out, size_t size);

    platform::FileHandle *m_file;
    bool m_ownsFile;
    uint64_t m_size = 0;
    uint64_t m_leadingBytes = 0;
    bool m_lastReadShort = false;
    uint64_t m_position = 0;
    uint64_t m_filePosition = 0;
    uint64_t m_useCounter = 0;
    bool m_error = false;
    Window m_windows[kWindowCount];
    // The window the last read was served from, or null.
    const Window *m_lastWindow = nullptr;
};

} // namespace archive
