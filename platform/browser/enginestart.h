#pragma once

class QWebEnginePage;

namespace platform::browser {

// The engine starts threads of its own when it starts, and a renderer process (threads of its
// own again) for pages; it ends the whole process, not just a page, when the system will not
// make one of its threads (a limit on the user's tasks, or a container's), and a renderer that
// cannot make its threads ends with its pages. So the engine is only started while there is
// room for it, and a run only given a page while there is room for a renderer beside it: also
// for the renderers of runs given room before it whose renderers have not started yet.

// Tasks the engine needs to start: about 20 threads in this process, three helper processes
// and a first renderer of about 15 threads, with a margin for its thread pools growing. And
// the room a run of a started engine leaves for a renderer of its own.
inline constexpr int kTasksToStartEngine = 48;
inline constexpr int kTasksForABrowserRun = 24;
// A renderer's threads: 13 to 15 made over the first fifth of a second after its process
// starts, with a page of ours.
inline constexpr int kTasksOfARenderer = 15;

// True when the engine may start now. Called by the engine before it starts.
bool RoomToStartEngine();

// On the GUI thread, before a browser-mode run is started: starts the engine when it has not
// started. Throws platform::ThreadRefused, with nothing started, when the user's tasks leave no
// room for the engine or for the run's page; a later try may succeed. Without a GUI (no engine
// in the process) it does nothing.
//
// The room a run is given holds until its page has a renderer process, whose threads the
// system counts from then on: the run needs room for its own renderer and for one a run given
// room before it that may still start one (no more than the engine's limit of renderers
// allows), and for the threads a renderer just started has still to make.
void ReserveEngine();

// Called by the engine, on the GUI thread, for each page it makes: the page of the earliest run
// given room that has none yet, or a page of its own; it needs a renderer all the same.
void NotePageMade(QWebEnginePage* page);

} // namespace platform::browser
