#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <vector>

#include "archive/zip_tail.h"
#include "worker/entry_table.h"
#include "worker/update_plan.h"

class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;

namespace platform {
struct FileHandle;
}

// Fetches only what an update changes from the one plain zip on the package host: the package's
// tail with its central directory (Range: bytes=-N), then, for the entries whose content the
// install folder lacks, the byte spans from their local headers, one range per request, a few at
// once. Everything fetched lands at its own offset in the package file, which stays sparse, so
// that the archive layer reads it as the package itself; the entries not fetched are never read.
// Runs on the worker thread and blocks it in a local event loop.
class DifferentialFetch : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Fetched,        // the entries to extract are in the file, each checked whole and intact
        FullDownload,   // the host, the package or the change does not suit: download it all
        TransferFailed, // a span could not be fetched after the retries
        WriteFailed,    // the package file could not be written
        Damaged,        // a fetched entry is not what the directory (or the digests) say
    };

    struct Settings {
        int transferTimeoutMs = 60000;
        int firstPauseMs = 1000; // before the first retry of a span, doubled before each further
        QStringList hosts;       // redirects must stay on these; empty: any HTTPS address
        qint64 tailBytes = 256 * 1024;
        // The size the update information states for the package, or -1: a tail of another
        // size belongs to another package, which the full download then refuses as usual.
        qint64 expectedSize = -1;
        qint64 maxDirectoryBytes = 64 * 1024 * 1024;
        int parallelRequests = 4;
        UpdatePlanRules rules;
        // With checkDigests, the vendor's per-entry table: an installed file counts as unchanged
        // only with its entry's content digest, and a fetched entry is accepted only with it. A
        // table whose names and sizes are not the directory's, record for record, means the full
        // download.
        EntryTable entryTable;
        bool checkDigests = false;
        // Given, the SHA-256 (32 bytes) that the central directory's bytes must have; a directory
        // with another ends the fetch as Damaged before anything is compared or fetched.
        QByteArray directorySha256;
    };

    // installFolder ends in a separator; file is the package file, empty and open for writing.
    DifferentialFetch(const QString &url, const QString &installFolder, platform::FileHandle *file,
                      const Settings &settings);
    ~DifferentialFetch() override;

    Outcome run();
    // Parallel to the package's entries (the archive layer's indices): whether to extract each.
    std::vector<bool> entriesToExtract() const { return m_plan.fetch; }
    // For TransferFailed and Damaged.
    QString failureDetail() const { return m_failureDetail; }
    // The bytes this fetch received, tail included.
    qint64 bytesFetched() const { return m_bytesFetched; }

signals:
    // received of total bytes to fetch; total is known once the plan is made.
    void progress(qint64 total, qint64 received);

private:
    struct Transfer;
    enum class TransferEnd { Running, Done, NotRanged, Dropped, Refused, WriteFailed };

    bool fetchTail();
    bool fetchDirectoryStart(uint64_t neededStart);
    bool makePlan();
    bool writeTail();
    Outcome fetchSpans();
    Outcome checkFetchedEntries();
    bool installedHasContent(size_t index) const;
    bool tableFitsDirectory() const;
    bool folderExists(size_t index) const;
    QString installedPath(size_t index) const;

    // One range request whose body goes to memory (memory set) or into the file at its offset.
    TransferEnd runToMemory(qint64 first, qint64 last, QByteArray *memory);
    void start(Transfer *transfer);
    void checkAnswer(Transfer *transfer);
    void onReadyRead(Transfer *transfer);
    void onFinished(Transfer *transfer);
    void end(Transfer *transfer, TransferEnd how);
    void startNextSpans();
    void retryLater(Transfer *transfer);
    void reportProgress();

    QUrl m_url;
    QString m_installFolder;
    platform::FileHandle *m_file;
    Settings m_settings;
    QNetworkAccessManager *m_manager = nullptr;
    QEventLoop *m_loop = nullptr;

    QByteArray m_validator;
    qint64 m_packageSize = -1;
    qint64 m_tailStart = 0;
    QByteArray m_tail; // from m_tailStart to the end of the package
    ZipDirectoryPlace m_place;
    std::vector<ZipTailEntry> m_entries;
    UpdatePlan m_plan;

    std::vector<std::unique_ptr<Transfer>> m_spans;
    size_t m_nextSpan = 0;
    int m_running = 0;
    int m_waiting = 0;
    TransferEnd m_spanFailure = TransferEnd::Running;

    bool m_directoryRefused = false;
    qint64 m_bytesFetched = 0;
    qint64 m_bytesToFetch = -1;
    QString m_failureDetail;
};
