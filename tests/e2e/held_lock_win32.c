/* A program without rights that takes the installer's start-up lock and never gives it back: it
 * creates the named semaphore (argument 1) with no unit free, leaves the file named by argument 2
 * once it holds it, and waits until it is ended. */

#include <windows.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    HANDLE lock = CreateSemaphoreA(NULL, 0, 1, argv[1]);
    if (!lock)
        return 1;
    HANDLE ready =
        CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(ready);
    Sleep(INFINITE);
    return 0;
}
