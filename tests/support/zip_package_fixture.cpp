/*
 * Writes valid zip packages and then damages chosen bytes in them. The breaking functions work on
 * a finished archive: they read it whole, find a record by its signature, and overwrite a few
 * bytes in place, so the file size and all other offsets stay the same. Each returns false if the
 * file cannot be opened or the record is not found.
 */
#include "zip_package_fixture.h"

#include <QFile>
#include <QRandomGenerator>
#include <minizip/zip.h>

bool writeZip(const QString &path, const QList<ZipEntrySpec> &entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    // After the first failure the short-circuits skip every later minizip call on entries, but the
    // archive is still closed.
    bool ok = true;
    for (const ZipEntrySpec &entry : entries) {
        const bool directory = entry.name.endsWith(QLatin1Char('/'));
        zip_fileinfo info{};
        info.tmz_date = {0, 0, 12, 15, 5, 2024}; // 2024-06-15 12:00:00
        const uLong mode = directory ? 040755 : entry.readOnly ? 0100444 : 0100644;
        // The Unix mode belongs in the upper 16 bits of the attributes: 0100644 is 0x81A4, which
        // gives 0x81A40000.
        info.external_fa = mode << 16;
        // The high byte 3 names Unix as the host, which makes readers take the mode bits above as
        // valid; the low byte 20 means zip version 2.0.
        const int madeOnUnix = (3 << 8) | 20;
        ok = ok && zipOpenNewFileInZip4(zip, entry.name.toUtf8().constData(), &info, nullptr, 0,
                                        nullptr, 0, nullptr, directory ? 0 : Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                        Z_DEFAULT_STRATEGY, nullptr, 0, madeOnUnix, 0) == ZIP_OK;
        if (ok && !directory && !entry.content.isEmpty()) {
            ok = zipWriteInFileInZip(zip, entry.content.constData(),
                                     static_cast<unsigned>(entry.content.size())) == ZIP_OK;
        }
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands first so that it runs even when ok is already false.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

namespace {

// The offset of the local header of the entry at index, or -1.
int localHeaderOffset(const QByteArray &data, int index)
{
    int offset = -1;
    for (int found = 0; found <= index; ++found) {
        // Starting one past the last match moves the search on; the initial -1 makes the first
        // search begin at 0. Signature bytes inside entry data would count as a header too.
        offset = data.indexOf(QByteArray("PK\x03\x04", 4), offset + 1);
        if (offset < 0)
            return -1;
    }
    return offset;
}

quint16 littleEndian16(const QByteArray &data, int offset)
{
    // The casts keep bytes of 0x80 and above from being sign-extended where char is signed.
    return static_cast<quint8>(data[offset]) | static_cast<quint8>(data[offset + 1]) << 8;
}

} // namespace

bool breakLocalHeader(const QString &path, int index)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const int offset = localHeaderOffset(file.readAll(), index);
    if (offset < 0)
        return false;
    // The compression method field: 99 is neither stored nor deflated, and differs from the
    // central record.
    const char method[2] = {99, 0};
    // Reading the file moved the position to its end, so the seek is needed before writing.
    return file.seek(offset + 8) && file.write(method, 2) == 2;
}

bool breakEntryData(const QString &path, int index)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray data = file.readAll();
    const int offset = localHeaderOffset(data, index);
    if (offset < 0)
        return false;
    // The fixed header is 30 bytes, with the name and extra lengths at 26 and 28. A header at 0
    // with the name "a.txt" and no extra field puts the data at 35.
    const int dataStart =
        offset + 30 + littleEndian16(data, offset + 26) + littleEndian16(data, offset + 28);
    // A final deflate block of the reserved type 3.
    const char reservedBlock[2] = {'\xFF', '\xFF'};
    return file.seek(dataStart) && file.write(reservedBlock, 2) == 2;
}

bool claimEntryCount(const QString &path, quint16 count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // The end record closes the archive, so the last match is taken.
    const int end = file.readAll().lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0)
        return false;
    // The entry counts of this disk and of the whole archive, which must agree.
    const char claimed[4] = {static_cast<char>(count & 0xFF), static_cast<char>(count >> 8),
                             static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
    return file.seek(end + 8) && file.write(claimed, 4) == 4;
}

QByteArray incompressibleBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run.
    QRandomGenerator generator(20240615);
    for (char &byte : bytes)
        byte = static_cast<char>(generator.generate() & 0xFF);
    return bytes;
}
