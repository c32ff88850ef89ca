// Test programs' kill points: KESTROVA_KILL_AT="name:count" ends the process at once the count-th
// time it passes the named point, as a kill from outside would, with nothing flushed or cleaned up.

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "sudden_stop.h"
#include "worker/kill_points.h"

void killPoint(const char *name)
{
    static std::mutex guard;
    static std::map<std::string, int> passes;
    const char *wanted = std::getenv("KESTROVA_KILL_AT");
    if (!wanted)
        return;
    const char *colon = std::strrchr(wanted, ':');
    if (!colon || std::string(wanted, colon) != name)
        return;
    const std::lock_guard<std::mutex> lock(guard);
    if (++passes[name] == std::atoi(colon + 1))
        stopAtOnce();
}
