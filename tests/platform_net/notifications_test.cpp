// The socket notifications of the notification window follow Windows Sockets' re-enabling rules.
#include "platform/net/notificationwindow.h"
#include "platform/net/socket.h"
#include "tests/http/scriptedserver.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <semaphore>

using namespace platform::net;
using http_test::ScriptedConnection;
using http_test::ScriptedServer;
using testing_support::WaitFor;

namespace {

constexpr quint32 kMessage = WM_USER + 1;

// A connected, selected socket whose notifications are recorded.
class Selected : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Startup(0x0101, nullptr)); }
    // Runs even when an ASSERT in Open has failed, so it has to cope with a half-built fixture:
    // the socket is closed only if there is one, and deleting a null window does nothing. Cleanup
    // comes last, since the socket must go while the library is still started.
    void TearDown() override {
        if (socket_ != kNoSocket)
            CloseSocket(socket_);
        delete window_;
        Cleanup();
    }

    void Open(quint16 port, std::function<void(int event, int error)> onNotification = {}) {
        window_ = NotificationWindow::Create("STATIC", "test");
        ASSERT_NE(window_, nullptr);
        // Installed before AsyncSelect, so that a notification coming at once is recorded. The
        // callback is copied because the procedure outlives this call.
        window_->SetWindowProc([this, onNotification](NotificationWindow*, quint32 m, quintptr w,
                                                      qintptr l) -> qintptr {
            // The w value carries the socket, and l the event and error packed together. The
            // recording precedes the callback, so a callback already finds its own event counted.
            if (m == kMessage && static_cast<Socket>(w) == socket_) {
                events_.push_back(NotificationEvent(l));
                errors_.push_back(NotificationError(l));
                if (onNotification)
                    onNotification(NotificationEvent(l), NotificationError(l));
            }
            return 0;
        });
        socket_ = CreateTcpSocket();
        ASSERT_NE(socket_, kNoSocket);
        ASSERT_TRUE(SetHardClose(socket_));
        ASSERT_TRUE(Connect(socket_, htonl(INADDR_LOOPBACK), port));
        ASSERT_TRUE(AsyncSelect(socket_, window_, kMessage, FD_READ | FD_WRITE | FD_CLOSE));
    }

    int Count(int event) const {
        return static_cast<int>(std::count(events_.begin(), events_.end(), event));
    }
    // The condition never holds, so this waits out the full time and gives an unwanted
    // notification the chance to show itself.
    void Settle(int ms = 150) {
        WaitFor([] { return false; }, ms);
    }

    NotificationWindow* window_ = nullptr;
    Socket socket_ = kNoSocket;
    // Open's procedure fills both vectors in step: errors_[i] is the code of events_[i].
    std::vector<int> events_;
    std::vector<int> errors_;
};

} // namespace

TEST_F(Selected, OneWriteNotificationAfterConnect) {
    ScriptedServer server([](ScriptedConnection& c) { c.WaitForPeerClose(3000); });
    Open(server.port());
    Settle();
    // The whole list is compared, so a stray FD_READ or FD_CLOSE fails as well as a second
    // FD_WRITE.
    EXPECT_EQ(events_, std::vector<int>{FD_WRITE});
}

TEST_F(Selected, ReadNotificationsComeAgainOnlyAfterAReceive) {
    // Starts at zero, so the server holds back "second" until the first FD_READ is recorded.
    std::binary_semaphore more(0);
    ScriptedServer server([&](ScriptedConnection& c) {
        c.Send("first");
        more.acquire();
        c.Send("second");
        c.WaitForPeerClose(3000);
    });
    Open(server.port());
    ASSERT_TRUE(WaitFor([&] { return Count(FD_READ) == 1; }, 3000));
    more.release();
    Settle();
    EXPECT_EQ(Count(FD_READ), 1) << "no new notification until the data is received";
    char buf[3];
    // Takes "fir" of "first". The receive re-enables FD_READ, and since bytes are still waiting,
    // the next one comes without the peer sending anything more.
    ASSERT_EQ(Recv(socket_, buf, 3), 3); // leaves data waiting
    ASSERT_TRUE(WaitFor([&] { return Count(FD_READ) == 2; }, 3000));
    char rest[64];
    EXPECT_EQ(Recv(socket_, rest, sizeof(rest)), 8); // "st" + "second"
    Settle();
    EXPECT_EQ(Count(FD_READ), 2);
    EXPECT_EQ(Count(FD_CLOSE), 0);
}

TEST_F(Selected, OneCloseNotificationAfterTheDataWhenThePeerCloses) {
    ScriptedServer server([](ScriptedConnection& c) {
        c.Send("bye");
        c.Close();
    });
    QByteArray got;
    Open(server.port(), [&](int event, int) {
        if (event == FD_READ) {
            char buf[64];
            const int n = Recv(socket_, buf, sizeof(buf));
            if (n > 0)
                got.append(buf, n);
        }
    });
    ASSERT_TRUE(WaitFor([&] { return Count(FD_CLOSE) == 1; }, 3000));
    Settle();
    EXPECT_EQ(got, QByteArray("bye"));
    EXPECT_EQ(Count(FD_CLOSE), 1);
    // The close is the last notification recorded, and code 0 marks an orderly end, unlike the
    // reset in the next test.
    EXPECT_EQ(errors_.back(), 0);
    char buf[8];
    EXPECT_EQ(Recv(socket_, buf, sizeof(buf)), 0) << "the end of the stream";
}

