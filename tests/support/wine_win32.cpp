/*
 * Looks for Wine's own export in the ntdll already loaded.
 */
#include "wine.h"

#include <windows.h>

bool runningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
