// The per-thread socket module: library start, notification window, instance table, PopLine.
#include "http/dataconnection.h"
#include "http/mdldataconnection.h"
#include "platform/net/notificationwindow.h"
#include "recorder.h"
#include "scriptedserver.h"

#include <QThread>
#include <gtest/gtest.h>

#include <memory>

using namespace http_test;
namespace net = platform::net;

namespace {

// Runs fn on a fresh thread with its own event loop and waits for it.
void OnOtherThread(const std::function<void()>& fn) {
    // The module keeps its state per thread, so each call starts with no library, window or
    // instance table left over from another test.
    std::unique_ptr<QThread> t(QThread::create(fn));
    t->start();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(t->wait(20000));
}

} // namespace

TEST(SocketModule, StartsTheLibraryOncePerThreadAndAgainAfterStop) {
    OnOtherThread([] {
        // The counter covers all threads, so the checks compare with its value on entry instead of
        // a fixed number.
        const int before = net::StartupCalls();
        QString description = QStringLiteral("unchanged");
        EXPECT_TRUE(mdlDataConnection::StartWinsock(&description));
        EXPECT_EQ(net::StartupCalls(), before + 1);
        EXPECT_NE(description, QStringLiteral("unchanged"));
        EXPECT_TRUE(mdlDataConnection::StartWinsock());
        EXPECT_EQ(net::StartupCalls(), before + 1) << "a second start on a thread calls nothing";

        // The outer thread waits while the inner one runs, so nothing else raises the counter
        // between the two reads.
        OnOtherThread([before] {
            EXPECT_TRUE(mdlDataConnection::StartWinsock());
            EXPECT_EQ(net::StartupCalls(), before + 2) << "another thread starts it again";
        });

        // Stopping clears only this thread's started state. The next start counts again: one for
        // the first start here, one for the inner thread and one for the restart give before + 3.
        mdlDataConnection::StopWinsock();
        EXPECT_FALSE(mdlDataConnection::IsWinsockStarted());
        EXPECT_TRUE(mdlDataConnection::StartWinsock());
        EXPECT_EQ(net::StartupCalls(), before + 3);
    });
}

TEST(SocketModule, InstancesOfAThreadShareOneWindowThatEndsWithTheLast) {
    OnOtherThread([] {
        mdlDataConnection::StartWinsock();
        // Starting the library makes no window; the first instance on the thread does.
        EXPECT_EQ(mdlDataConnection::NotificationWindow(), nullptr);
        auto a = std::make_unique<DataConnection>();
        net::NotificationWindow* window = mdlDataConnection::NotificationWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->className(), QStringLiteral("STATIC"));
        EXPECT_EQ(window->text(), QStringLiteral("QRZ_WINSOCK_SUBCLASS_LABEL"));
        auto b = std::make_unique<DataConnection>();
        auto c = std::make_unique<DataConnection>();
        EXPECT_EQ(mdlDataConnection::NotificationWindow(), window);
        // The window does not belong to the instance that caused it: a goes first and the window
        // stays until c, the last one, is gone.
        a.reset();
        b.reset();
        EXPECT_EQ(mdlDataConnection::NotificationWindow(), window);
        c.reset();
        EXPECT_EQ(mdlDataConnection::NotificationWindow(), nullptr);
        // The new window is compared with null only, since it may get the address of the old one.
        auto d = std::make_unique<DataConnection>();
        EXPECT_NE(mdlDataConnection::NotificationWindow(), nullptr);
    });
}

TEST(SocketModule, FreedSlotsAreReusedAndTheTableNeverShrinks) {
    OnOtherThread([] {
        // StartWinsock is not called here; creating an instance is enough to get it into the
        // table.
        auto a = std::make_unique<DataConnection>();
        auto b = std::make_unique<DataConnection>();
        auto c = std::make_unique<DataConnection>();
        EXPECT_EQ(mdlDataConnection::FindConnection(a.get()), 0);
        EXPECT_EQ(mdlDataConnection::FindConnection(b.get()), 1);
        EXPECT_EQ(mdlDataConnection::FindConnection(c.get()), 2);
        // Freeing the middle slot leaves a gap: three slots, two live, and index 1 is the one
        // handed out next.
        b.reset();
        EXPECT_EQ(mdlDataConnection::FindFreeSlot(), 1);
        EXPECT_EQ(mdlDataConnection::LiveCount(), 2);
        auto d = std::make_unique<DataConnection>();
        EXPECT_EQ(mdlDataConnection::FindConnection(d.get()), 1);
        EXPECT_EQ(mdlDataConnection::SlotCount(), 3);
        EXPECT_EQ(mdlDataConnection::LiveCount(), 3);
        // With all slots taken the search gives -1, the same value FindConnection gives for an
        // instance that is not in the table.
        EXPECT_EQ(mdlDataConnection::FindFreeSlot(), -1);
        // d is already registered by its constructor, so a second registration must find its slot
        // and change nothing.
        mdlDataConnection::RegisterConnection(d.get());
        EXPECT_EQ(mdlDataConnection::LiveCount(), 3) << "an instance takes one slot only";
        a.reset();
        c.reset();
        d.reset();
        EXPECT_EQ(mdlDataConnection::SlotCount(), 3);
        EXPECT_EQ(mdlDataConnection::LiveCount(), 0);
    });
}