TEST_F(Selected, AResetArrivesAsCloseWithItsErrorCode) {
    ScriptedServer server([](ScriptedConnection& c) {
        c.Pause(100);
        c.Reset();
    });
    Open(server.port());
    ASSERT_TRUE(WaitFor([&] { return Count(FD_CLOSE) == 1; }, 3000));
    EXPECT_EQ(errors_.back(), kErrorConnectionReset);
}

TEST_F(Selected, ASendThatCannotTakeEverythingBringsOneMoreWriteNotification) {
    std::atomic<bool> drain{false};
    ScriptedServer server([&](ScriptedConnection& c) {
        while (!drain)
            c.Pause(10);
        c.WaitForPeerClose(5000);
    });
    Open(server.port());
    ASSERT_TRUE(WaitFor([&] { return Count(FD_WRITE) == 1; }, 3000));
    const QByteArray block(1 << 20, 'x');
    int sent = 0;
    // Up to 200 blocks of 1 MiB, far more than socket buffers usually hold. A partial count ends
    // the loop, and so does a negative return, as the comparison is signed. That short send is
    // what re-enables FD_WRITE.
    for (int i = 0; i < 200; ++i) {
        sent = Send(socket_, block.constData(), static_cast<int>(block.size()));
        if (sent < block.size())
            break;
    }
    ASSERT_LT(sent, block.size()) << "the socket took everything";
    Settle();
    EXPECT_EQ(Count(FD_WRITE), 1) << "not before the peer takes data";
    drain = true;
    ASSERT_TRUE(WaitFor([&] { return Count(FD_WRITE) == 2; }, 5000));
    Settle();
    EXPECT_EQ(Count(FD_WRITE), 2);
}

TEST_F(Selected, NothingArrivesForAClosedSocket) {
    ScriptedServer server([](ScriptedConnection& c) {
        c.Send("data");
        c.Close();
    });
    Open(server.port());
    WaitFor([] { return false; }, 50); // readiness seen, notifications may be queued
    CloseSocket(socket_);
    const Socket closed = socket_;
    // Keeps TearDown from closing the same number again, when it might belong to another socket.
    socket_ = kNoSocket;
    events_.clear();
    // Open's procedure compares with socket_, now kNoSocket, and would drop a late message
    // unrecorded. This one compares with the old number.
    window_->SetWindowProc([&](NotificationWindow*, quint32 m, quintptr w, qintptr) -> qintptr {
        if (m == kMessage && static_cast<Socket>(w) == closed)
            events_.push_back(1);
        return 0;
    });
    Settle();
    EXPECT_TRUE(events_.empty());
}

TEST(SocketLibrary, SocketsNeedTheLibraryStarted) {
    // Starts are counted, so each needs its own Cleanup. A socket that can be created shows one
    // still open; the loop takes them back one by one until creation fails.
    for (Socket s; (s = CreateTcpSocket()) != kNoSocket;) { // starts left by other tests
        CloseSocket(s);
        Cleanup();
    }
    EXPECT_EQ(CreateTcpSocket(), kNoSocket);
    ASSERT_TRUE(Startup(0x0101, nullptr));
    const Socket s = CreateTcpSocket();
    EXPECT_NE(s, kNoSocket);
    CloseSocket(s);
    Cleanup();
}

TEST(SocketLibrary, ResolvesDottedAddressesAndNames) {
    EXPECT_EQ(ResolveIPv4("127.0.0.1"), static_cast<qint64>(htonl(INADDR_LOOPBACK)));
    // The result is wider than an address, so this one, 4294967295, stays apart from the -1 of a
    // failed lookup, with which it would coincide in 32 bits.
    EXPECT_EQ(ResolveIPv4("255.255.255.255"), static_cast<qint64>(0xFFFFFFFFu));
    EXPECT_EQ(ResolveIPv4("localhost"), static_cast<qint64>(htonl(INADDR_LOOPBACK)));
    EXPECT_EQ(ResolveIPv4(""), -1);

    // Within a deadline; one that has passed looks nothing up, while an address needs no lookup.
    EXPECT_EQ(ResolveIPv4("localhost", QDeadlineTimer(10000)),
              static_cast<qint64>(htonl(INADDR_LOOPBACK)));
    EXPECT_EQ(ResolveIPv4("localhost", QDeadlineTimer(0)), -1);
    EXPECT_EQ(ResolveIPv4("127.0.0.1", QDeadlineTimer(0)),
              static_cast<qint64>(htonl(INADDR_LOOPBACK)));
    // Lookups given up on at once, some while the resolver is at them, leave later ones working.
    for (int i = 0; i < 200; ++i) {
        // Whether a lookup finishes within 50 microseconds is chance, so both results are right;
        // any other value is not.
        const qint64 a = ResolveIPv4(
            "localhost", QDeadlineTimer(std::chrono::microseconds(50), Qt::PreciseTimer));
        EXPECT_TRUE(a == -1 || a == static_cast<qint64>(htonl(INADDR_LOOPBACK)));
    }
    EXPECT_EQ(ResolveIPv4("localhost", QDeadlineTimer(10000)),
              static_cast<qint64>(htonl(INADDR_LOOPBACK)));
}
