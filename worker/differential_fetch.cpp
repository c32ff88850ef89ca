/*
 * Rebuilds the needed parts of a remote zip in a local file by HTTP range requests. run() fetches
 * the tail into memory, reads the central directory from it, compares the entries with the install
 * folder and plans the missing spans; the tail and spans are then written at their package offsets
 * and the fetched entries checked. Transfers are driven by reply signals inside a local event
 * loop, and end() is where each one stops. The counters of running and waiting spans decide when
 * that loop may quit. What does not suit ranges ends as a full download.
 */
#include "worker/differential_fetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <system_error>
#include <thread>

#include "archive/entry_check.h"
#include "archive/entry_name.h"
#include "archive/zip_reader.h"
#include "platform/fs.h"
#include "worker/package_trust.h"
#include "worker/range_headers.h"
#include "worker/reply_wait.h"
#include "worker/report_texts.h"
#include "worker/sha256_bytes.h"
#include "worker/vendor_request.h"

namespace {

// Limit on what one reply buffers unread, so a slow disk holds the network back instead of filling
// memory.
constexpr qint64 kReadAheadBytes = 1024 * 1024;
// Counted per span and not reset by progress: one span gets at most four attempts.
constexpr int kMaxRetries = 3;

void addToDigest(void *digest, const unsigned char *bytes, size_t size)
{
    static_cast<signing::Sha256 *>(digest)->add(bytes, size);
}

QString entryName(const ZipTailEntry &entry)
{
    return QString::fromUtf8(entry.name.data(), static_cast<int>(entry.name.size()));
}

// Runs job(0) ... job(count - 1) on a few threads, this one included; each index once. A thread
// the system refuses only leaves more for the others.
void runOnThreads(size_t count, const std::function<void(size_t)> &job)
{
    // Each fetch-and-increment hands out a different index, so no job runs twice; the threads stop
    // once the value reaches count.
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t index = next++; index < count; index = next++)
            job(index);
    };
    // hardware_concurrency() may return 0 when the number is unknown, which becomes 1; 16 cores
    // become 4.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
    std::vector<std::thread> helpers;
    for (unsigned started = 1; started < threads; ++started) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break;
        }
    }
    // The calling thread works too, so the jobs get done even if no helper could be started. The
    // helpers use next and work by reference and must be joined before this returns.
    work();
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace

// One range request together with what a retry needs. first, last, received and retries survive
// from one attempt to the next; start() resets settled and end and replaces the reply.
struct DifferentialFetch::Transfer {
    // Inclusive, as Content-Range counts; first -1 asks for the last tailBytes of the package.
    qint64 first = -1;
    qint64 last = -1;
    // Bytes already stored in memory or in the file; a retry continues right after them.
    qint64 received = 0;
    // Null for a span, whose bytes go into the package file.
    QByteArray *memory = nullptr;
    int retries = 0;
    ReplyHolder reply;
    // Whether the status and headers of the current attempt have been checked; no body byte is
    // stored before that.
    bool settled = false;
    TransferEnd end = TransferEnd::Running;
    QString detail;
};

DifferentialFetch::DifferentialFetch(const QString &url, const QString &installFolder,
                                     platform::FileHandle *file, const Settings &settings)
    : m_url(url, QUrl::TolerantMode), m_installFolder(installFolder), m_file(file),
      m_settings(settings)
{
}

// Defined here because destroying the unique_ptr members needs the complete Transfer type.
DifferentialFetch::~DifferentialFetch() = default;

DifferentialFetch::Outcome DifferentialFetch::run()
{
    QNetworkAccessManager manager;
    m_manager = &manager;
    Outcome outcome = Outcome::FullDownload;
    // A false from either step means the full download, unless makePlan() refused the directory's
    // digest.
    if (fetchTail() && makePlan()) {
        outcome = writeTail() ? fetchSpans() : Outcome::WriteFailed;
        if (outcome == Outcome::Fetched)
            outcome = checkFetchedEntries();
    } else if (m_directoryRefused) {
        m_failureDetail = kDirectoryDigestMismatch;
        outcome = Outcome::Damaged;
    }
    // The replies were made by the local manager, so the spans that hold them go first.
    m_spans.clear();
    m_manager = nullptr;
    return outcome;
}

