/*
 * Works out which byte ranges of a package have to be downloaded, given what is already installed.
 * planUpdate gives each entry a span, asks the callbacks which entries are present, then merges
 * and splits the spans of the missing ones into requests and weighs their total against the
 * package size. spansBefore can trim a list of spans afterwards. Nothing here does any input or
 * output itself; that is left to the callbacks.
 */
#include "worker/update_plan.h"

#include <algorithm>
#include <numeric>

#include "archive/zip_records.h"

std::vector<ByteSpan> entrySpans(const std::vector<ZipTailEntry> &entries, uint64_t directoryStart)
{
    // Indices are sorted instead of entries, so that spans[i] still belongs to entries[i].
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return entries[a].localHeaderOffset < entries[b].localHeaderOffset;
    });
    std::vector<ByteSpan> spans(entries.size());
    for (size_t at = 0; at < order.size();) {
        const uint64_t first = entries[order[at]].localHeaderOffset;
        size_t next = at;
        // Passes over entries with the same offset, so that all get the same end. Offsets 0, 100,
        // 100 with the directory at 250 give [0,100), [100,250), [100,250).
        while (next < order.size() && entries[order[next]].localHeaderOffset == first)
            ++next;
        const uint64_t end =
            next < order.size() ? entries[order[next]].localHeaderOffset : directoryStart;
        // A header at or past the directory gets an empty span; an end before first would make
        // size() wrap to a huge number.
        for (; at < next; ++at)
            spans[order[at]] = {first, std::max(first, end)};
    }
    return spans;
}

std::vector<ByteSpan> mergeSpans(std::vector<ByteSpan> spans, uint64_t gap)
{
    std::sort(spans.begin(), spans.end(),
              [](const ByteSpan &a, const ByteSpan &b) { return a.first < b.first; });
    std::vector<ByteSpan> merged;
    for (const ByteSpan &span : spans) {
        if (span.size() == 0)
            continue;
        // With gap 10, [0,100) and [105,200) become [0,200), while a span starting at 110 stays
        // separate. Taking the larger end keeps a contained span from shortening the merged one.
        if (!merged.empty() && span.first < merged.back().end + gap)
            merged.back().end = std::max(merged.back().end, span.end);
        else
            merged.push_back(span);
    }
    return merged;
}

// maxBytes must be above zero, or first never advances. With 8, [0,20) becomes [0,8), [8,16),
// [16,20).
std::vector<ByteSpan> splitSpans(const std::vector<ByteSpan> &spans, uint64_t maxBytes)
{
    std::vector<ByteSpan> pieces;
    for (const ByteSpan &span : spans) {
        for (uint64_t first = span.first; first < span.end;) {
            const uint64_t end = span.end - first > maxBytes ? first + maxBytes : span.end;
            pieces.push_back({first, end});
            first = end;
        }
    }
    return pieces;
}

bool entryFitsSpan(const ZipTailEntry &entry, const ByteSpan &span)
{
    const uint64_t header = archive::kLocalHeaderSize + entry.name.size();
    // The first test guards the subtraction, which would otherwise wrap for a span smaller than
    // the header.
    return span.size() >= header && entry.compressedSize <= span.size() - header;
}

UpdatePlan planUpdate(const std::vector<ZipTailEntry> &entries, const ZipDirectoryPlace &place,
                      const std::function<bool(size_t index)> &installedHasContent,
                      const std::function<bool(size_t index)> &folderExists,
                      const UpdatePlanRules &rules)
{
    UpdatePlan plan;
    plan.entrySpans = entrySpans(entries, place.directoryStart);
    plan.fetch.assign(entries.size(), false);
    std::vector<ByteSpan> wanted;
    for (size_t index = 0; index < entries.size(); ++index) {
        const ZipTailEntry &entry = entries[index];
        // The verdict is still the default Unsuitable here, and fetch and requests are incomplete.
        if (!zipEntryIsReadable(entry) || !entryFitsSpan(entry, plan.entrySpans[index]))
            return plan;
        const bool present =
            zipEntryIsDirectory(entry) ? folderExists(index) : installedHasContent(index);
        if (!present) {
            plan.fetch[index] = true;
            wanted.push_back(plan.entrySpans[index]);
        }
    }
    // Splitting comes last, since merging would join adjacent pieces again beyond the request
    // limit.
    plan.requests = splitSpans(mergeSpans(wanted, rules.mergeGap), rules.maxRequestBytes);
    for (const ByteSpan &request : plan.requests)
        plan.bytesToFetch += request.size();
    // The bytes include the gaps that merging bridged. With nothing missing the share is 0 and the
    // plan is Differential without requests.
    const double share = place.archiveSize == 0 ? 0.0
                                                : static_cast<double>(plan.bytesToFetch) /
                                                      static_cast<double>(place.archiveSize);
    plan.verdict = share > rules.maxShareOfPackage ? UpdatePlan::Verdict::TooMuchChanged
                                                   : UpdatePlan::Verdict::Differential;
    return plan;
}

std::vector<ByteSpan> spansBefore(const std::vector<ByteSpan> &spans, uint64_t limit)
{
    std::vector<ByteSpan> kept;
    for (const ByteSpan &span : spans) {
        // With limit 150, [100,200) is cut to [100,150), and a span starting at 150 is dropped.
        if (span.first < limit)
            kept.push_back({span.first, std::min(span.end, limit)});
    }
    return kept;
}
