/*
 * Reads the two save-point names from the environment once. When either is set, it installs a
 * listener that kills or stops the process as soon as a save reaches the named point.
 */
#include "platform/documents/SavePoints.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace korimado {

namespace {

const char* killPoint = nullptr;
const char* stopPoint = nullptr;

void actAtPoint(const char* point)
{
    if (killPoint && std::strcmp(point, killPoint) == 0) ::raise(SIGKILL);
    if (stopPoint && std::strcmp(point, stopPoint) == 0) ::raise(SIGSTOP);
}

const char* pointFromEnvironment(const char* name)
{
    const char* point = std::getenv(name);
    // An empty variable counts as unset, so it arms nothing.
    return point && *point ? point : nullptr;
}

}  // namespace

void killAtSavePointFromEnvironment()
{
    killPoint = pointFromEnvironment("KORIMADO_KILL_AT_SAVE_POINT");
    stopPoint = pointFromEnvironment("KORIMADO_STOP_AT_SAVE_POINT");
    // With neither variable set, no listener is stored, and each save point costs only the load in
    // reachSavePoint.
    if (killPoint || stopPoint) savePointListener().store(actAtPoint);
}

}  // namespace korimado
