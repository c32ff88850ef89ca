/*
 * Wraps GoogleTest's EXPECT and ASSERT forms for two result codes: the macros at the end hand both
 * values to a comparing function, which returns success or a failure text built from the code
 * names.
 */
#pragma once
// Result codes compared by name, so that a failure reads "ARC_BAD_ENTRY (0x700) against ARC_OK
// (0x0)" and not two bare numbers.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "archive/zip_reader.h"

namespace fixture {

inline std::string describeResult(uint32_t code)
{
    std::ostringstream text;
    // std::hex stays set on a stream, so the text is built in a local one and the caller's stream
    // keeps its own number format.
    text << archiveResultName(code) << " (0x" << std::hex << code << ")";
    return text.str();
}

// EXPECT_PRED_FORMAT2 fixes this signature: the source text of both arguments, then their values.
// The second text is left unnamed because the expected code is printed by name anyway.
inline ::testing::AssertionResult resultsEqual(const char *actualText, const char *,
                                               uint32_t actual, uint32_t expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actualText << ": " << describeResult(actual)
                                         << " against " << describeResult(expected);
}

inline ::testing::AssertionResult resultsDiffer(const char *actualText, const char *,
                                                uint32_t actual, uint32_t unwanted)
{
    if (actual != unwanted)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actualText << ": " << describeResult(actual) << " against any other code";
}

} // namespace fixture

#define EXPECT_ARC_EQ(actual, expected) EXPECT_PRED_FORMAT2(fixture::resultsEqual, actual, expected)
// Returns from the calling function on failure, so it fits only functions that return void.
#define ASSERT_ARC_EQ(actual, expected) ASSERT_PRED_FORMAT2(fixture::resultsEqual, actual, expected)
#define EXPECT_ARC_NE(actual, unwanted)                                                            \
    EXPECT_PRED_FORMAT2(fixture::resultsDiffer, actual, unwanted)
