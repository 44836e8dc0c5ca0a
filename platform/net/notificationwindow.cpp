#include "platform/net/notificationwindow.h"
#include "platform/net/selection.h"

#include "platform/apartment.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QThread>

#include <memory>
#include <unordered_map>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace platform::net {

namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A message on its way to a window. Socket notifications carry the serial of the selection
// that posted them: a socket number is reused at once on this system, so a notification
// queued for a closed socket must not reach the next socket of that number.
struct MessageEvent : QEvent {
    MessageEvent(quint32 m, quintptr w, qintptr l, quint64 s)
        : QEvent(kMessageEvent), message(m), wParam(w), lParam(l), serial(s) {}
    quint32 message;
    quintptr wParam;
    qintptr lParam;
    quint64 serial; // 0 for a message that no socket posted
};

struct Selection {
    Socket socket = kNoSocket;
    NotificationWindow* window = nullptr;
    quint32 message = 0;
    int events = 0;
    quint64 serial = 0;
    bool closePosted = false;
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

// Selections of the calling thread by socket; sockets are used on the thread that selected them.
thread_local std::unordered_map<Socket, std::unique_ptr<Selection>> tSelections;
thread_local quint64 tNextSerial = 1;
thread_local bool tFailNextCreate = false;

// When an apartment ends on a kept thread: selections left behind stop notifying, and a
// test's planned failure does not reach the next apartment.
void ResetThread() {
    tSelections.clear();
    tFailNextCreate = false;
}

void ResetWithApartments() {
    static const bool registered = (AtApartmentEnd(&ResetThread), true);
    Q_UNUSED(registered);
}

Selection* Find(Socket s) {
    auto it = tSelections.find(s);
    return it == tSelections.end() ? nullptr : it->second.get();
}

void Post(Selection& sel, int event, int error) {
    QCoreApplication::postEvent(sel.window,
                                new MessageEvent(sel.message, static_cast<quintptr>(sel.socket),
                                                 MakeNotification(event, error), sel.serial));
}

int PendingError(Socket s) {
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return 0;
    return err;
}

void PostClose(Selection& sel, int error) {
    sel.closePosted = true;
    if (sel.read)
        sel.read->setEnabled(false);
    if (sel.write)
        sel.write->setEnabled(false);
    if (sel.events & FD_CLOSE)
        Post(sel, FD_CLOSE, error);
}

// The socket became readable: data waits (FD_READ), or the peer closed or reset (FD_CLOSE).
void OnReadable(Socket s) {
    Selection* sel = Find(s);
    if (!sel || sel->closePosted)
        return;
    sel->read->setEnabled(false); // until the next Recv, as Windows Sockets does
    int waiting = 0;
    if (::ioctl(s, FIONREAD, &waiting) == 0 && waiting > 0) {
        if (sel->events & FD_READ)
            Post(*sel, FD_READ, 0);
        return;
    }
    char probe;
    const ssize_t n = ::recv(s, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) { // data after all (FIONREAD raced)
        if (sel->events & FD_READ)
            Post(*sel, FD_READ, 0);
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        sel->read->setEnabled(true); // spurious wake-up
        return;
    }
    const int err = n < 0 ? errno : PendingError(s);
    PostClose(*sel,
              err == 0 ? 0 : (err == ECONNRESET ? kErrorConnectionReset : kErrorConnectionAborted));
}

void OnWritable(Socket s) {
    Selection* sel = Find(s);
    if (!sel || sel->closePosted)
        return;
    sel->write->setEnabled(false); // until a Send cannot take everything
    if (sel->events & FD_WRITE)
        Post(*sel, FD_WRITE, 0);
}

qintptr ClassProcOf(NotificationWindow* window, int* count, quint32* last, quint32 message) {
    Q_UNUSED(window);
    ++*count;
    *last = message;
    return 0;
}

} // namespace

NotificationWindow::NotificationWindow(const QString& className, const QString& text)
    : className_(className), text_(text), proc_(ClassProc()) {}

NotificationWindow* NotificationWindow::Create(const QString& className, const QString& text) {
    ResetWithApartments();
    if (tFailNextCreate) {
        tFailNextCreate = false;
        return nullptr;
    }
    return new NotificationWindow(className, text);
}

NotificationWindow::~NotificationWindow() {
    // Sockets still selected for this window stop notifying; they stay open.
    for (auto it = tSelections.begin(); it != tSelections.end();) {
        if (it->second->window == this)
            it = tSelections.erase(it);
        else
            ++it;
    }
}

void NotificationWindow::FailNextCreate() {
    ResetWithApartments();
    tFailNextCreate = true;
}

NotificationWindow::WindowProc NotificationWindow::SetWindowProc(WindowProc proc) {
    WindowProc previous = std::move(proc_);
    proc_ = std::move(proc);
    return previous;
}

NotificationWindow::WindowProc NotificationWindow::ClassProc() {
    return [this](NotificationWindow* w, quint32 message, quintptr, qintptr) {
        return ClassProcOf(w, &classProcMessages_, &lastClassProcMessage_, message);
    };
}

qintptr NotificationWindow::SendMessage(quint32 message, quintptr wParam, qintptr lParam) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!proc_)
        return 0;
    WindowProc proc = proc_; // the procedure may replace itself while it runs
    return proc(this, message, wParam, lParam);
}

void NotificationWindow::PostMessage(quint32 message, quintptr wParam, qintptr lParam) {
    QCoreApplication::postEvent(this, new MessageEvent(message, wParam, lParam, 0));
}

bool NotificationWindow::event(QEvent* e) {
    if (e->type() != kMessageEvent)
        return QObject::event(e);
    auto* m = static_cast<MessageEvent*>(e);
    if (m->serial != 0) {
        Selection* sel = Find(static_cast<Socket>(m->wParam));
        if (!sel || sel->serial != m->serial || sel->window != this)
            return true; // the socket was closed or selected anew since
    }
    SendMessage(m->message, m->wParam, m->lParam);
    return true;
}

bool AsyncSelect(Socket s, NotificationWindow* window, quint32 message, int events) {
    if (s < 0 || !window || window->thread() != QThread::currentThread())
        return false;
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    ResetWithApartments();
    auto sel = std::make_unique<Selection>();
    sel->socket = s;
    sel->window = window;
    sel->message = message;
    sel->events = events;
    sel->serial = tNextSerial++;
    sel->read = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Read);
    sel->write = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Write);
    QObject::connect(sel->read.get(), &QSocketNotifier::activated, [s] { OnReadable(s); });
    QObject::connect(sel->write.get(), &QSocketNotifier::activated, [s] { OnWritable(s); });
    tSelections[s] = std::move(sel);
    return true;
}

namespace detail {

void RearmWrite(Socket s) {
    if (Selection* sel = Find(s); sel && !sel->closePosted)
        sel->write->setEnabled(true);
}

void RearmRead(Socket s) {
    if (Selection* sel = Find(s); sel && !sel->closePosted)
        sel->read->setEnabled(true);
}

void Forget(Socket s) {
    tSelections.erase(s);
}

} // namespace detail

} // namespace platform::net
