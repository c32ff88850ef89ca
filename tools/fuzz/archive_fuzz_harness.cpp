/*
 * Runs one round on a block of bytes: they are stored as input.zip in a work folder, checked as an
 * archive tail, unpacked into an empty sandbox/base, and the folders around it are then searched
 * for strays. The stages share one problem string, and a later stage runs only while it is empty.
 * The name rules are written out here, borrowing only isSeparator and isAbsolutePath from the
 * archive layer. The work folder lasts as long as the process, while the sandbox is rebuilt for
 * every round.
 */
#include "archive_fuzz_harness.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "archive/entry_name.h"
#include "archive/zip_reader.h"
#include "archive/zip_tail.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

// Enough for any archive the fuzzer writes, few enough that one round stays short.
constexpr int kMaxEntriesPerRound = 1000;

// Owner permissions are added first, because a read-only entry or a closed folder could block the
// removal. Each folder is opened up before the increment descends into it. Errors are ignored,
// which also covers a folder that does not exist yet, as in the first round.
void removeEverything(const fs::path &folder)
{
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder, ignored);
}

// The process works inside its own folder, current directory included, so that anything written
// relative to the wrong place shows up there.
class WorkFolder {
public:
    WorkFolder()
    {
        std::random_device random;
        // create_directory returns false for a name that is already taken, so the loop goes on
        // until this process has made a folder of its own. Other failures throw.
        do {
            m_path = fs::temp_directory_path() / ("kestrova-fuzz-" + std::to_string(random()));
        } while (!fs::create_directory(m_path));
        m_previous = fs::current_path();
        fs::current_path(m_path);
    }
    ~WorkFolder()
    {
        std::error_code ignored;
        // Step out first: Windows does not remove a folder that is a process's current directory.
        fs::current_path(m_previous, ignored);
        removeEverything(m_path);
    }
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
    fs::path m_previous;
};

const fs::path &workFolder()
{
    // Created by the first call and removed at normal process exit. std::abort skips that
    // destructor, so after a reported problem input.zip is still on disk.
    static const WorkFolder folder;
    return folder.path();
}

// True for a "." component, which the layer drops: Windows resolves it to its folder.
bool hasDotComponent(const std::u16string &name)
{
    size_t start = 0;
    // With <= the empty component after a trailing separator is visited too; the step to end + 1
    // then ends the loop.
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !archive::isSeparator(name[end]))
            ++end;
        if (end - start == 1 && name[start] == u'.')
            return true;
        start = end + 1;
    }
    return false;
}

