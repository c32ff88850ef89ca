// Result codes carry their names into error lines and messages; a wrong name there sends whoever
// reads it after the wrong fault.

#include <gtest/gtest.h>

#include <ios>

#include "archive/zip_reader.h"

namespace {

TEST(ResultNames, EveryCodeHasItsOwnNameAndOtherValuesNone)
{
    const struct {
        uint32_t code;
        const char *name;
    } named[] = {
        {ARC_OK, "ARC_OK"},
        {ARC_OPEN_FAILED, "ARC_OPEN_FAILED"},
        {ARC_WRITE_FAILED, "ARC_WRITE_FAILED"},
        {ARC_BAD_ENTRY, "ARC_BAD_ENTRY"},
        {ARC_READ_FAILED, "ARC_READ_FAILED"},
        {ARC_BAD_PASSWORD, "ARC_BAD_PASSWORD"},
        {ARC_BAD_ARGUMENT, "ARC_BAD_ARGUMENT"},
        {ARC_DECODE_FAILED, "ARC_DECODE_FAILED"},
    };
    for (const auto &c : named)
        EXPECT_STREQ(archiveResultName(c.code), c.name) << std::hex << c.code;
    for (uint32_t other : {0x1u, 0x701u, 0x7000000u, 0xFFFFFFFFu})
        EXPECT_STREQ(archiveResultName(other), "ARC_UNKNOWN") << std::hex << other;
}

} // namespace
