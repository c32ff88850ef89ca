// The rules that decide what a differential update fetches: each entry's span, spans merged when
// close, requests capped, and the full download when the change is too large to be worth it.

#include <gtest/gtest.h>

#include "worker/update_plan.h"

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;

// Describes a deflated entry (method 8) that is not encrypted. Tests that need something else
// change the returned copy.
ZipTailEntry entryAt(uint64_t offset, uint64_t compressedSize, const char *name = "f")
{
    ZipTailEntry entry;
    entry.name = name;
    entry.method = 8;
    entry.localHeaderOffset = offset;
    entry.compressedSize = compressedSize;
    return entry;
}

ZipDirectoryPlace placeAt(uint64_t directoryStart, uint64_t archiveSize)
{
    ZipDirectoryPlace place;
    place.directoryStart = directoryStart;
    place.archiveSize = archiveSize;
    return place;
}

TEST(UpdatePlan, EachEntryReachesToTheNextLocalHeaderOrTheDirectory)
{
    // Listed out of file order, as a directory may list them; two share a header.
    const std::vector<ZipTailEntry> entries{entryAt(500, 10), entryAt(0, 10), entryAt(200, 10),
                                            entryAt(200, 10)};
    // The boundaries in file order are 0, 200, 500 and the directory at 900, yet the result keeps
    // the order of the entries. The two entries at 200 both reach to 500: the next header means
    // the next different offset, otherwise one of them would get an empty span.
    const std::vector<ByteSpan> spans = entrySpans(entries, 900);
    EXPECT_EQ(spans, (std::vector<ByteSpan>{{500, 900}, {0, 200}, {200, 500}, {200, 500}}));
}

TEST(UpdatePlan, SpansCloserThan32KiBAreMergedAndRequestsStayWithin8MiB)
{
    struct Case {
        const char *name;
        std::vector<ByteSpan> spans;
        std::vector<ByteSpan> requests;
    };
    // The first two cases stand on either side of the limit. A span ending at 100 and one starting
    // at 100 + 32,767 are merged, while a gap of exactly 32,768 bytes keeps them apart. The 20 MiB
    // entry is cut into 8, 8 and 4 MiB.
    const Case cases[] = {
        {"gap below 32 KiB", {{0, 100}, {100 + 32 * kKiB - 1, 40 * kKiB}}, {{0, 40 * kKiB}}},
        {"gap of 32 KiB",
         {{0, 100}, {100 + 32 * kKiB, 40 * kKiB}},
         {{0, 100}, {100 + 32 * kKiB, 40 * kKiB}}},
        {"unsorted and overlapping", {{50, 70}, {0, 60}}, {{0, 70}}},
        {"empty spans dropped", {{10, 10}}, {}},
        {"one large entry",
         {{0, 20 * kMiB}},
         {{0, 8 * kMiB}, {8 * kMiB, 16 * kMiB}, {16 * kMiB, 20 * kMiB}}},
    };
    for (const Case &c : cases) {
        // Merging has to come before splitting: the pieces of a large span touch each other, so
        // merging afterwards would join them again beyond the cap.
        EXPECT_EQ(splitSpans(mergeSpans(c.spans, 32 * kKiB), 8 * kMiB), c.requests) << c.name;
    }
}

TEST(UpdatePlan, FetchesWhatIsNotInstalledUntilItPassesSeventyPercent)
{
    // Four entries of 1000 bytes each, then the directory.
    std::vector<ZipTailEntry> entries;
    for (uint64_t i = 0; i < 4; ++i)
        entries.push_back(entryAt(i * 1000, 900));
    const ZipDirectoryPlace place = placeAt(4000, 4200);
    UpdatePlanRules rules;
    // With no gap allowed, unchanged bytes between two changed entries are not pulled in, and the
    // requests show exactly which entries were chosen.
    rules.mergeGap = 0;
    const auto noFolders = [](size_t) { return true; };

    // The first callback answers whether an entry's content is already installed. Only index 2 is
    // not, and its span runs from its own header at 2000 to the next one at 3000.
    const UpdatePlan one = planUpdate(
        entries, place, [](size_t index) { return index != 2; }, noFolders, rules);
    EXPECT_EQ(one.verdict, UpdatePlan::Verdict::Differential);
    EXPECT_EQ(one.fetch, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(one.requests, (std::vector<ByteSpan>{{2000, 3000}}));

    const UpdatePlan none = planUpdate(
        entries, place, [](size_t) { return true; }, noFolders, rules);
    // An update with nothing to fetch still counts as differential, just without requests.
    EXPECT_EQ(none.verdict, UpdatePlan::Verdict::Differential);
    EXPECT_TRUE(none.requests.empty());

    // 2,000 of 4,200 bytes pass; 3,000 do not.
    const UpdatePlan two = planUpdate(
        entries, place, [](size_t index) { return index >= 2; }, noFolders, rules);
    EXPECT_EQ(two.verdict, UpdatePlan::Verdict::Differential);
    // Seventy percent of the 4,200-byte archive is 2,940 bytes. Here entries 0 to 2 are missing,
    // which makes 3,000 bytes and takes the plan over the limit.
    const UpdatePlan three = planUpdate(
        entries, place, [](size_t index) { return index == 3; }, noFolders, rules);
    EXPECT_EQ(three.verdict, UpdatePlan::Verdict::TooMuchChanged);
}

TEST(UpdatePlan, EntriesThatCannotBeCheckedAloneMakeThePackageUnsuitable)
{
    struct Case {
        const char *name;
        ZipTailEntry entry;
    };
    ZipTailEntry encrypted = entryAt(0, 10);
    encrypted.flags = 1;
    ZipTailEntry bzip2 = entryAt(0, 10);
    bzip2.method = 12;
    const Case cases[] = {
        {"encrypted", encrypted},
        {"unknown method", bzip2},
        {"data longer than its span", entryAt(0, 1000)},
    };
    for (const Case &c : cases) {
        // The single entry spans 0 to 200, which is 67 percent of the 300-byte archive and under
        // the seventy percent limit, so size alone would not rule it out. In the last case the
        // entry claims 1,000 bytes of data within those 200.
        const UpdatePlan plan = planUpdate(
            {c.entry}, placeAt(200, 300), [](size_t) { return false; },
            [](size_t) { return false; });
        EXPECT_EQ(plan.verdict, UpdatePlan::Verdict::Unsuitable) << c.name;
    }
}

TEST(UpdatePlan, FoldersAreFetchedOnlyWhenMissing)
{
    // The trailing slash marks an entry as a folder. The large archive size keeps the 100 bytes of
    // one folder entry far below the limit for a full download.
    const std::vector<ZipTailEntry> entries{entryAt(0, 0, "bin/"), entryAt(100, 0, "data/")};
    bool askedForContent = false;
    const UpdatePlan plan = planUpdate(
        entries, placeAt(200, 100000),
        [&](size_t) {
            askedForContent = true;
            return false;
        },
        [](size_t index) { return index == 0; });
    // A folder has no content to compare, so only the second callback may decide: it reports bin/
    // as present and data/ as missing.
    EXPECT_FALSE(askedForContent);
    EXPECT_EQ(plan.fetch, (std::vector<bool>{false, true}));
}

TEST(UpdatePlan, BytesAlreadyFetchedWithTheTailAreNotAskedForAgain)
{
    // The tail starts at 30, so the span from 20 to 40 is cut there and the one from 50 to 60 is
    // dropped.
    EXPECT_EQ(spansBefore({{0, 10}, {20, 40}, {50, 60}}, 30),
              (std::vector<ByteSpan>{{0, 10}, {20, 30}}));
}

} // namespace
