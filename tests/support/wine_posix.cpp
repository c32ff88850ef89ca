/*
 * Always false, because Wine runs Windows programs, not POSIX builds.
 */
#include "wine.h"

bool runningUnderWine()
{
    return false;
}
