#include "enginestart.h"

#include "engine.h"
#include "platform/apartment.h"
#include "platform/tasks.h"
#include "renderwatch.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QWebEnginePage>

#include <algorithm>
#include <climits>

namespace platform::browser {

namespace {
const char* const kNoRoom =
    "Resource temporarily unavailable (no room for the browser engine's threads)";

// A run makes its page within a second or so of its start, a busy database a few seconds
// more. One that has made none by then (it failed, or its search is no longer in browser
// mode) holds no room any longer.
constexpr qint64 kPageDueMs = 30000;

// Room given to a run, or a page made, whose renderer process may still start.
struct Waiting {
    QElapsedTimer given;
    bool paged = false;            // the run's page was made (or this is a page of no run)
    QPointer<QWebEnginePage> page; // null once it went
    bool startsEngine = false;     // the run that started the engine: the engine's own
                                   // threads come with its first page
};

// On the GUI thread only, as the engine's pages are.
QList<Waiting> g_waiting;

// Lets go of room no longer waited for: a page has its renderer process (the system counts
// its threads from now on, and TasksForARun those it has still to make), a page went, a run
// made no page in time.
void Settle() {
    g_waiting.removeIf([](const Waiting& w) {
        if (w.paged)
            return !w.page || w.page->renderProcessPid() > 0;
        return w.given.hasExpired(kPageDueMs);
    });
}

// The most renderer processes the engine runs, as its flags tell it (the program's own, or
// the user's); no limit when they do not say.
int RendererLimit() {
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray key = "--renderer-process-limit=";
    const qsizetype at = flags.lastIndexOf(key);
    if (at < 0)
        return INT_MAX;
    bool ok = false;
    const int limit = flags.mid(at + key.size()).simplified().split(' ').value(0).toInt(&ok);
    return ok && limit > 0 ? limit : INT_MAX;
}

// Tasks that a run given room now needs: its own margin, the threads renderers already started
// have still to make, and a renderer for each run or page waiting for one that may still start
// one.
int TasksForARun() {
    Settle();
    const QList<qint64> renderers = RenderWatch::ProcessIds();
    int tasks = kTasksForABrowserRun;
    for (qint64 pid : renderers) {
        const int made = TasksOfProcess(pid);
        if (made > 0)
            tasks += std::max(0, kTasksOfARenderer - made);
    }
    const qsizetype startable = std::max<qsizetype>(0, RendererLimit() - renderers.size());
    tasks += kTasksOfARenderer * int(std::min(g_waiting.size(), startable));
    // Most of the engine's own threads come with its first page, not with its start.
    if (std::any_of(g_waiting.cbegin(), g_waiting.cend(),
                    [](const Waiting& w) { return w.startsEngine; }))
        tasks += kTasksToStartEngine - kTasksOfARenderer;
    return tasks;
}

void Give(bool startsEngine) {
    Waiting w;
    w.given.start();
    w.startsEngine = startsEngine;
    g_waiting.append(w);
}

} // namespace

bool RoomToStartEngine() {
    return RoomForTasks(kTasksToStartEngine);
}

void ReserveEngine() {
    if (!EngineStarted()) {
        if (!RoomToStartEngine())
            throw ThreadRefused(kNoRoom);
        SharedProfile();
        if (EngineStarted())
            Give(true);
        return;
    }
    if (!RoomForTasks(TasksForARun()))
        throw ThreadRefused(kNoRoom);
    Give(false);
}

void NotePageMade(QWebEnginePage* page) {
    Settle();
    for (Waiting& w : g_waiting)
        if (!w.paged) {
            w.paged = true;
            w.page = page;
            return;
        }
    Waiting w;
    w.given.start();
    w.paged = true;
    w.page = page;
    g_waiting.append(w);
}

} // namespace platform::browser