TEST(SocketModule, OtherMessagesReachThePreviousProcedureAndUnknownSocketsAreIgnored) {
    OnOtherThread([] {
        DataConnection c;
        net::NotificationWindow* window = mdlDataConnection::NotificationWindow();
        ASSERT_NE(window, nullptr);
        // Messages may have reached the procedure while the window was made, so only the increase
        // is checked.
        const int before = window->classProcMessages();
        EXPECT_EQ(window->SendMessage(0x1A /* a broadcast */, 0, 0), 0);
        EXPECT_EQ(window->classProcMessages(), before + 1);
        EXPECT_EQ(window->lastClassProcMessage(), 0x1Au);
        // No instance owns this socket number. The message is still consumed with result 0.
        EXPECT_EQ(window->SendMessage(mdlDataConnection::kSocketMessage, 987654, net::FD_READ), 0);
        EXPECT_EQ(window->classProcMessages(), before + 1) << "a notification is not passed on";
    });
}

// PopLine returns the text before the first CR LF pair and removes both from its argument. A lone
// CR or LF does not end a line, so "a\nb\rc\r\n" gives "a\nb\rc" whole. Without a pair the entire
// text is the line and nothing remains.
TEST(SocketModule, PopLineCutsTheFirstLine) {
    struct Case {
        QString text, line, rest;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nA: b\r\n", "HTTP/1.0 200 OK", "A: b\r\n"},
        {"no line end", "no line end", ""},
        {"\r\nrest", "", "rest"},
        {"a\nb\rc\r\n", "a\nb\rc", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // PopLine changes its argument, so it works on a copy of the constant case.
        QString text = c.text;
        EXPECT_EQ(mdlDataConnection::PopLine(text), c.line) << c.text.toStdString();
        EXPECT_EQ(text, c.rest) << c.text.toStdString();
    }
}

TEST(SocketModule, WithoutAWindowTheInstanceIsNotRegisteredAndItsFetchesFail) {
    OnOtherThread([] {
        mdlDataConnection::StartWinsock();
        ScriptedServer server(Answer(HttpReply("HTTP/1.0 200 OK", {}, "x")));
        // This makes one creation fail, so it has to come right before the instance that should go
        // without a window.
        net::NotificationWindow::FailNextCreate();
        DataConnection c;
        EXPECT_EQ(mdlDataConnection::FindConnection(&c), -1);
        EXPECT_EQ(mdlDataConnection::NotificationWindow(), nullptr);
        Recorder r(c);
        // There is no wait before the check: without a window the failure is raised inside the
        // FetchURLString call itself.
        c.FetchURLString(server.url());
        EXPECT_EQ(r.events, QStringList{"Failed:5"});
        c.setProxyType(DataConnection::ProxyHttp);
        c.setProxyHostname(QStringLiteral("127.0.0.1"));
        c.setProxyPort(server.port());
        c.FetchURLString(server.url());
        // The recorder keeps adding to one list, so the first failure is still there. The code is
        // 5 for a direct fetch and 7 when a proxy is set.
        EXPECT_EQ(r.events, (QStringList{"Failed:5", "Failed:7"}));

        DataConnection next; // the next instance tries again
        EXPECT_NE(mdlDataConnection::NotificationWindow(), nullptr);
        // c is still alive but never took a slot, so next gets index 0.
        EXPECT_EQ(mdlDataConnection::FindConnection(&next), 0);
    });
}

TEST(SocketModule, EventsAreRaisedOnTheInstancesOwnThread) {
    ScriptedServer server(Answer(HttpReply("HTTP/1.0 200 OK", {"Content-Length: 5"}, "hello")));
    OnOtherThread([&server] {
        mdlDataConnection::StartWinsock();
        DataConnection c;
        c.setDownloadType(DataConnection::OutputMemory);
        Recorder r(c);
        c.FetchURLString(server.url());
        // WaitEnd handles this thread's events, and without them the download could not progress.
        ASSERT_TRUE(r.WaitEnd());
        EXPECT_FALSE(r.onOtherThread);
        EXPECT_EQ(r.Outline(), (QStringList{"Connected", "QuerySent", "Bytes", "Disconnected"}));
        EXPECT_EQ(c.GetBufferAsString(), QStringLiteral("hello"));
    });
}
