#pragma once
#include <QDeadlineTimer>
#include <QString>
#include <QtGlobal>

namespace platform::net {

// A socket is a file descriptor; there is none when it is kNoSocket.
using Socket = int;
constexpr Socket kNoSocket = -1;

// Notification values as Windows Sockets gives them: the event in the low 16 bits, an error
// code in the high 16 bits.
constexpr int FD_READ = 1;
constexpr int FD_WRITE = 2;
constexpr int FD_OOB = 4;
constexpr int FD_ACCEPT = 8;
constexpr int FD_CONNECT = 16;
constexpr int FD_CLOSE = 32;
constexpr int kErrorConnectionAborted = 10053;
constexpr int kErrorConnectionReset = 10054;

inline int NotificationEvent(qintptr value) {
    return static_cast<int>(value & 0xFFFF);
}
inline int NotificationError(qintptr value) {
    return static_cast<int>((value >> 16) & 0xFFFF);
}
inline qintptr MakeNotification(int event, int error) {
    return static_cast<qintptr>((static_cast<quint32>(error) << 16) | (event & 0xFFFF));
}

// Starts the socket library for the process (a reference count, as Windows Sockets keeps
// one). Sockets can be created only while it is started. The description is a fixed text.
bool Startup(quint16 version, QString* description);
// Drops one start; the library stops with the last one.
void Cleanup();
// Nothing blocks in the library's own hooks on this system; kept for the shutdown order.
bool IsBlocking();
void CancelBlockingCall();
// Number of Startup calls in this process (for tests).
int StartupCalls();

// A dotted IPv4 address as given, or the first IPv4 address of a blocking name lookup that
// waits at most until the deadline; in network byte order. -1 when the text is empty, nothing
// is found or the deadline passes first (a lookup given up on ends by itself in the
// background).
qint64 ResolveIPv4(const QString& host, QDeadlineTimer deadline = QDeadlineTimer::Forever);

// A blocking TCP socket over IPv4, or kNoSocket (also when the library is not started, and
// when few descriptors are left: those are kept for new threads, see DescriptorGate).
Socket CreateTcpSocket();
// SO_LINGER on with a time-out of 0 (closing resets the connection), read back; false on failure.
bool SetHardClose(Socket s);
// Blocking connect to an address in network byte order, waiting at most until the deadline;
// false on failure or when the deadline passes first.
bool Connect(Socket s, quint32 addressNetworkOrder, quint16 port,
             QDeadlineTimer deadline = QDeadlineTimer::Forever);

// Sends what the socket takes at once (the socket is non-blocking once selected). Returns the
// count taken (0 when it can take nothing right now), or -1 on failure. When the socket took
// less than offered, one more FD_WRITE follows once it can take more.
int Send(Socket s, const char* data, int length);
// Receives at most length bytes without waiting: the count, 0 at the end of the stream, -1 when
// nothing waits or on failure. Re-arms FD_READ, which follows again while data waits.
int Recv(Socket s, char* buffer, int length);

enum class ShutdownHow { Receive = 0, Send = 1, Both = 2 };
bool Shutdown(Socket s, ShutdownHow how);
// Closes the socket and drops its notifications, also those already queued.
void CloseSocket(Socket s);

} // namespace platform::net
