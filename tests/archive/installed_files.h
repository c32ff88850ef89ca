#pragma once
// Files as an earlier install left them, made through the platform layer so that they carry the
// Windows attributes an update meets.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "zip_archive_fixture.h"

namespace fixture {

// Writes path (and any folder missing above it) with the archive bit, read-only if asked.
inline void installFile(const std::filesystem::path &path, const std::string &content,
                        bool readOnly = false)
{
    std::filesystem::create_directories(path.parent_path());
    platform::FileHandle *file = platform::createFileForWriting(
        u16(path), platform::kAttrArchive | (readOnly ? platform::kAttrReadOnly : 0u));
    ASSERT_NE(file, nullptr) << path;
    ASSERT_TRUE(platform::writeFile(file, content.data(), content.size())) << path;
    ASSERT_TRUE(platform::closeFile(file)) << path;
}

inline bool isReadOnly(const std::filesystem::path &path)
{
    return platform::fileAttributes(u16(path)) & platform::kAttrReadOnly;
}

} // namespace fixture
