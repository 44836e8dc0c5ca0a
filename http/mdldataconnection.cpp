/*
 * Keeps one notification window and a table of live download clients for each thread, and passes
 * each socket message to the client that owns the socket. SocketWindowProc looks the client up by
 * its current handle and calls ProcessMessage. The window must exist before a client can get
 * notifications, and clients unregister before they ask for its end, since it goes only at a live
 * count of zero. ResetThread puts the thread's state back to its start.
 */
#include "http/mdldataconnection.h"
#include "http/dataconnection.h"

#include "platform/apartment.h"
#include "platform/net/socket.h"

#include <vector>

namespace mdlDataConnection {

namespace net = platform::net;

namespace {

// All of this is per thread: a client and its notifications live on the thread that made it.
thread_local bool tStarted = false;
thread_local net::NotificationWindow* tWindow = nullptr;
thread_local net::NotificationWindow::WindowProc tPreviousProc;
thread_local std::vector<DataConnection*> tSlots;
thread_local int tLiveCount = 0;

// When an apartment ends on a kept thread, the next one finds the module as a new thread
// does: library not started, no window, an empty table. Its clients are gone by then.
void ResetThread() {
    delete tWindow;
    tWindow = nullptr;
    tPreviousProc = nullptr;
    tSlots.clear();
    tSlots.shrink_to_fit();
    tLiveCount = 0;
    tStarted = false;
}

void ResetWithApartments() {
    // The static registers the callback once per process, however many threads pass here;
    // ResetThread then works on the variables of the thread it runs on.
    static const bool registered = (platform::AtApartmentEnd(&ResetThread), true);
    Q_UNUSED(registered);
}

} // namespace

bool StartWinsock(QString* description) {
    ResetWithApartments();
    if (tStarted)
        return true;
    QString text;
    if (!net::Startup(0x0101, &text))
        return false;
    tStarted = true;
    if (description)
        *description = text;
    return true;
}

void StopWinsock() {
    if (net::IsBlocking())
        net::CancelBlockingCall();
    net::Cleanup();
    tStarted = false;
}

bool IsWinsockStarted() {
    return tStarted;
}

qintptr SocketWindowProc(net::NotificationWindow* window, quint32 message, quintptr wParam,
                         qintptr lParam) {
    if (message != kSocketMessage)
        return tPreviousProc ? tPreviousProc(window, message, wParam, lParam) : 0;
    const int slot = FindConnectionBySocket(static_cast<net::Socket>(wParam));
    // A notification can still arrive after its client has closed the socket; with no owner it is
    // dropped.
    if (slot < 0)
        return 0;
    try {
        // The slot is not used again after this call, since a handler may add or remove clients
        // meanwhile.
        tSlots[static_cast<size_t>(slot)]->ProcessMessage(static_cast<int>(lParam));
    } catch (...) {
        // A failure inside the handling ends this notification only.
    }
    return 0;
}

bool MakeNotificationWindow() {
    if (tWindow)
        return true;
    tWindow = net::NotificationWindow::Create(QStringLiteral("STATIC"),
                                              QStringLiteral("QRZ_WINSOCK_SUBCLASS_LABEL"));
    if (!tWindow)
        return false;
    // The earlier procedure is kept to serve other messages and to be put back before the window
    // is deleted.
    tPreviousProc = tWindow->SetWindowProc(&SocketWindowProc);
    return true;
}

void EndNotificationWindow() {
    if (tLiveCount != 0 || !tWindow)
        return;
    tWindow->SetWindowProc(std::move(tPreviousProc));
    // A moved-from value is unspecified, so it is emptied explicitly; SocketWindowProc tests it.
    tPreviousProc = nullptr;
    delete tWindow;
    tWindow = nullptr;
}

net::NotificationWindow* NotificationWindow() {
    return tWindow;
}

void RegisterConnection(DataConnection* connection) {
    ResetWithApartments();
    // A second registration is ignored, which keeps tLiveCount equal to the filled slots.
    if (!connection || FindConnection(connection) >= 0)
        return;
    // Free slots are used first: when the second of three clients goes, the next one takes slot 1
    // and the table stays at three.
    const int slot = FindFreeSlot();
    if (slot < 0)
        tSlots.push_back(connection);
    else
        tSlots[static_cast<size_t>(slot)] = connection;
    ++tLiveCount;
}

void UnregisterConnection(DataConnection* connection) {
    const int slot = FindConnection(connection);
    if (slot < 0)
        return;
    // The slot is emptied, not erased, so the other clients keep their indexes.
    tSlots[static_cast<size_t>(slot)] = nullptr;
    --tLiveCount;
}

int FindConnectionBySocket(net::Socket socket) {
    if (socket < 0)
        return -1; // no client without a socket answers for one
    for (size_t i = 0; i < tSlots.size(); ++i) {
        if (tSlots[i] && tSlots[i]->SocketHandle() == socket)
            return static_cast<int>(i);
    }
    return -1;
}

int FindConnection(const DataConnection* connection) {
    for (size_t i = 0; i < tSlots.size(); ++i) {
        if (tSlots[i] == connection)
            return static_cast<int>(i);
    }
    return -1;
}

int FindFreeSlot() {
    for (size_t i = 0; i < tSlots.size(); ++i) {
        if (!tSlots[i])
            return static_cast<int>(i);
    }
    return -1;
}

int SlotCount() {
    return static_cast<int>(tSlots.size());
}
int LiveCount() {
    return tLiveCount;
}

// Null means either a slot outside the table or a free one.
DataConnection* ConnectionAt(int slot) {
    if (slot < 0 || slot >= SlotCount())
        return nullptr;
    return tSlots[static_cast<size_t>(slot)];
}

// "A\r\nB" returns "A" and leaves "B". An empty result can mean a blank line or that no text was
// left.
QString PopLine(QString& text) {
    const qsizetype at = text.indexOf(QLatin1String("\r\n"));
    if (at < 0) {
        QString whole = text;
        text.clear();
        return whole;
    }
    QString line = text.left(at);
    text.remove(0, at + 2);
    return line;
}

} // namespace mdlDataConnection
