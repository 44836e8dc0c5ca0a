#include "enginestart.h"

#include "engine.h"
#include "platform/apartment.h"
#include "platform/tasks.h"

namespace platform::browser {

namespace {
const char* const kNoRoom =
    "Resource temporarily unavailable (no room for the browser engine's threads)";
} // namespace

bool RoomToStartEngine() {
    return RoomForTasks(kTasksToStartEngine);
}

void ReserveEngine() {
    if (!EngineStarted()) {
        if (!RoomToStartEngine())
            throw ThreadRefused(kNoRoom);
        SharedProfile();
        return;
    }
    if (!RoomForTasks(kTasksForABrowserRun))
        throw ThreadRefused(kNoRoom);
}

} // namespace platform::browser
