#pragma once
#include "platform/net/notificationwindow.h"

#include <QString>

class DataConnection;

// What the download clients of one thread share: the socket library's start, the thread's
// notification window and the table of the thread's live clients. Every piece of state here
// exists once per thread.
namespace mdlDataConnection {

// The notification message (WM_USER + 1); its wParam is the socket, its lParam the
// notification value.
constexpr quint32 kSocketMessage = platform::net::WM_USER + 1;
// Every socket of the client asks for these (0x33).
constexpr int kSocketEvents = platform::net::FD_READ | platform::net::FD_WRITE |
                              platform::net::FD_CONNECT | platform::net::FD_CLOSE;

// Starts the socket library once for the calling thread; returns the started flag. The
// description is given out only on a successful start.
bool StartWinsock(QString* description = nullptr);
// Stops the socket library for the calling thread.
void StopWinsock();
bool IsWinsockStarted();

// The window procedure of the notification window.
qintptr SocketWindowProc(platform::net::NotificationWindow* window, quint32 message,
                         quintptr wParam, qintptr lParam);

// The thread's notification window: made by the first client of the thread, ended with the
// last one. MakeNotificationWindow returns false when the window cannot be made.
bool MakeNotificationWindow();
void EndNotificationWindow();
platform::net::NotificationWindow* NotificationWindow();

// The instance table. A slot refers to a client without owning it.
void RegisterConnection(DataConnection* connection);
void UnregisterConnection(DataConnection* connection);
int FindConnectionBySocket(platform::net::Socket socket);
int FindConnection(const DataConnection* connection);
int FindFreeSlot();
int SlotCount();
int LiveCount();
DataConnection* ConnectionAt(int slot);

// Cuts the first line (up to CR LF) off text and returns it; without CR LF, the whole text.
QString PopLine(QString& text);

} // namespace mdlDataConnection
