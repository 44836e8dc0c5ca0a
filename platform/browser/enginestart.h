#pragma once

namespace platform::browser {

// The engine starts threads of its own when it starts, and a renderer process (threads of its
// own again) for pages; it ends the whole process, not just a page, when the system will not
// make one of its threads (a limit on the user's tasks, or a container's). So the engine is
// only started while there is room for it, and a run only given a page while there is room for
// a renderer beside it.

// Tasks the engine needs to start: about 20 threads in this process, three helper processes
// and a first renderer of about 15 threads, with a margin for its thread pools growing. And
// the room a run of a started engine leaves for a renderer of its own.
inline constexpr int kTasksToStartEngine = 48;
inline constexpr int kTasksForABrowserRun = 24;

// True when the engine may start now. Called by the engine before it starts.
bool RoomToStartEngine();

// On the GUI thread, before a browser-mode run is started: starts the engine when it has not
// started. Throws platform::ThreadRefused, with nothing started, when the user's tasks leave no
// room for the engine or for the run's page; a later try may succeed. Without a GUI (no engine
// in the process) it does nothing.
void ReserveEngine();

} // namespace platform::browser
