/*
 * TerminateProcess skips exit handlers; abort only backs the promise never to return.
 */
#include "sudden_stop.h"

#include <cstdlib>
#include <windows.h>

void stopAtOnce()
{
    TerminateProcess(GetCurrentProcess(), 137);
    std::abort();
}