bool DifferentialFetch::fetchTail()
{
    // Without a validator, later ranges could not be tied to the same package, so the differential
    // way is given up.
    if (runToMemory(-1, -1, &m_tail) != TransferEnd::Done || m_validator.isEmpty())
        return false;
    // A package of 1,000,000 bytes with a tail of 262,144 gives 737,856; one smaller than the tail
    // gives 0.
    m_tailStart = m_packageSize - m_tail.size();
    return true;
}

bool DifferentialFetch::fetchDirectoryStart(uint64_t neededStart)
{
    const uint64_t tailStart = static_cast<uint64_t>(m_tailStart);
    // The first test also keeps the unsigned subtraction in the second from wrapping round.
    if (neededStart >= tailStart ||
        tailStart - neededStart > static_cast<uint64_t>(m_settings.maxDirectoryBytes))
        return false;
    QByteArray front;
    if (runToMemory(static_cast<qint64>(neededStart), m_tailStart - 1, &front) != TransferEnd::Done)
        return false;
    // The new bytes end right before the old tail, so m_tail still runs without a gap from
    // m_tailStart to the package's end.
    m_tail.prepend(front);
    m_tailStart = static_cast<qint64>(neededStart);
    return true;
}

bool DifferentialFetch::makePlan()
{
    const auto *tail = reinterpret_cast<const unsigned char *>(m_tail.constData());
    uint32_t located = zipLocateDirectory(tail, static_cast<size_t>(m_tail.size()),
                                          static_cast<uint64_t>(m_packageSize), &m_place);
    if (located == TAIL_NEEDS_MORE) {
        // The tail is extended once; if the directory still cannot be located after that, the
        // check below gives up.
        if (!fetchDirectoryStart(m_place.neededStart))
            return false;
        // Prepending may have moved the buffer, so the old pointer is no longer valid.
        tail = reinterpret_cast<const unsigned char *>(m_tail.constData());
        located = zipLocateDirectory(tail, static_cast<size_t>(m_tail.size()),
                                     static_cast<uint64_t>(m_packageSize), &m_place);
    }
    if (located != TAIL_OK ||
        m_place.directorySize > static_cast<uint64_t>(m_settings.maxDirectoryBytes))
        return false;
    // From a package offset to one within m_tail: a directory at 900,000 with a tail from 737,856
    // lies at 162,144.
    const uint64_t directoryAt = m_place.directoryStart - static_cast<uint64_t>(m_tailStart);
    // Hashed before the directory is parsed, so that no entry of a refused one is used.
    if (!m_settings.directorySha256.isEmpty()) {
        signing::Sha256 digest;
        digest.add(tail + directoryAt, static_cast<size_t>(m_place.directorySize));
        if (digestBytes(digest) != m_settings.directorySha256) {
            m_directoryRefused = true;
            return false;
        }
    }
    // The table check needs m_entries filled, hence the order. Later digest lookups use an entry's
    // index in the table and rely on both having the same length and order.
    if (zipReadDirectory(tail + directoryAt, static_cast<size_t>(m_place.directorySize), m_place,
                         &m_entries) != TAIL_OK ||
        (m_settings.checkDigests && !tableFitsDirectory()))
        return false;
    // Reading and hashing the installed client is most of what a differential update costs: the
    // files are checked side by side.
    std::vector<char> installed(m_entries.size(), 0);
    // Each job writes its own char. A vector<bool> packs neighbours into shared words, and writing
    // those from several threads would be a data race.
    runOnThreads(m_entries.size(), [this, &installed](size_t index) {
        if (!zipEntryIsDirectory(m_entries[index]))
            installed[index] = installedHasContent(index);
    });
    m_plan = planUpdate(
        m_entries, m_place, [&installed](size_t index) { return installed[index] != 0; },
        [this](size_t index) { return folderExists(index); }, m_settings.rules);
    if (m_plan.verdict != UpdatePlan::Verdict::Differential)
        return false;
    // What lies from m_tailStart on is already in memory and need not be requested again.
    m_plan.requests = spansBefore(m_plan.requests, static_cast<uint64_t>(m_tailStart));
    qint64 spanBytes = 0;
    for (const ByteSpan &request : m_plan.requests)
        spanBytes += static_cast<qint64>(request.size());
    // The tail counts as fetched work: 262,144 bytes of it and 1,000,000 of spans make a total of
    // 1,262,144, and the first report already shows 262,144.
    m_bytesToFetch = m_bytesFetched + spanBytes;
    reportProgress();
    return true;
}

