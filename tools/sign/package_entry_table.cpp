/*
 * Builds a package's entry table in two passes over the same path: the tail is read first to
 * locate and decode the central directory, then each entry's content is read through a second
 * handle and hashed. Between the passes a plan turns away packages unsuited to a differential
 * update and supplies the end of each entry's span. The directory digest and the table are handed
 * out only after the last entry has passed, so a failed call leaves both as the caller had them.
 */
#include "tools/sign/package_entry_table.h"

#include <QFile>
#include <memory>

#include "archive/entry_check.h"
#include "archive/zip_reader.h"
#include "platform/fs.h"
#include "worker/sha256_bytes.h"
#include "worker/update_plan.h"

namespace {

// The content check hands the pointer back untyped, so whoever passes this callback must pair it
// with a signing::Sha256; the cast cannot notice another type.
void addToDigest(void *digest, const unsigned char *bytes, size_t size)
{
    static_cast<signing::Sha256 *>(digest)->add(bytes, size);
}

struct FileCloser {
    void operator()(platform::FileHandle *file) const { platform::closeFile(file); }
};

// The package's bytes from where the tail reader needs them to the end, and where it found the
// directory; false when it found none.
bool readTail(QFile *file, QByteArray *tail, qint64 *tailStart, ZipDirectoryPlace *place)
{
    const qint64 size = file->size();
    *tailStart = qMax<qint64>(0, size - static_cast<qint64>(kZipMaxEndRecordsSize));
    // The first round reads a tail of fixed maximum size. If the directory starts before it, the
    // locator reports where it needs to begin and the second round reads from there; a further
    // request for more counts as not found.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!file->seek(*tailStart))
            return false;
        *tail = file->readAll();
        // Offsets inside the tail are worked out from the file size, so a short read would shift
        // them.
        if (tail->size() != size - *tailStart)
            return false;
        const uint32_t located = zipLocateDirectory(
            reinterpret_cast<const unsigned char *>(tail->constData()),
            static_cast<size_t>(tail->size()), static_cast<uint64_t>(size), place);
        if (located != TAIL_NEEDS_MORE)
            return located == TAIL_OK;
        *tailStart = static_cast<qint64>(place->neededStart);
    }
    return false;
}

} // namespace

EntryTableResult entryTableOfPackage(const QString &packagePath, QByteArray *directorySha256,
                                     EntryTable *table, QString *detail)
{
    QFile file(packagePath);
    if (!file.open(QIODevice::ReadOnly))
        return EntryTableResult::Unreadable;
    QByteArray tail;
    qint64 tailStart = 0;
    ZipDirectoryPlace place;
    std::vector<ZipTailEntry> entries;
    if (!readTail(&file, &tail, &tailStart, &place))
        return EntryTableResult::NotDifferential;
    // The directory's start is an offset in the file, while the tail begins at tailStart: offset
    // 900 with a tail from 700 is position 200 here.
    const QByteArray directory = tail.mid(static_cast<int>(place.directoryStart - tailStart),
                                          static_cast<int>(place.directorySize));
    if (zipReadDirectory(reinterpret_cast<const unsigned char *>(directory.constData()),
                         static_cast<size_t>(directory.size()), place, &entries) != TAIL_OK)
        return EntryTableResult::NotDifferential;
    const auto never = [](size_t) { return false; };
    const UpdatePlan plan = planUpdate(entries, place, never, never);
    if (plan.verdict == UpdatePlan::Verdict::Unsuitable)
        return EntryTableResult::NotDifferential;

    const std::unique_ptr<platform::FileHandle, FileCloser> handle(
        platform::openFileForReading(packagePath.toStdU16String()));
    if (!handle)
        return EntryTableResult::Unreadable;
    EntryTable made;
    for (size_t index = 0; index < entries.size(); ++index) {
        const ZipTailEntry &entry = entries[index];
        // One hasher per entry. A directory entry skips the content check, so its row is made from
        // a hasher that was given no bytes.
        signing::Sha256 digest;
        if (!zipEntryIsDirectory(entry)) {
            const uint32_t result = archiveCheckEntryContent(
                handle.get(), entry, plan.entrySpans[index].end, {addToDigest, &digest});
            // Only this failure fills detail, as the entry's name and the result's name; the other
            // returns leave it untouched.
            if (result != ARC_OK) {
                *detail = QStringLiteral("%1: %2").arg(
                    QString::fromUtf8(entry.name.data(), static_cast<int>(entry.name.size())),
                    QString::fromLatin1(archiveResultName(result)));
                return result == ARC_READ_FAILED ? EntryTableResult::Unreadable
                                                 : EntryTableResult::Damaged;
            }
        }
        made.push_back({entry.name, entry.uncompressedSize, digestBytes(digest)});
    }
    *directorySha256 = sha256Of(directory);
    *table = std::move(made);
    return EntryTableResult::Made;
}
