#include "archive/zip_reader.h"
#include "platform/fs.h"
#include "worker/bkinstallthread.h"
#include "worker/report_payloads.h"
#include "worker/report_texts.h"

namespace {

const char16_t *utf16(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

// The first entry that did not land, as the failure report names it.
struct EntryFailure {
    QString message;
    QString error;
};

EntryFailure unreadableEntry(int index)
{
    return {kUnpackFailed, kEntryReadFailed.arg(index + 1)};
}

EntryFailure unwritableEntry(const QString &name, uint32_t result)
{
    // Creating or writing the target points at the install folder (rights, a file in use); any
    // other result at the package's data.
    if (result == ARC_OPEN_FAILED || result == ARC_WRITE_FAILED)
        return {kInstallFileFailed, kEntryWriteFailed.arg(name)};
    return {kUnpackFailed, kEntryDataFailed.arg(name)};
}

} // namespace

bool BKInstallThread::unpackPackage()
{
    if (!platform::createInstallFolder(m_strInstallPath.toStdU16String())) {
        reportFailure(REPORT_UNPACK, kCreateFileFailed, kCreateInstallFolderFailed);
        return false;
    }
    // Rewritten in place, the product's fixed behaviour: the event and deletion use these forms.
    m_strInstallPath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    m_strPackagePath.replace(QLatin1Char('/'), QLatin1Char('\\'));

    // Through the handle that received the download: the file's name could since lead elsewhere.
    ZipReader *reader = archiveOpenFile(m_pPackageFile);
    if (!reader) {
        // Silence here would leave the window waiting for ever.
        reportFailure(REPORT_UNPACK, kUnpackFailed, kPackageNotArchive);
        return false;
    }
    if (archiveSetBaseDir(reader, utf16(m_strInstallPath)) != ARC_OK) {
        // The archive layer refuses a folder it cannot place entries below.
        archiveClose(reader);
        reportFailure(REPORT_UNPACK, kInstallPathTooLongAdvice, kInstallPathTooLong);
        return false;
    }
    ZipItemInfo info{};
    archiveGetItem(reader, -1, &info);
    const int count = info.index;

    // Every entry is still tried after a failure, so that as much of the client as possible lands.
    bool failed = false;
    EntryFailure firstFailure;
    for (int index = 0; index < count; ++index) {
        if (archiveGetItem(reader, index, &info) != ARC_OK) {
            if (!failed) {
                failed = true;
                firstFailure = unreadableEntry(index);
            }
            continue;
        }
        // The archive layer itself sets aside a file that cannot be replaced; a second attempt
        // here could only set aside the good copy for an entry whose data is damaged.
        const uint32_t result = archiveExtractItem(reader, index, info.name);
        if (result != ARC_OK && !failed) {
            failed = true;
            firstFailure = unwritableEntry(QString::fromUtf16(info.name), result);
        }
        emit netReqFinish(REPORT_UNPACK, progressReport(count, index + 1));
    }
    archiveClose(reader);

    if (failed) {
        // A half-updated client must not be reported as installed.
        reportFailure(REPORT_UNPACK, firstFailure.message, firstFailure.error);
        return false;
    }
    return true;
}