bool DifferentialFetch::writeTail()
{
    // A package file that the system would fill with zeros up to the tail would cost the disk
    // space and the time that fetching only the changes saves.
    platform::markSparse(m_file);
    // Writing far into an empty file leaves a gap before the tail, which the spans fill in part.
    return platform::seekFile(m_file, m_tailStart, platform::SeekOrigin::Begin) == m_tailStart &&
           platform::writeFile(m_file, m_tail.constData(), static_cast<size_t>(m_tail.size()));
}

DifferentialFetch::Outcome DifferentialFetch::fetchSpans()
{
    for (const ByteSpan &request : m_plan.requests) {
        auto transfer = std::make_unique<Transfer>();
        transfer->first = static_cast<qint64>(request.first);
        // A ByteSpan ends one past its last byte, while a Range header names the last byte itself:
        // 1000 to 1500 becomes 1000-1499.
        transfer->last = static_cast<qint64>(request.end) - 1;
        m_spans.push_back(std::move(transfer));
    }
    // The tail can already hold what is needed, and with no transfer nothing would ever quit the
    // loop.
    if (m_spans.empty())
        return Outcome::Fetched;
    QEventLoop loop;
    m_loop = &loop;
    startNextSpans();
    // A quit() before exec() has no effect, so the loop is entered only while something is still
    // due to end it.
    if (m_running > 0 || m_waiting > 0)
        loop.exec();
    m_loop = nullptr;
    switch (m_spanFailure) {
    // Running stands for no failure here: the first span to fail for good replaces it.
    case TransferEnd::Running:
        return Outcome::Fetched;
    case TransferEnd::WriteFailed:
        return Outcome::WriteFailed;
    case TransferEnd::Dropped:
        return Outcome::TransferFailed;
    // The host refused a range or did not honour it, which says nothing against downloading the
    // package whole.
    default:
        return Outcome::FullDownload;
    }
}

DifferentialFetch::Outcome DifferentialFetch::checkFetchedEntries()
{
    for (size_t index = 0; index < m_entries.size(); ++index) {
        const ZipTailEntry &entry = m_entries[index];
        // Entries not fetched may be gaps in the file, so they must not be read.
        if (!m_plan.fetch[index] || zipEntryIsDirectory(entry))
            continue;
        signing::Sha256 digest;
        ContentSink sink;
        if (m_settings.checkDigests)
            sink = {addToDigest, &digest};
        // The end of the entry's planned span is passed along as its limit; the sink, when set,
        // feeds the content to the digest.
        const uint32_t result =
            archiveCheckEntryContent(m_file, entry, m_plan.entrySpans[index].end, sink);
        const bool digestOk =
            !m_settings.checkDigests || digestBytes(digest) == m_settings.entryTable[index].sha256;
        if (result != ARC_OK || !digestOk) {
            m_failureDetail = kEntryContentMismatch.arg(entryName(entry));
            return Outcome::Damaged;
        }
    }
    return Outcome::Fetched;
}

// Path of an entry below the install folder, or empty when its name sanitises to nothing or holds
// a special Windows component. Both callers treat an empty path as not installed.
QString DifferentialFetch::installedPath(size_t index) const
{
    const ZipTailEntry &entry = m_entries[index];
    const std::u16string name =
        archive::sanitiseEntryName(archive::decodeEntryName(entry.name.data(), entry.name.size()));
    if (name.empty() || archive::hasWindowsSpecialComponent(name))
        return QString();
    return m_installFolder + QString::fromStdU16String(name);
}

