// Replays the fuzzer's seed corpus through the fuzz harness, so that a regression there shows up
// without fuzzing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive_fuzz_harness.h"

namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpus, EverySeedUnpacksInsideItsBaseFolder)
{
    const fs::path corpus = KESTROVA_FUZZ_CORPUS;
    size_t seeds = 0;
    for (const auto &item : fs::directory_iterator(corpus)) {
        std::ifstream in(item.path(), std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        std::string problem;
        EXPECT_TRUE(unpackUntrustedArchive(reinterpret_cast<const uint8_t *>(bytes.data()),
                                           bytes.size(), &problem))
            << item.path().filename() << ": " << problem;
        ++seeds;
    }
    EXPECT_GT(seeds, 0u) << "the seed corpus is missing";
}

} // namespace
