#pragma once

#include <atomic>

namespace korimado {

// Named moments of a save, where a test stops the writer (a kill) or acts as another program
// (a write to the file). Without a listener a point costs one load.
using SavePointListener = void (*)(const char* point);

inline std::atomic<SavePointListener>& savePointListener()
{
    static std::atomic<SavePointListener> listener{nullptr};
    return listener;
}

inline void reachSavePoint(const char* point)
{
    if (const SavePointListener listener = savePointListener().load(std::memory_order_relaxed)) listener(point);
}

// The desktop tests' crash: KORIMADO_KILL_AT_SAVE_POINT names a point where the process kills
// itself, as power loss would stop it; KORIMADO_STOP_AT_SAVE_POINT one where it stops itself
// (SIGSTOP) until continued, so that a test writes the file as another program at that moment
// without racing the save. Read once, at start.
void killAtSavePointFromEnvironment();

}  // namespace korimado