// Called from several threads at once by makePlan(), so it must go on reading the members without
// changing them.
bool DifferentialFetch::installedHasContent(size_t index) const
{
    const QString path = installedPath(index);
    if (path.isEmpty())
        return false;
    const ZipTailEntry &entry = m_entries[index];
    if (!m_settings.checkDigests)
        return installedFileMatches(path.toStdU16String(), entry);
    // CRC-32 can be made to match by whoever controls the host; the signed digest cannot.
    signing::Sha256 digest;
    return installedFileMatches(path.toStdU16String(), entry, {addToDigest, &digest}) &&
           digestBytes(digest) == m_settings.entryTable[index].sha256;
}

// Compares record by record, so a table with the right names in another order fails too.
bool DifferentialFetch::tableFitsDirectory() const
{
    if (m_settings.entryTable.size() != m_entries.size())
        return false;
    for (size_t index = 0; index < m_entries.size(); ++index) {
        const EntryTableLine &line = m_settings.entryTable[index];
        if (line.name != m_entries[index].name || line.size != m_entries[index].uncompressedSize)
            return false;
    }
    return true;
}

bool DifferentialFetch::folderExists(size_t index) const
{
    const QString path = installedPath(index);
    const uint32_t attributes = path.isEmpty() ? platform::kInvalidAttributes
                                               : platform::fileAttributes(path.toStdU16String());
    // Both bits are masked but just the directory bit may be set: a junction or a directory link
    // does not count as the folder.
    return attributes != platform::kInvalidAttributes &&
           (attributes & (platform::kAttrDirectory | platform::kAttrReparsePoint)) ==
               platform::kAttrDirectory;
}

// Fetches one range and blocks in its own event loop until end() quits it. The Transfer lives on
// this stack frame, so its request must be over before the return.
DifferentialFetch::TransferEnd DifferentialFetch::runToMemory(qint64 first, qint64 last,
                                                              QByteArray *memory)
{
    Transfer transfer;
    transfer.first = first;
    transfer.last = last;
    transfer.memory = memory;
    QEventLoop loop;
    m_loop = &loop;
    start(&transfer);
    // start() may already have ended the transfer, and then nothing would be left to quit the
    // loop.
    if (transfer.end == TransferEnd::Running)
        loop.exec();
    m_loop = nullptr;
    // The rest is asked of where the redirects led, not of the first address again.
    if (transfer.end == TransferEnd::Done)
        m_url = transfer.reply->url();
    return transfer.end;
}

void DifferentialFetch::start(Transfer *transfer)
{
    QNetworkRequest request = vendorRequest(m_url, m_settings.transferTimeoutMs);
    // Byte positions must be those of the package itself, not of a compressed form of it.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!m_settings.hosts.isEmpty()) {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
    }
    // A suffix range, as the package's size is still unknown: 262,144 gives "bytes=-262144".
    if (transfer->first < 0) {
        request.setRawHeader("Range", "bytes=-" + QByteArray::number(m_settings.tailBytes));
    } else {
        // With first 1000, last 1499 and 200 bytes received, a retry asks for "bytes=1200-1499".
        request.setRawHeader("Range",
                             "bytes=" + QByteArray::number(transfer->first + transfer->received) +
                                 '-' + QByteArray::number(transfer->last));
        // A package replaced on the host meanwhile answers whole, never with its own bytes.
        request.setRawHeader("If-Range", m_validator);
    }
    // A retry brings a new answer, whose headers have to be checked afresh.
    transfer->settled = false;
    transfer->end = TransferEnd::Running;
    transfer->reply.reset(m_manager->get(request));
    QNetworkReply *reply = transfer->reply.get();
    reply->setReadBufferSize(kReadAheadBytes);
    // Matched by the decrement in end(), which runs once per attempt.
    ++m_running;
    connect(reply, &QNetworkReply::readyRead, this, [this, transfer] { onReadyRead(transfer); });
    connect(reply, &QNetworkReply::finished, this, [this, transfer] { onFinished(transfer); });
    connect(reply, &QNetworkReply::redirected, this, [this, transfer](const QUrl &target) {
        // A redirect target can be relative, so it is resolved against the reply's current
        // address.
        const QUrl next = transfer->reply->url().resolved(target);
        if (m_settings.hosts.isEmpty())
            return;
        // Under the user-verified policy Qt follows the redirect only after redirectAllowed is
        // emitted.
        if (isPackageAddressAllowed(next, m_settings.hosts))
            emit transfer->reply->redirectAllowed();
        else
            end(transfer, TransferEnd::Refused);
    });
}

