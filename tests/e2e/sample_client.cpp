// The sample Zelvany client of the Windows end-to-end tests, packaged as "Ostrelle.exe": each start
// adds a line to "client-started.log" beside the program (working folder and argument count), so
// that a test sees from outside that the installer started it, where and how. Started with "--stay"
// it then keeps running, as a client that the user left open during an update; "--stay FILE" also
// keeps FILE (beside the program) open without any sharing, as a client holding its data would.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <windows.h>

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
    log << "started cwd=" << fs::current_path(error).u8string() << " args=" << argc - 1 << '\n';
    log.close();

    if (argc > 1 && std::string(argv[1]) == "--stay")
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    return 0;
}
