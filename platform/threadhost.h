#pragma once
#include "platform/apartment.h"
#include "platform/window.h"

#include <QObject>
#include <functional>

namespace platform {

// An object of an apartment thread that owns a window there: the window keeps the thread alive
// while the object lives, and Run does work on that thread for callers on other threads (a
// dialog's widgets live on the GUI thread, its database work on its own thread).
class ThreadHost : public QObject, public Window {
public:
    // Runs fn on the host's thread while the caller waits; fn's exception reaches the caller.
    void Run(const std::function<void()>& fn) { RunBlocking(this, fn); }
};

} // namespace platform