void DifferentialFetch::checkAnswer(Transfer *transfer)
{
    transfer->settled = true;
    QNetworkReply *reply = transfer->reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200) {
        // The host ignores ranges, or the package changed and If-Range asked for all of it.
        end(transfer, TransferEnd::NotRanged);
        return;
    }
    if (status != 206) {
        end(transfer, TransferEnd::Refused);
        return;
    }
    const ContentRange range = parseContentRange(reply->rawHeader("Content-Range"));
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    // The position must be well formed and inside the stated size, and the body uncompressed, or
    // offsets would not be those of the package.
    bool consistent = range.first >= 0 && range.last >= range.first && range.size > range.last &&
                      (encoding.isEmpty() || encoding == "identity");
    if (consistent && transfer->first < 0) {
        // The tail: it fixes the package's size and the validator every later range names.
        const qint64 expectedFirst = qMax<qint64>(0, range.size - m_settings.tailBytes);
        // For 1,000,000 bytes and a tail of 262,144, the answer must cover 737,856 to 999,999. The
        // members are set only once this holds.
        consistent = range.first == expectedFirst && range.last == range.size - 1 &&
                     (m_settings.expectedSize < 0 || range.size == m_settings.expectedSize);
        if (consistent) {
            m_packageSize = range.size;
            m_validator = validatorOf(reply);
            // first is no longer negative from here on, so the byte counting below works as for
            // any other range.
            transfer->first = range.first;
            transfer->last = range.last;
        }
    } else if (consistent) {
        const QByteArray validator = validatorOf(reply);
        // The answer must begin exactly where the stored bytes stop. A missing validator is
        // accepted, since If-Range has already named it.
        consistent = range.first == transfer->first + transfer->received &&
                     range.last == transfer->last && range.size == m_packageSize &&
                     (validator.isEmpty() || validator == m_validator);
    }
    if (!consistent)
        end(transfer, TransferEnd::NotRanged);
}

void DifferentialFetch::onReadyRead(Transfer *transfer)
{
    // Signals still arriving after the transfer has ended must not store anything.
    if (transfer->end != TransferEnd::Running)
        return;
    if (!transfer->settled) {
        checkAnswer(transfer);
        if (transfer->end != TransferEnd::Running)
            return;
    }
    QNetworkReply *reply = transfer->reply.get();
    const qint64 expected = transfer->last - transfer->first + 1;
    for (qint64 buffered = reply->bytesAvailable(); buffered > 0;
         buffered = reply->bytesAvailable()) {
        const QByteArray data = reply->read(buffered);
        if (data.isEmpty())
            return;
        // More than was asked for would run past the span into bytes of a neighbour, so the piece
        // is refused before it is stored.
        if (data.size() > expected - transfer->received) {
            end(transfer, TransferEnd::NotRanged);
            return;
        }
        if (transfer->memory) {
            transfer->memory->append(data);
        } else {
            // Spans arriving side by side share one file handle, so the position is set before
            // each write.
            const qint64 at = transfer->first + transfer->received;
            if (platform::seekFile(m_file, at, platform::SeekOrigin::Begin) != at ||
                !platform::writeFile(m_file, data.constData(), static_cast<size_t>(data.size()))) {
                end(transfer, TransferEnd::WriteFailed);
                return;
            }
        }
        // Advanced only after the bytes are stored, so a retry neither skips nor repeats any, and
        // the total counts them once.
        transfer->received += data.size();
        m_bytesFetched += data.size();
    }
    reportProgress();
}

