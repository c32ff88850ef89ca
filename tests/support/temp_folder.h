#pragma once
// A fresh folder per test below the system's temporary folder, removed with everything in it at the
// end of the test, read-only files included.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

class TempFolder {
public:
    TempFolder()
    {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        do {
            m_path = base / ("kestrova-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(m_path));
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // Read-only files cannot be deleted on Windows: every file gets its write bit back first.
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::string &name) const { return m_path / name; }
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
