#include "platform/documents/SavePoints.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace korimado {

namespace {

const char* killPoint = nullptr;

void killAtPoint(const char* point)
{
    if (std::strcmp(point, killPoint) == 0) ::raise(SIGKILL);
}

}  // namespace

void killAtSavePointFromEnvironment()
{
    const char* point = std::getenv("KORIMADO_KILL_AT_SAVE_POINT");
    if (!point || !*point) return;
    killPoint = point;
    savePointListener().store(killAtPoint);
}

}  // namespace korimado
