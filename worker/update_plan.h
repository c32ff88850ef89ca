#pragma once
// What a differential update fetches: the entries whose content the install folder lacks, and the
// byte ranges of the package that hold them. Pure functions over the package's central directory,
// so that each rule can be tried on its own.

#include <cstdint>
#include <functional>
#include <vector>

#include "archive/zip_tail.h"

// [first, end) of the package file.
struct ByteSpan {
    uint64_t first = 0;
    uint64_t end = 0;
    uint64_t size() const { return end - first; }
    bool operator==(const ByteSpan &other) const
    {
        return first == other.first && end == other.end;
    }
};

struct UpdatePlanRules {
    uint64_t mergeGap = 32 * 1024;              // spans closer than this are fetched as one
    uint64_t maxRequestBytes = 8 * 1024 * 1024; // no request asks for more
    // Fetching more than this share of the package costs more than the full download saves.
    double maxShareOfPackage = 0.70;
};

struct UpdatePlan {
    // Why the differential update cannot go on; the full download follows.
    enum class Verdict { Differential, TooMuchChanged, Unsuitable };
    Verdict verdict = Verdict::Unsuitable;
    // Parallel to the entries: whether the entry is fetched and extracted.
    std::vector<bool> fetch;
    // Each entry's bytes: from its local header to the next local header or the directory.
    std::vector<ByteSpan> entrySpans;
    // The requests to make, in file order, each at most maxRequestBytes.
    std::vector<ByteSpan> requests;
    uint64_t bytesToFetch = 0;
};

// Each entry's span: from its local header up to the next local header that starts later, or up
// to the directory. Entries sharing a header (a crafted package) share its span.
std::vector<ByteSpan> entrySpans(const std::vector<ZipTailEntry> &entries, uint64_t directoryStart);

// Sorted spans joined where less than gap bytes lie between them (or they overlap).
std::vector<ByteSpan> mergeSpans(std::vector<ByteSpan> spans, uint64_t gap);

// Spans cut into pieces of at most maxBytes each.
std::vector<ByteSpan> splitSpans(const std::vector<ByteSpan> &spans, uint64_t maxBytes);

// True when an entry's fixed header, name and data fit in its span, so that fetching the span
// fetches the whole entry; a data descriptor and the local extra field come out of the slack.
bool entryFitsSpan(const ZipTailEntry &entry, const ByteSpan &span);

// The plan for a package whose directory lies at place: entries for which installedHasContent is
// false are fetched (it is asked only for file entries; a folder entry is fetched when
// folderExists says it is missing). Encrypted entries, entries of other methods than stored and
// deflated, or entries that do not fit their spans make the package Unsuitable.
UpdatePlan planUpdate(const std::vector<ZipTailEntry> &entries, const ZipDirectoryPlace &place,
                      const std::function<bool(size_t index)> &installedHasContent,
                      const std::function<bool(size_t index)> &folderExists,
                      const UpdatePlanRules &rules = {});

// The spans cut back to what lies before limit: the bytes from limit on are already at hand.
std::vector<ByteSpan> spansBefore(const std::vector<ByteSpan> &spans, uint64_t limit);
