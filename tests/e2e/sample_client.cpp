// The sample Zelvany client of the Windows end-to-end tests, packaged as "Ostrelle.exe": each start
// adds a line to "client-started.log" beside the program (working folder, argument count and the
// program file of the process that started it), so that a test sees from outside that the
// installer started it, where, how and through whom. Started with "--stay" it then keeps running,
// as a client that the user left open during an update; "--stay FILE" also keeps FILE (beside the
// program) open without any sharing, as a client holding its data would.

#include <windows.h>

#include <tlhelp32.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// The program file name of the process that started this one ("?" when it has ended).
static std::string parentProgram()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return "?";
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == GetCurrentProcessId())
            parent = entry.th32ParentProcessID;
    std::string name = "?";
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (parent != 0 && entry.th32ProcessID == parent)
            name = entry.szExeFile;
    CloseHandle(snapshot);
    return name;
}

int main(int argc, char *argv[])
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path program = fs::absolute(fs::u8path(argv[0]), error);
    if (argc > 2) {
        const std::wstring held = (program.parent_path() / fs::u8path(argv[2])).wstring();
        if (CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr) == INVALID_HANDLE_VALUE)
            return 1;
    }
    std::ofstream log(program.parent_path() / "client-started.log", std::ios::app);
    log << "started cwd=" << fs::current_path(error).u8string() << " args=" << argc - 1
        << " parent=" << parentProgram() << '\n';
    log.close();

    if (argc > 1 && std::string(argv[1]) == "--stay")
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    return 0;
}
