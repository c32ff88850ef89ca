// libFuzzer entry point; a round that lets anything escape the base folder is a crash.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string problem;
    if (!unpackUntrustedArchive(data, size, &problem)) {
        std::fprintf(stderr, "archive fuzz: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
