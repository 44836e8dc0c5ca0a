#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>

class QObject;
class QThread;

namespace platform {

// A window handle: an id in the process-wide window registry. 0 is no window.
using HWND = std::int64_t;

// Base of every window of the program, shown or hidden: registers itself with a fresh handle
// on the thread that creates it, carries a caption and named properties (MAINHWND, OBJPTR),
// and unregisters when destroyed. An apartment thread ends once its object is released and
// the last window of that thread is gone.
class Window {
public:
    Window();
    // A window that belongs to another thread (kept open on the GUI thread for its owner):
    // it keeps that thread's apartment alive until it closes.
    explicit Window(QThread* owner);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND hwnd() const { return hwnd_; }
    QString caption() const;
    void setCaption(const QString& caption);

    // Closes the window for the registry's purposes before the object itself goes away
    // (a hidden window that closes itself). Idempotent.
    void unregisterWindow();

private:
    HWND hwnd_ = 0;
};

// Looks for a window of this process with exactly this caption; 0 when there is none.
HWND FindWindowByCaption(const QString& caption);
bool IsWindow(HWND hwnd);
QThread* WindowThread(HWND hwnd);

// Named window properties; they go with the window.
bool SetProp(HWND hwnd, const QByteArray& name, const QVariant& value);
QVariant GetProp(HWND hwnd, const QByteArray& name);

// Number of windows registered on a thread.
int WindowCountOnThread(const QThread* thread);

// The apartment a window belongs to. Every window is a widget of the GUI thread, so its own
// thread says nothing: a window of ours answers with the thread it was registered for, another
// window (a worker's popup) with the thread marked by SetWindowOwner, a dialog with the owner of
// the window it was opened for (its parent), and any other with the thread it lives on.
void SetWindowOwner(QObject* window, QThread* owner);
QThread* WindowOwner(const QObject* window);

} // namespace platform
