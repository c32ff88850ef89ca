#pragma once
// Wine runs the Windows build of the tests on Linux, with a few known differences from Windows.
// A test marks its Wine-only expectation with this, so that the difference stays visible.

// True when the program runs under Wine (ntdll exports wine_get_version there); false on Windows
// and on every other system.
bool runningUnderWine();