void DifferentialFetch::onFinished(Transfer *transfer)
{
    // Takes what is still buffered before the end is judged, so a connection lost midway keeps
    // what it delivered.
    onReadyRead(transfer);
    if (transfer->end != TransferEnd::Running)
        return;
    QNetworkReply *reply = transfer->reply.get();
    if (reply->error() == QNetworkReply::NoError && !transfer->settled)
        checkAnswer(transfer);
    if (transfer->end != TransferEnd::Running)
        return;
    transfer->detail = transferFailure(reply);
    if (transfer->detail.isEmpty())
        transfer->detail = reply->errorString();
    if (reply->error() != QNetworkReply::NoError) {
        end(transfer,
            isDroppedConnection(reply->error()) ? TransferEnd::Dropped : TransferEnd::Refused);
        return;
    }
    // An answer that ends early without a network error counts as dropped, and a span then resumes
    // from where it stopped.
    const bool whole = transfer->received == transfer->last - transfer->first + 1;
    end(transfer, whole ? TransferEnd::Done : TransferEnd::Dropped);
}

void DifferentialFetch::end(Transfer *transfer, TransferEnd how)
{
    // Makes repeated calls harmless: the first reason given stands, and m_running drops once.
    if (transfer->end != TransferEnd::Running)
        return;
    // Set before abort(), which emits finished at once and so comes back into onFinished(); that
    // returns because the transfer is no longer Running.
    transfer->end = how;
    --m_running;
    if (!transfer->reply->isFinished())
        transfer->reply->abort();
    if (transfer->memory) {
        // The tail and the directory are fetched alone and are not resumed: a failure there
        // costs no more than the full download it falls back to.
        m_loop->quit();
        return;
    }
    if (how == TransferEnd::Dropped && m_spanFailure == TransferEnd::Running &&
        transfer->retries < kMaxRetries) {
        // The loop stays alive through the pause because retryLater() counts the span as waiting.
        retryLater(transfer);
    } else if (how != TransferEnd::Done && m_spanFailure == TransferEnd::Running) {
        // Recorded before the others are ended, so their own end() calls neither retry nor replace
        // the reason, and no new span starts.
        m_spanFailure = how;
        m_failureDetail = transfer->detail;
        for (const auto &other : m_spans) {
            // A span not yet started is also marked Running but has no reply to abort.
            if (other->end == TransferEnd::Running && other->reply)
                end(other.get(), how);
        }
    }
    startNextSpans();
}

void DifferentialFetch::startNextSpans()
{
    // A span waiting to be asked for again keeps its place among the requests at once.
    while (m_spanFailure == TransferEnd::Running &&
           m_running + m_waiting < m_settings.parallelRequests && m_nextSpan < m_spans.size())
        start(m_spans[m_nextSpan++].get());
    // Waiting spans count as well: their timers hold pointers into m_spans, which run() clears
    // after the loop. A failure therefore ends the loop only once pending pauses have run out.
    if (m_running == 0 && m_waiting == 0 && m_loop)
        m_loop->quit();
}

void DifferentialFetch::retryLater(Transfer *transfer)
{
    ++m_waiting;
    // Shifted before the count goes up: from 1000 ms the pauses are 1000, 2000 and 4000.
    const int pause = m_settings.firstPauseMs << transfer->retries;
    ++transfer->retries;
    QTimer::singleShot(pause, this, [this, transfer] {
        --m_waiting;
        // If another span failed during the pause, this one is not asked for again, but
        // startNextSpans() must still run to let the loop quit.
        if (m_spanFailure == TransferEnd::Running)
            start(transfer);
        else
            startNextSpans();
    });
}

void DifferentialFetch::reportProgress()
{
    // Still -1 until the plan is made, so the tail and directory transfers report nothing.
    if (m_bytesToFetch > 0)
        emit progress(m_bytesToFetch, m_bytesFetched);
}
