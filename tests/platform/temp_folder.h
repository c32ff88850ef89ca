#pragma once
// A scratch folder per test, removed afterwards even when a test left read-only files in it.

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

class TempFolder {
public:
    TempFolder()
    {
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path =
            std::filesystem::temp_directory_path() /
            ("kestrova-" + std::string(test ? test->name() : "test") + "-" + std::to_string(stamp));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code error;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(m_path, error))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(m_path, error);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    // The folder with a relative name appended, in the UTF-16 form the platform layer takes.
    // The name may use either separator.
    std::u16string u16(const std::u16string &relative = u"") const
    {
        std::u16string base = m_path.u16string();
        return relative.empty() ? base : base + u"\\" + relative;
    }

private:
    std::filesystem::path m_path;
};
