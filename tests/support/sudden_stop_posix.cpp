/*
 * SIGKILL cannot be caught; abort only backs the promise never to return.
 */
#include "sudden_stop.h"

#include <csignal>
#include <cstdlib>

void stopAtOnce()
{
    std::raise(SIGKILL);
    std::abort();
}
