/*
 * Defines killPoint with an empty body, so callers need no conditional compilation.
 */
#include "worker/kill_points.h"

void killPoint(const char * /*name*/) {}
