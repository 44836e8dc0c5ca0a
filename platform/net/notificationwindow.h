#pragma once
#include "platform/net/socket.h"

#include <QObject>
#include <QString>
#include <functional>

namespace platform::net {

constexpr quint32 WM_USER = 0x400;

// A hidden window of one thread that receives messages through its window procedure. Socket
// notifications of the sockets selected for it arrive as posted messages, dispatched by the
// event loop of the thread that made the window.
class NotificationWindow : public QObject {
public:
    using WindowProc = std::function<qintptr(NotificationWindow* window, quint32 message,
                                             quintptr wParam, qintptr lParam)>;

    // Makes a window on the calling thread; nullptr when it cannot be made. Its own procedure
    // (the class's) answers every message with 0.
    static NotificationWindow* Create(const QString& className, const QString& text);
    ~NotificationWindow() override;

    QString className() const { return className_; }
    QString text() const { return text_; }

    // Replaces the window procedure and returns the one it replaces.
    WindowProc SetWindowProc(WindowProc proc);
    // The class's own procedure of this window.
    WindowProc ClassProc();

    // Calls the window procedure now; on the window's thread only.
    qintptr SendMessage(quint32 message, quintptr wParam, qintptr lParam);
    // Queues the message for the window's thread; safe from any thread.
    void PostMessage(quint32 message, quintptr wParam, qintptr lParam);

    // Messages that reached the class's own procedure (for tests).
    int classProcMessages() const { return classProcMessages_; }
    quint32 lastClassProcMessage() const { return lastClassProcMessage_; }

    // Makes the next Create on the calling thread fail (for tests).
    static void FailNextCreate();

protected:
    bool event(QEvent* e) override;

private:
    NotificationWindow(const QString& className, const QString& text);

    QString className_;
    QString text_;
    WindowProc proc_;
    int classProcMessages_ = 0;
    quint32 lastClassProcMessage_ = 0;
};

// Asks for notifications of a connected socket: from now on its readiness is posted to the
// window as message with the socket as wParam and the notification value as lParam. Makes
// the socket non-blocking. Only FD_READ, FD_WRITE and FD_CLOSE are ever posted:
// - FD_WRITE once right away (the socket is connected), and once more after a Send that
//   could not take everything, when the socket can take more;
// - FD_READ when data waits, then again only after a Recv, while data still waits;
// - FD_CLOSE once when the peer closes or resets, after the data received before it (with
//   kErrorConnectionReset in the high word on a reset).
// False when the window is missing or belongs to another thread.
bool AsyncSelect(Socket s, NotificationWindow* window, quint32 message, int events);

} // namespace platform::net