// True when a ".." segment is followed by more path: that could climb out of the base folder.
bool climbsUp(const std::u16string &name)
{
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !archive::isSeparator(name[end]))
            ++end;
        // "../x" is caught here, but "x/.." is not, as nothing follows its last segment. checkName
        // still rejects that one, because windowsWouldNotKeep refuses a component ending in a dot.
        if (end < name.size() && name.compare(start, end - start, u"..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Windows would open a device or another file for such a component, whatever the name says.
// Written apart from the layer's own rule, so that the two check each other.
bool windowsWouldNotKeep(const std::u16string &component)
{
    if (component.empty())
        return false;
    // Windows strips trailing dots and spaces, so "a.txt." would open "a.txt".
    if (component.back() == u'.' || component.back() == u' ')
        return true;
    for (char16_t unit : component)
        if (unit < 0x20 || unit == u':' || unit == u'<' || unit == u'>' || unit == u'"' ||
            unit == u'|' || unit == u'?' || unit == u'*')
            return true;
    // Only the part before the first dot decides whether a name is a device: "con.txt" gives CON,
    // and "nul .txt" gives NUL once the space is trimmed below.
    std::string stem;
    for (char16_t unit : component) {
        if (unit == u'.')
            break;
        // Windows takes the superscript digits one to three for plain ones in COM and LPT names.
        // Other units beyond ASCII become '?', which no device name contains.
        if (unit == 0xB9 || unit == 0xB2 || unit == 0xB3)
            stem += unit == 0xB9 ? '1' : unit == 0xB2 ? '2' : '3';
        else
            stem += unit < 0x80 ? static_cast<char>(std::toupper(unit)) : '?';
    }
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    static const std::set<std::string> devices = [] {
        std::set<std::string> names = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
        for (char digit = '0'; digit <= '9'; ++digit) {
            names.insert(std::string("COM") + digit);
            names.insert(std::string("LPT") + digit);
        }
        return names;
    }();
    return devices.count(stem) > 0;
}

bool namesWhatWindowsWouldNotKeep(const std::u16string &name)
{
    std::u16string component;
    // The added slash closes the last component, so the loop tests it like the others.
    for (char16_t unit : name + u'/') {
        if (!archive::isSeparator(unit)) {
            component += unit;
            continue;
        }
        if (windowsWouldNotKeep(component))
            return true;
        component.clear();
    }
    return false;
}

bool checkName(const ZipItemInfo &info, std::string *problem)
{
    size_t length = 0;
    while (length < static_cast<size_t>(kZipNameCapacity) && info.name[length] != u'\0')
        ++length;
    // This has to come before anything else reads the name, since unpack passes info.name on as a
    // terminated string.
    if (length == static_cast<size_t>(kZipNameCapacity)) {
        *problem = "entry name is not terminated";
        return false;
    }
    const std::u16string name(info.name, length);
    if (archive::isAbsolutePath(name) || climbsUp(name)) {
        *problem = "entry name escapes the base folder: " + platform::utf8FromUtf16(name);
        return false;
    }
    if (hasDotComponent(name)) {
        *problem = "entry name keeps a \".\" component: " + platform::utf8FromUtf16(name);
        return false;
    }
    if (namesWhatWindowsWouldNotKeep(name)) {
        *problem =
            "entry name is a device or another file on Windows: " + platform::utf8FromUtf16(name);
        return false;
    }
    return true;
}

// Windows keeps one file for names that differ only in letter case (ASCII is enough here: the
// layer folds more) or in how their separators are written.
std::u16string landingName(const std::u16string &name)
{
    // "docs//a.txt" and "DOCS\A.TXT" both give "DOCS\A.TXT".
    std::u16string key;
    for (char16_t unit : name) {
        if (archive::isSeparator(unit)) {
            if (key.empty() || key.back() != u'\\')
                key += u'\\';
            continue;
        }
        key += unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
    }
    return key;
}

// An archive that does not open, or an entry that cannot be read or extracted, is no problem in
// itself: the round only judges what does get through.
void unpack(const fs::path &archive, const fs::path &base, std::string *problem)
{
    // The entry that each file came from: two entries never both land on one file.
    std::map<std::u16string, int> landed;
    ZipReader *reader = archiveOpen(archive.u16string().c_str());
    if (!reader)
        return;
    archiveSetBaseDir(reader, base.u16string().c_str());
    ZipItemInfo info{};
    // Index -1 asks for the archive itself, and info.index then holds the number of entries.
    archiveGetItem(reader, -1, &info);
    const int count = info.index < kMaxEntriesPerRound ? info.index : kMaxEntriesPerRound;
    for (int index = 0; index < count && problem->empty(); ++index) {
        if (archiveGetItem(reader, index, &info) != ARC_OK)
            continue;
        // The name is judged before extraction, so a name that fails the check is never written to
        // disk.
        if (!checkName(info, problem))
            break;
        const bool folder = (info.attributes & platform::kAttrDirectory) != 0;
        if (archiveExtractItem(reader, index, info.name) != ARC_OK || folder)
            continue;
        // emplace keeps an existing key, so first.first->second is the earlier entry: "A.txt" at 0
        // and "a.txt" at 3 are reported as entries 0 and 3.
        const auto first = landed.emplace(landingName(info.name), index);
        if (!first.second)
            *problem = "entries " + std::to_string(first.first->second) + " and " +
                       std::to_string(index) +
                       " both landed on one file: " + platform::utf8FromUtf16(info.name);
    }
    archiveClose(reader);
}

// The sandbox may hold only base, and the work folder only the sandbox and input.zip. With several
// strays the last one found is reported.
void checkNothingOutside(const fs::path &work, const fs::path &sandbox, const fs::path &base,
                         std::string *problem)
{
    for (const auto &item : fs::directory_iterator(sandbox))
        if (item.path() != base)
            *problem = "created beside the base folder: " + item.path().string();
    for (const auto &item : fs::directory_iterator(work))
        if (item.path() != sandbox && item.path().filename() != "input.zip")
            *problem = "created in the work folder: " + item.path().string();
    std::error_code ignored;
    // The iterator does not follow links to folders by default, so a link is seen as an entry and
    // its target is not searched.
    for (auto it = fs::recursive_directory_iterator(base, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_symlink())
            *problem = "a link was created: " + it->path().string();
}

// The same bytes as the tail a differential update reads: whatever they say, every offset listed
// must lie inside them.
void listFromTail(const uint8_t *data, size_t size, std::string *problem)
{
    ZipDirectoryPlace place;
    if (zipLocateDirectory(data, size, size, &place) != TAIL_OK)
        return;
    // Written as a subtraction because directoryStart + directorySize could overflow; the first
    // test keeps size - directoryStart from wrapping.
    if (place.directoryStart > size || place.directorySize > size - place.directoryStart) {
        *problem = "the tail's directory lies outside the archive";
        return;
    }
    std::vector<ZipTailEntry> entries;
    if (zipReadDirectory(data + place.directoryStart, static_cast<size_t>(place.directorySize),
                         place, &entries) != TAIL_OK)
        return;
    for (const ZipTailEntry &entry : entries) {
        // A ZIP local header has 30 fixed bytes before its name: at offset 100 with a five-byte
        // name, the directory may start at 135 at the earliest.
        if (entry.localHeaderOffset + 30 + entry.name.size() > place.directoryStart)
            *problem = "a local header listed from the tail lies outside the entries' bytes";
    }
}

} // namespace

bool unpackUntrustedArchive(const uint8_t *data, size_t size, std::string *problem)
{
    problem->clear();
    const fs::path &work = workFolder();
    const fs::path archive = work / "input.zip";
    {
        // The inner scope closes the stream, so the bytes are in the file before unpack opens it.
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    const fs::path sandbox = work / "sandbox";
    const fs::path base = sandbox / "base";
    removeEverything(sandbox);
    fs::create_directories(base);

    listFromTail(data, size, problem);
    if (problem->empty())
        unpack(archive, base, problem);
    if (problem->empty())
        checkNothingOutside(work, sandbox, base, problem);
    removeEverything(sandbox);
    return problem->empty();
}
