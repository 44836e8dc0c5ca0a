/*
 * Keeps one process-wide registry of windows, keyed by handle, that holds each window's caption,
 * named properties and owning thread. A Window enters it on construction and leaves it through
 * unregisterWindow, after which lookups by its handle find nothing. One mutex guards the map and
 * the handle counter, so the registry functions may be called from different threads. When a
 * thread's last entry goes, the apartment code is told.
 */
#include "window.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <map>

namespace platform {
namespace detail {
// apartment.cpp: ends an apartment thread whose object is gone once its last window closes.
void LastWindowOfThreadClosed(QThread* thread);
} // namespace detail

namespace {
struct Entry {
    QString caption;
    QHash<QByteArray, QVariant> props;
    QThread* thread = nullptr;
};

QMutex g_mutex;
std::map<HWND, Entry> g_windows;
// Starts at 1 because 0 is what FindWindowByCaption returns for no match.
HWND g_next = 1;

// The caller must hold g_mutex, which is not recursive; that is why this does not lock it itself.
int CountOn(const QThread* thread) {
    int n = 0;
    for (const auto& [hwnd, e] : g_windows)
        n += e.thread == thread;
    return n;
}
} // namespace

Window::Window() : Window(QThread::currentThread()) {}

Window::Window(QThread* owner) {
    QMutexLocker lock(&g_mutex);
    hwnd_ = g_next++;
    g_windows[hwnd_].thread = owner;
}

Window::~Window() {
    unregisterWindow();
}

QString Window::caption() const {
    QMutexLocker lock(&g_mutex);
    auto it = g_windows.find(hwnd_);
    return it == g_windows.end() ? QString() : it->second.caption;
}

void Window::setCaption(const QString& caption) {
    QMutexLocker lock(&g_mutex);
    auto it = g_windows.find(hwnd_);
    if (it != g_windows.end())
        it->second.caption = caption;
}

// A second call finds no entry and returns, so the destructor may follow an explicit call without
// notifying twice.
void Window::unregisterWindow() {
    QThread* thread = nullptr;
    {
        QMutexLocker lock(&g_mutex);
        auto it = g_windows.find(hwnd_);
        if (it == g_windows.end())
            return;
        thread = it->second.thread;
        g_windows.erase(it);
        // Counted after the erase and under the same lock: with two windows on a thread, the first
        // close sees 1 and returns, the second sees 0 and notifies.
        if (CountOn(thread) > 0)
            return;
    }
    // Outside the registry's lock: the apartment side takes its own.
    detail::LastWindowOfThreadClosed(thread);
}

// The map is ordered by handle, so among equal captions the lowest handle, the earliest
// registered, wins.
HWND FindWindowByCaption(const QString& caption) {
    QMutexLocker lock(&g_mutex);
    for (const auto& [hwnd, e] : g_windows)
        if (e.caption == caption)
            return hwnd;
    return 0;
}

bool IsWindow(HWND hwnd) {
    QMutexLocker lock(&g_mutex);
    return g_windows.count(hwnd) > 0;
}

QThread* WindowThread(HWND hwnd) {
    QMutexLocker lock(&g_mutex);
    auto it = g_windows.find(hwnd);
    return it == g_windows.end() ? nullptr : it->second.thread;
}

bool SetProp(HWND hwnd, const QByteArray& name, const QVariant& value) {
    QMutexLocker lock(&g_mutex);
    auto it = g_windows.find(hwnd);
    if (it == g_windows.end())
        return false;
    it->second.props.insert(name, value);
    return true;
}

// An unknown window and an unset name both give an invalid QVariant.
QVariant GetProp(HWND hwnd, const QByteArray& name) {
    QMutexLocker lock(&g_mutex);
    auto it = g_windows.find(hwnd);
    return it == g_windows.end() ? QVariant() : it->second.props.value(name);
}

int WindowCountOnThread(const QThread* thread) {
    QMutexLocker lock(&g_mutex);
    return CountOn(thread);
}

namespace {
constexpr const char* kOwnerProperty = "platform.windowOwner";
} // namespace

void SetWindowOwner(QObject* window, QThread* owner) {
    window->setProperty(kOwnerProperty, QVariant::fromValue(static_cast<QObject*>(owner)));
}

// The nearest answer up the parent chain wins, and a registered Window's thread goes before a mark
// on the same object. Without either, the object's own Qt thread is used, so window must not be
// null.
QThread* WindowOwner(const QObject* window) {
    // A dialog opened for a window (its parent) belongs where that window belongs.
    for (const QObject* o = window; o; o = o->parent()) {
        if (const auto* ours = dynamic_cast<const Window*>(o))
            if (QThread* thread = WindowThread(ours->hwnd()))
                return thread;
        const QVariant marked = o->property(kOwnerProperty);
        if (marked.isValid())
            return static_cast<QThread*>(marked.value<QObject*>());
    }
    return window->thread();
}

} // namespace platform
