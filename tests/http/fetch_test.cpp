// Fetching from the scripted server: request, reply header, outputs, redirects, ends.
#include "http/dataconnection.h"
#include "http/mdldataconnection.h"
#include "platform/pagebudget.h"
#include "recorder.h"
#include "scriptedserver.h"
#include "tests/support/peer.h"
#include "tests/support/testenv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <memory>

using namespace http_test;
using testing_support::TempFolder;
using testing_support::WaitFor;

namespace {

const QByteArray kCrLf("\r\n");

// The path of a recorded request's address (the address may be whole or a path alone).
QByteArray RequestTarget(const QByteArray& request) {
    const QList<QByteArray> parts = request.left(request.indexOf('\r')).split(' ');
    QByteArray target = parts.size() >= 2 ? parts[1] : QByteArray();
    if (target.startsWith("http://"))
        target = target.mid(target.indexOf('/', 7));
    return target;
}

// Answers each request by its address; unknown addresses get a 404.
ScriptedServer::Script Routes(std::map<QByteArray, QByteArray> replies) {
    return [replies](ScriptedConnection& c) {
        const QByteArray target = RequestTarget(c.ReadRequest());
        auto it = replies.find(target);
        c.Send(it != replies.end() ? it->second : HttpReply("HTTP/1.0 404 Not Found", {}, ""));
        c.Close();
    };
}

QByteArray Body(int n) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return b;
}

class Fetch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mdlDataConnection::StartWinsock()); }

    // Set up as the program sets up its page fetches.
    static void AsTheProgramDoes(DataConnection& c) {
        c.setDownloadType(DataConnection::OutputMemory);
        c.setFilename(QString());
        c.setUseTempFile(false);
        c.setProxyType(0);
        c.setAutoRedirect(true);
        c.setAllowCache(false);
        c.setUseResume(false);
        c.Disconnect();
        c.setUseHttpAuthorization(false);
        c.setResumeFrom(0);
        c.setPacketSize(10000);
    }
};

} // namespace

TEST_F(Fetch, AddressesItCannotTakeFailAtOnceWithCode11) {
    ScriptedServer server(Answer(HttpReply("HTTP/1.0 200 OK", {}, "x")));
    const QString port = QString::number(server.port());
    const QString cases[] = {
        "http://127.0.0.1:0/",
        "http://127.0.0.1:/",
        "http://127.0.0.1:abc/",
        "http:///path",
        "https://127.0.0.1:" + port + "/",
        "ftp://127.0.0.1:" + port + "/",
        "127.0.0.1:" + port + "/",
        "http//127.0.0.1:" + port + "/",
        "http://127.0.0.1:" + port + "/a\r\nX-Injected: 1",
    };
    for (const QString& address : cases) {
        DataConnection c;
        Recorder r(c);
        c.FetchURLString(address);
        EXPECT_EQ(r.events, QStringList{"Failed:11"}) << address.toStdString();
        EXPECT_FALSE(c.IsConnected());
    }
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(Fetch, AddressKeepsItsLetterCaseInTheRequestLine) {
    ScriptedServer server(Answer(HttpReply("HTTP/1.0 200 OK", {}, "ok")));
    const QString address = QStringLiteral("HTTP://LOCALHOST:%1/Some/Path?Q=A").arg(server.port());
    DataConnection c;
    AsTheProgramDoes(c);
    Recorder r(c);
    c.FetchURLString(address);
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(c.URL(), address);
    EXPECT_EQ(c.hostname(), QStringLiteral("localhost"));
    EXPECT_EQ(c.Port(), server.port());
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray request = server.requests()[0];
    EXPECT_TRUE(request.startsWith("GET " + address.toLatin1() + " HTTP/1.0\r\n"))
        << request.data();
    EXPECT_TRUE(request.contains("\r\nHost: localhost\r\n"));
}

TEST_F(Fetch, PortWithoutPath) {
    ScriptedServer server(Answer(HttpReply("HTTP/1.0 200 OK", {}, "ok")));
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    DataConnection c;
    Recorder r(c);
    c.setDownloadType(DataConnection::OutputMemory);
    c.FetchURLString(address);
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(c.Port(), server.port());
    EXPECT_EQ(c.hostname(), QStringLiteral("127.0.0.1"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].startsWith("GET " + address.toLatin1() + " HTTP/1.0\r\n"));
    EXPECT_TRUE(server.requests()[0].contains("\r\nHost: 127.0.0.1\r\n"));
}

TEST_F(Fetch, RequestLinesFollowTheSettings) {
    struct Case {
        const char* name;
        std::function<void(DataConnection&)> set;
        QList<QByteArray> extra; // lines after Host, before the empty line
    };
    const Case cases[] = {
        {"cache allowed", [](DataConnection& c) { c.setAllowCache(true); }, {}},
        {"defaults", [](DataConnection&) {}, {"Pragma: no-cache", "Cache-Control: no-cache"}},
        {"resume",
         [](DataConnection& c) {
             c.setAllowCache(true);
             c.setUseResume(true);
             c.setResumeFrom(10);
         },
         {"Range: bytes=10-"}},
        {"resume from 0 is no resume",
         [](DataConnection& c) {
             c.setAllowCache(true);
             c.setUseResume(true);
             c.setResumeFrom(0);
         },
         {}},
        {"authorization",
         [](DataConnection& c) {
             c.setAllowCache(true);
             c.setUseHttpAuthorization(true);
             c.setHttpUser("Aladdin");
             c.setHttpPass("open sesame");
         },
         {"Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}},
        {"user without password",
         [](DataConnection& c) {
             c.setAllowCache(true);
             c.setUseHttpAuthorization(true);
             c.setHttpUser("user");
         },
         {"Authorization: Basic dXNlcjo="}},
        {"no user, no password",
         [](DataConnection& c) {
             c.setAllowCache(true);
             c.setUseHttpAuthorization(true);
         },
         {}},
        {"authorization off",
         [](DataConnection& c) {
             c.setAllowCache(true);
             c.setHttpUser("user");
             c.setHttpPass("pass");
         },
         {}},
    };
    for (const Case& k : cases) {
        ScriptedServer server(Answer(HttpReply("HTTP/1.0 200 OK", {}, "ok")));
        DataConnection c;
        c.setDownloadType(DataConnection::OutputMemory);
        k.set(c);
        Recorder r(c);
        const QString address = server.url(QStringLiteral("/page"));
        c.FetchURLString(address);
        ASSERT_TRUE(r.WaitEnd()) << k.name;
        QByteArray expected =
            "GET " + address.toLatin1() +
            " HTTP/1.0\r\nAccept: */*\r\nUser-Agent: " + DataConnection::UserAgent().toLatin1() +
            "\r\nHost: 127.0.0.1\r\n";
        for (const QByteArray& line : k.extra)
            expected += line + kCrLf;
        expected += kCrLf;
        ASSERT_EQ(server.requests().size(), 1) << k.name;
        EXPECT_EQ(server.requests()[0], expected) << k.name;
    }
}

TEST_F(Fetch, HeaderSplitOverThreeReceivesIsParsedOnce) {
    ScriptedServer server([](ScriptedConnection& c) {
        c.ReadRequest();
        c.Send("HTTP/1.0 200 OK\r\nCon");
        c.Pause(80);
        c.Send("tent-Length: 10\r\nX-A: b\r");
        c.Pause(80);
        c.Send("\n\r\nHELLOWORLD");
        c.Close();
    });
    DataConnection c;
    AsTheProgramDoes(c);
    Recorder r(c);
    c.FetchURLString(server.url());
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.events, (QStringList{"Connected", "QuerySent", "Bytes:10", "Disconnected"}));
    EXPECT_EQ(c.HTTPReply(), 200);
    EXPECT_EQ(c.DownloadLength(), 10);
    EXPECT_EQ(c.GetBufferAsString(), QStringLiteral("HELLOWORLD"));
}

TEST_F(Fetch, StatusLines) {
    const std::tuple<QByteArray, int, bool> cases[] = {
        {"HTTP/1.0 200 OK", 200, false},
        {"HTTP/1.1 206 Partial Content", 206, false},
        {"HTTP/1.0 200", 999, true},
        {"HTTP/1.1  200 OK", 999, true},
        {"HTTP/1.0 500 Internal Server Error", 500, true},
        {"HTTP/1.0 2xx OK", 2, true},
        {"garbage", 999, true},
        {"HTTP/1.0 abc def", 0, true},
    };
    for (const auto& [status, code, refused] : cases) {
        ScriptedServer server(Answer(HttpReply(status, {}, "body")));
        DataConnection c;
        AsTheProgramDoes(c);
        Recorder r(c);
        c.FetchURLString(server.url());
        ASSERT_TRUE(r.WaitEnd()) << status.data();
        EXPECT_EQ(c.HTTPReply(), code) << status.data();
        const QStringList expected =
            refused ? QStringList{"Connected", "QuerySent", "Failed:4", "Bytes", "Disconnected"}
                    : QStringList{"Connected", "QuerySent", "Bytes", "Disconnected"};
        EXPECT_EQ(r.Outline(), expected) << status.data();
        EXPECT_EQ(c.GetBufferAsString(), QStringLiteral("body")) << status.data();
    }
}

TEST_F(Fetch, ContentLengthSpellings) {
    const std::pair<QList<QByteArray>, int> cases[] = {
        {{"Content-Length: 4"}, 4},
        {{"content-length:4"}, 4},
        {{"CONTENT-LENGTH:    4 bytes"}, 4},
        {{"Content-Length : 4"}, -1},
        {{"Content-Length: 9", "Content-Length: 4"}, 4},
        {{"Content-Length: abc"}, 0},
        {{"X-Content-Length: 4"}, -1},
    };
    for (const auto& [headers, length] : cases) {
        ScriptedServer server(Answer(HttpReply("HTTP/1.0 200 OK", headers, "body")));
        DataConnection c;
        AsTheProgramDoes(c);
        Recorder r(c);
        c.FetchURLString(server.url());
        ASSERT_TRUE(r.WaitEnd()) << headers.join('|').data();
        EXPECT_EQ(c.DownloadLength(), length) << headers.join('|').data();
        // A length the body does not match ends as a closed connection.
        EXPECT_EQ(r.events.last(), length == 4 || length == -1 ? "Disconnected" : "Failed:0")
            << headers.join('|').data();
    }
}

TEST_F(Fetch, NotFoundStillDeliversItsBody) {
    const QByteArray body = Body(300);
    ScriptedServer server(
        Answer(HttpReply("HTTP/1.0 404 Not Found", {"Content-Length: 300"}, body)));
    DataConnection c;
    AsTheProgramDoes(c);
    Recorder r(c);
    c.FetchURLString(server.url());
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.events,
              (QStringList{"Connected", "QuerySent", "Failed:4", "Bytes:300", "Disconnected"}));
    QByteArray got;
    EXPECT_EQ(c.GetBuffer(got), 300);
    EXPECT_EQ(got, body);
}

TEST_F(Fetch, RedirectsOnTheSameHostAndPort) {
    ScriptedServer server(Routes({
        {"/start", HttpReply("HTTP/1.0 302 Found", {"Location: /new"}, "moved")},
        {"/new", HttpReply("HTTP/1.0 200 OK", {"Content-Length: 10"}, "moved here")},
        {"/noloc", HttpReply("HTTP/1.0 302 Found", {}, "nowhere")},
    }));
    DataConnection c;
    AsTheProgramDoes(c);
    Recorder r(c);
    c.FetchURLString(server.url(QStringLiteral("/start")));
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.events,
              (QStringList{"Connected", "QuerySent", "QuerySent", "Bytes:10", "Disconnected"}));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(server.requests()[1].startsWith("GET /new HTTP/1.0\r\n"));
    EXPECT_TRUE(server.requests()[1].contains("\r\nHost: 127.0.0.1\r\n"));
    EXPECT_EQ(c.URL(), QStringLiteral("/new"));
    EXPECT_EQ(c.GetBufferAsString(), QStringLiteral("moved here"));

    // The same instance, later: a redirect without a Location is refused.
    r.events.clear();
    r.ended = false;
    c.FetchURLString(server.url(QStringLiteral("/noloc")));
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.Outline(),
              (QStringList{"Connected", "QuerySent", "Failed:4", "Bytes", "Disconnected"}));
    EXPECT_EQ(c.HTTPReply(), 302);
}

TEST_F(Fetch, RedirectToAnotherServerGoesToThatServer) {
    ScriptedServer target(Answer(HttpReply("HTTP/1.0 200 OK", {}, "the other page")));
    const QByteArray there = target.url(QStringLiteral("/b")).toLatin1();
    ScriptedServer origin(Routes({
        {"/a", HttpReply("HTTP/1.0 301 Moved Permanently", {"Location: " + there}, "")},
        {"/tls", HttpReply("HTTP/1.0 302 Found", {"Location: https://127.0.0.1/x"}, "")},
    }));
    DataConnection c;
    AsTheProgramDoes(c);
    Recorder r(c);
    c.FetchURLString(origin.url(QStringLiteral("/a")));
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.Outline(),
              (QStringList{"Connected", "QuerySent", "QuerySent", "Bytes", "Disconnected"}));
    ASSERT_EQ(target.requests().size(), 1);
    EXPECT_TRUE(target.requests()[0].startsWith("GET " + there + " HTTP/1.0\r\n"));
    EXPECT_EQ(c.hostname(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c.Port(), target.port());
    EXPECT_EQ(c.GetBufferAsString(), QStringLiteral("the other page"));

    // A location that is not "http" cannot be followed.
    r.events.clear();
    r.ended = false;
    c.FetchURLString(origin.url(QStringLiteral("/tls")));
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.events, (QStringList{"Connected", "QuerySent", "Failed:4", "Disconnected"}));
}

TEST_F(Fetch, NoAuthorizationLineFollowsARedirectToAnotherHostOrPort) {
    // Both servers answer from one table of routes, filled once both ports are known.
    auto routes = std::make_shared<std::map<QByteArray, QByteArray>>();
    auto script = [routes](ScriptedConnection& c) {
        const QByteArray target = RequestTarget(c.ReadRequest());
        auto it = routes->find(target);
        c.Send(it != routes->end() ? it->second : HttpReply("HTTP/1.0 404 Not Found", {}, ""));
        c.Close();
    };
    ScriptedServer origin(script), other(script);
    const QByteArray here = "http://127.0.0.1:" + QByteArray::number(origin.port());
    const QByteArray there = "http://127.0.0.1:" + QByteArray::number(other.port());
    auto moved = [](const QByteArray& to) {
        return HttpReply("HTTP/1.0 302 Found", {"Location: " + to}, "");
    };
    const QByteArray page = HttpReply("HTTP/1.0 200 OK", {}, "page");
    *routes = {
        {"/same", moved("/same-done")},
        {"/same-done", page},
        {"/abs-same", moved(here + "/abs-done")},
        {"/abs-done", page},
        {"/to-port", moved(there + "/port-done")},
        {"/port-done", page},
        {"/to-name", moved("http://localhost:" + QByteArray::number(origin.port()) + "/name-done")},
        {"/name-done", page},
        {"/away", moved(there + "/back")},
        {"/back", moved(here + "/home")},
        {"/home", page},
    };

    struct Case {
        const char* start;
        std::vector<std::pair<QByteArray, bool>> requests; // target, with the line
    };
    // One instance for all: a fetch after one that dropped the line sends it again.
    const std::vector<Case> cases = {
        {"/to-port", {{"/to-port", true}, {"/port-done", false}}},
        {"/same", {{"/same", true}, {"/same-done", true}}},
        {"/abs-same", {{"/abs-same", true}, {"/abs-done", true}}},
        {"/to-name", {{"/to-name", true}, {"/name-done", false}}},
        {"/away", {{"/away", true}, {"/back", false}, {"/home", false}}},
    };
    DataConnection c;
    AsTheProgramDoes(c);
    c.setUseHttpAuthorization(true);
    c.setHttpUser(QStringLiteral("ann"));
    c.setHttpPass(QStringLiteral("pw"));
    Recorder r(c);
    for (const Case& k : cases) {
        r.events.clear();
        r.ended = false;
        c.FetchURLString(QString::fromLatin1(here + k.start));
        ASSERT_TRUE(r.WaitEnd()) << k.start;
        EXPECT_EQ(r.events.last(), QStringLiteral("Disconnected")) << k.start;
        EXPECT_EQ(c.GetBufferAsString(), QStringLiteral("page")) << k.start;
    }
    std::map<QByteArray, QByteArray> sent; // each target is asked for once
    for (const QByteArray& request : origin.requests() + other.requests())
        sent[RequestTarget(request)] = request;
    for (const Case& k : cases) {
        for (const auto& [target, withLine] : k.requests) {
            ASSERT_TRUE(sent.count(target)) << target.constData();
            EXPECT_EQ(sent[target].contains("\r\nAuthorization: Basic YW5uOnB3\r\n"), withLine)
                << target.constData();
        }
    }
}

TEST_F(Fetch, AtMostTwentyRedirectsPerFetch) {
    // "/r/N" redirects to "/r/N+1" while N is below the chain's length; then the page comes.
    std::atomic<int> length{0};
    ScriptedServer server([&length](ScriptedConnection& c) {
        const QByteArray target = RequestTarget(c.ReadRequest());
        const int n = target.mid(3).toInt();
        c.Send(n < length ? HttpReply("HTTP/1.0 302 Found",
                                      {"Location: /r/" + QByteArray::number(n + 1)}, "")
                          : HttpReply("HTTP/1.0 200 OK", {}, "the page"));
        c.Close();
    });
    DataConnection c;
    AsTheProgramDoes(c);
    Recorder r(c);
    const struct {
        int redirects;
        QStringList outline;
    } cases[] = {
        {20, {"Connected", "QuerySent", "Bytes", "Disconnected"}},
        {21, {"Connected", "QuerySent", "Failed:4", "Disconnected"}},
        // The count starts again with every fetch of the same instance.
        {1, {"Connected", "QuerySent", "Bytes", "Disconnected"}},
    };
    int before = 0;
    for (const auto& k : cases) {
        length = k.redirects;
        r.events.clear();
        r.ended = false;
        c.FetchURLString(server.url(QStringLiteral("/r/0")));
        ASSERT_TRUE(r.WaitEnd()) << k.redirects;
        r.events.removeAll(QStringLiteral("QuerySent"));
        r.events.insert(1, QStringLiteral("QuerySent"));
        EXPECT_EQ(r.Outline(), k.outline) << k.redirects;
        const int asked = static_cast<int>(server.requests().size()) - before;
        before += asked;
        EXPECT_EQ(asked, std::min(k.redirects, DataConnection::kMaxRedirects) + 1) << k.redirects;
        EXPECT_EQ(c.RedirectLimitReached(), k.redirects > DataConnection::kMaxRedirects);
        EXPECT_EQ(c.GetBufferAsString(),
                  k.redirects > DataConnection::kMaxRedirects ? "" : "the page");
    }
}

TEST_F(Fetch, ObjectMovedWhenRedirectsAreNotFollowed) {
    ScriptedServer server(
        Answer(HttpReply("HTTP/1.0 301 Moved", {"Location:   http://elsewhere/y  "}, "see there")));
    DataConnection c;
    AsTheProgramDoes(c);
    c.setAutoRedirect(false);
    Recorder r(c);
    c.FetchURLString(server.url());
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.Outline(), (QStringList{"Connected", "QuerySent", "Moved:http://elsewhere/y",
                                        "Bytes", "Disconnected"}));
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(c.GetBufferAsString(), QStringLiteral("see there"));
}

TEST_F(Fetch, HowTheServersCloseEndsTheDownload) {
    const QByteArray half = Body(500);
    struct Case {
        const char* name;
        ScriptedServer::Script script;
        QString last;
        int received;
        int reply;
    };
    const Case cases[] = {
        {"no length, close", Answer(HttpReply("HTTP/1.0 200 OK", {}, half)), "Disconnected", 500,
         200},
        {"close before any reply",
         [](ScriptedConnection& c) {
             c.ReadRequest();
             c.Close();
         },
         "Disconnected", 0, 0},
        {"close before the whole body",
         Answer(HttpReply("HTTP/1.0 200 OK", {"Content-Length: 1000"}, half)), "Failed:0", 500,
         200},
        {"reset in the body",
         [half](ScriptedConnection& c) {
             c.ReadRequest();
             c.Send(HttpReply("HTTP/1.0 200 OK", {"Content-Length: 1000"}, half));
             c.Pause(100);
             c.Reset();
         },
         "Failed:0", 500, 200},
        {"reset before the header ends",
         [](ScriptedConnection& c) {
             c.ReadRequest();
             c.Send("HTTP/1.0 200 OK\r\nContent-Le");
             c.Pause(100);
             c.Reset();
         },
         "Disconnected", 0, 0},
    };
    for (const Case& k : cases) {
        ScriptedServer server(k.script);
        DataConnection c;
        AsTheProgramDoes(c);
        Recorder r(c);
        c.FetchURLString(server.url());
        ASSERT_TRUE(r.WaitEnd()) << k.name;
        EXPECT_EQ(r.events.last(), k.last) << k.name;
        EXPECT_EQ(r.events.count("Disconnected") + r.events.filter("Failed:").size(), 1) << k.name;
        EXPECT_EQ(c.GetBufferSize(), k.received) << k.name;
        EXPECT_EQ(c.HTTPReply(), k.reply) << k.name;
        EXPECT_FALSE(c.IsConnected()) << k.name;
        EXPECT_LE(c.SocketHandle(), 0) << k.name;
    }
}

TEST_F(Fetch, ByteLimit) {
    const std::tuple<int, int, int> cases[] = {
        // body, MaxDownload, bytes kept
        {1000, 100, 100},
        {5000, 4096, 4096},
        {5000, -1, 5000},
        {5000, 0, 0},
    };
    for (const auto& [size, max, kept] : cases) {
        const QByteArray body = Body(size);
        ScriptedServer server(Answer(
            HttpReply("HTTP/1.0 200 OK", {"Content-Length: " + QByteArray::number(size)}, body)));
        DataConnection c;
        AsTheProgramDoes(c);
        c.setPacketSize(512);
        Recorder r(c);
        c.FetchURLString(server.url());
        c.setMaxDownload(max);
        ASSERT_TRUE(r.WaitEnd()) << max;
        EXPECT_EQ(r.events.last(), QStringLiteral("Disconnected")) << max;
        EXPECT_EQ(c.ReceivedBytes(), kept) << max;
        QByteArray got;
        c.GetBuffer(got);
        EXPECT_EQ(got, body.left(kept)) << max;
    }
}

TEST_F(Fetch, DisconnectAbortsTheDownload) {
    for (const bool fromHandler : {false, true}) {
        ScriptedServer server([](ScriptedConnection& c) {
            c.ReadRequest();
            c.Send(HttpReply("HTTP/1.0 200 OK", {"Content-Length: 100000"}, Body(1000)));
            c.WaitForPeerClose(5000);
        });
        DataConnection c;
        AsTheProgramDoes(c);
        Recorder r(c);
        if (fromHandler)
            QObject::connect(&c, &DataConnection::BytesReceived,
                             [&c](int, int) { c.Disconnect(); });
        c.FetchURLString(server.url());
        ASSERT_TRUE(WaitFor([&] { return r.events.contains("Bytes:1000") || r.ended; }, 10000));
        c.Disconnect();
        ASSERT_TRUE(r.WaitEnd());
        WaitFor([] { return false; }, 100);
        EXPECT_EQ(r.events.last(), QStringLiteral("Failed:1")) << fromHandler;
        EXPECT_EQ(r.events.count("Failed:1"), 1);
        EXPECT_FALSE(r.events.contains("Disconnected"));
        EXPECT_FALSE(c.IsConnected());
        EXPECT_EQ(c.GetBufferSize(), 1000) << "what arrived stays";
    }
}

TEST_F(Fetch, ASecondFetchAbandonsTheFirst) {
    ScriptedServer slow([](ScriptedConnection& c) {
        c.ReadRequest();
        c.Send(HttpReply("HTTP/1.0 200 OK", {"Content-Length: 100000"}, Body(100)));
        c.WaitForPeerClose(5000);
    });
    ScriptedServer quick(Answer(HttpReply("HTTP/1.0 200 OK", {}, "second")));
    DataConnection c;
    AsTheProgramDoes(c);
    Recorder r(c);
    c.FetchURLString(slow.url());
    ASSERT_TRUE(WaitFor([&] { return r.events.contains("Bytes:100"); }, 10000));
    r.events.clear();
    c.FetchURLString(quick.url());
    ASSERT_TRUE(r.WaitEnd());
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(r.Outline(), (QStringList{"Connected", "QuerySent", "Bytes", "Disconnected"}));
    EXPECT_EQ(c.GetBufferAsString(), QStringLiteral("second"));
}

TEST_F(Fetch, EndingTheInstanceInsideItsOwnEventIsSafe) {
    ScriptedServer server(Answer(HttpReply("HTTP/1.0 200 OK", {}, Body(50000))));
    auto c = std::make_unique<DataConnection>();
    AsTheProgramDoes(*c);
    c->setPacketSize(1000);
    int seen = 0;
    QObject::connect(c.get(), &DataConnection::BytesReceived, [&](int, int) {
        ++seen;
        c.reset();
    });
    c->FetchURLString(server.url());
    EXPECT_TRUE(WaitFor([&] { return !c; }, 10000));
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(mdlDataConnection::LiveCount(), 0);
}

TEST_F(Fetch, AHeaderThatNeverEndsFailsOnceItPassesTheBound) {
    ScriptedServer server([](ScriptedConnection& c) {
        c.ReadRequest();
        c.Send("HTTP/1.0 200 OK\r\nX-Endless: ");
        const QByteArray more(64 * 1024, 'a');
        for (int i = 0; i < 64 && c.Send(more); ++i) {
        }
    });
    DataConnection c;
    AsTheProgramDoes(c);
    Recorder r(c);
    c.FetchURLString(server.url());
    ASSERT_TRUE(WaitFor([&] { return r.events.contains("Failed:4"); }, 20000));
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(r.events, (QStringList{"Connected", "QuerySent", "Failed:4"}));
    EXPECT_FALSE(c.IsConnected());
    EXPECT_LE(c.SocketHandle(), 0);
    EXPECT_EQ(c.GetBufferSize(), 0);
}

TEST_F(Fetch, MemoryBufferGrowsByTheChunkAndATenth) {
    const QByteArray body = Body(300000);
    ScriptedServer server(Answer(HttpReply("HTTP/1.0 200 OK", {}, body)));
    DataConnection c;
    AsTheProgramDoes(c);
    c.setPacketSize(1000);
    QList<int> counts;
    QObject::connect(&c, &DataConnection::BytesReceived, [&](int n, int) { counts << n; });
    Recorder r(c);
    c.FetchURLString(server.url());
    ASSERT_TRUE(r.WaitEnd());
    qsizetype capacity = 1, used = 0;
    for (int n : counts) {
        const int chunk = n - static_cast<int>(used);
        if (capacity < used + chunk)
            capacity = capacity + chunk + capacity / 10;
        used = n;
    }
    EXPECT_EQ(c.BufferCapacity(), capacity);
    QByteArray got;
    EXPECT_EQ(c.GetBuffer(got), 300000);
    EXPECT_EQ(got, body);
    EXPECT_EQ(c.BufferCapacity(), 300000);
}

TEST_F(Fetch, AReplyWithoutRoomInThePageBudgetFailsAndLetsGoOfItsBytes) {
    // With 1 MB for all pages, a large reply may take 7/8 of it; header bytes count too.
    constexpr qint64 kBudget = 1024 * 1024;
    struct Case {
        const char* name;
        QByteArray reply;
        QString last;
        int kept;
    };
    const QByteArray body = Body(600 * 1024);
    const QByteArray length = "Content-Length: " + QByteArray::number(body.size());
    const Case cases[] = {
        {"with its length", HttpReply("HTTP/1.0 200 OK", {length}, body), "Disconnected",
         int(body.size())},
        {"without a length", HttpReply("HTTP/1.0 200 OK", {}, body), "Disconnected",
         int(body.size())},
        {"body past the room", HttpReply("HTTP/1.0 200 OK", {}, body + body), "Failed:12", 0},
        {"header past the room", HttpReply("HTTP/1.0 200 OK", {"X-Long: " + Body(950 * 1024)}, "x"),
         "Failed:12", 0},
    };
    for (const Case& k : cases) {
        platform::PageBudget::SetLimit(kBudget);
        platform::PageBudget::ResetPeak();
        {
            ScriptedServer server(Answer(k.reply));
            DataConnection c;
            AsTheProgramDoes(c);
            Recorder r(c);
            c.FetchURLString(server.url());
            EXPECT_TRUE(r.WaitEnd()) << k.name;
            EXPECT_EQ(r.events.last(), k.last) << k.name;
            EXPECT_EQ(c.MemoryBudgetReached(), k.last == "Failed:12") << k.name;
            EXPECT_EQ(c.GetBufferSize(), k.kept) << k.name;
            EXPECT_FALSE(c.IsConnected()) << k.name;
        }
        EXPECT_LE(platform::PageBudget::Peak(), kBudget) << k.name;
        EXPECT_EQ(platform::PageBudget::Held(), 0) << k.name;
        platform::PageBudget::SetLimit(0);
    }
}

TEST_F(Fetch, StreamOutputRaisesEachChunkBeforeItsCount) {
    const QByteArray body = Body(20000);
    ScriptedServer server(Answer(HttpReply("HTTP/1.0 200 OK", {}, body)));
    DataConnection c;
    c.setDownloadType(DataConnection::OutputStream);
    c.setPacketSize(3000);
    Recorder r(c);
    c.FetchURLString(server.url());
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.streamed, body);
    EXPECT_EQ(c.GetBufferSize(), 0);
    int total = 0;
    for (int i = 2; i + 1 < r.events.size(); i += 2) {
        ASSERT_TRUE(r.events[i].startsWith("Stream:")) << r.events[i].toStdString();
        total += r.events[i].mid(7).toInt();
        EXPECT_EQ(r.events[i + 1], QStringLiteral("Bytes:%1").arg(total));
    }
    EXPECT_EQ(total, body.size());
}

TEST_F(Fetch, FileOutput) {
    const QByteArray body = Body(70000);
    ScriptedServer server(Answer(HttpReply("HTTP/1.0 200 OK", {}, body)));
    TempFolder folder;
    const QString path = folder.file("page.html");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'z')); // a longer file is replaced, not overwritten in part
    }
    DataConnection c;
    c.setUseTempFile(false);
    c.setFilename(path);
    Recorder r(c);
    c.FetchURLString(server.url());
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.events.last(), QStringLiteral("Disconnected"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), body);
}

TEST_F(Fetch, TemporaryFileOutput) {
    ScriptedServer server(Answer(HttpReply("HTTP/1.0 200 OK", {}, "temporary")));
    DataConnection c; // UseTempFile is on by default
    Recorder r(c);
    c.FetchURLString(server.url());
    ASSERT_TRUE(r.WaitEnd());
    const QFileInfo info(c.Filename());
    EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression("^[0-9A-Za-z]{8}\\.tmp$").match(info.fileName()).hasMatch())
        << c.Filename().toStdString();
    EXPECT_EQ(info.permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    QFile f(c.Filename());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("temporary"));
    f.remove();
}

TEST_F(Fetch, FileThatCannotBeCreatedFailsWithoutConnecting) {
    ScriptedServer server(Answer(HttpReply("HTTP/1.0 200 OK", {}, "x")));
    TempFolder folder;
    for (const QString& name : {folder.file("missing/page.html"), QString()}) {
        DataConnection c;
        c.setUseTempFile(false);
        c.setFilename(name);
        Recorder r(c);
        c.FetchURLString(server.url());
        EXPECT_EQ(r.events, QStringList{"Failed:6"});
    }
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(Fetch, ResumeAppendsTheRestOrRewritesTheFile) {
    TempFolder folder;
    const QString path = folder.file("part.bin");
    auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    auto read = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    write("HELLO");
    ScriptedServer partial(
        Answer(HttpReply("HTTP/1.0 206 Partial Content", {"Content-Length: 5"}, "WORLD")));
    DataConnection c;
    c.setUseTempFile(false);
    c.setFilename(path);
    c.setResumeFrom(5);
    c.setUseResume(true);
    Recorder r(c);
    c.FetchURLString(partial.url());
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.events.last(), QStringLiteral("Disconnected"));
    ASSERT_EQ(partial.requests().size(), 1);
    EXPECT_TRUE(partial.requests()[0].contains("\r\nRange: bytes=5-\r\n"));
    EXPECT_EQ(read(), QByteArray("HELLOWORLD"));
    EXPECT_EQ(c.ReceivedBytes(), 10);
    EXPECT_EQ(c.RealReceivedBytes(), 5);
    EXPECT_EQ(c.DownloadLength(), 10);

    // A server that sends the whole body again: the file holds exactly that body.
    write("0123456789");
    ScriptedServer whole(Answer(HttpReply("HTTP/1.0 200 OK", {"Content-Length: 3"}, "abc")));
    r.events.clear();
    r.ended = false;
    c.setResumeFrom(10);
    c.setUseResume(true);
    c.FetchURLString(whole.url());
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.events.last(), QStringLiteral("Disconnected"));
    EXPECT_FALSE(c.UseResume());
    EXPECT_EQ(read(), QByteArray("abc"));
    EXPECT_EQ(c.DownloadLength(), 3);
}

TEST_F(Fetch, ResumedLengthPastTheIntRangeIsClamped) {
    // A 206 resume of a file of over 2 GB: the length plus the offset passes int's range.
    const std::pair<QByteArray, int> cases[] = {
        {"2147483647", std::numeric_limits<int>::max()},
        {"2147483646", std::numeric_limits<int>::max()},
        {"2147483645", std::numeric_limits<int>::max() - 1},
    };
    for (const auto& [length, expected] : cases) {
        ScriptedServer server(Answer("HTTP/1.0 206 x\r\nContent-Length: " + length + "\r\n\r\nab"));
        DataConnection c;
        AsTheProgramDoes(c);
        c.setResumeFrom(1);
        c.setUseResume(true);
        Recorder r(c);
        c.FetchURLString(server.url());
        ASSERT_TRUE(r.WaitEnd()) << length.data();
        EXPECT_EQ(c.DownloadLength(), expected) << length.data();
        // Two bytes of a far longer body: the close came early.
        EXPECT_EQ(r.events.last(), QStringLiteral("Failed:0")) << length.data();
    }
}

TEST_F(Fetch, UnreachableHostOrProxy) {
    const quint16 closed = testing_support::FreeLoopbackPort();
    DataConnection c;
    Recorder r(c);
    c.setDownloadType(DataConnection::OutputMemory);
    c.FetchURLString(QStringLiteral("http://127.0.0.1:%1/").arg(closed));
    EXPECT_EQ(r.events, QStringList{"Failed:5"});
    EXPECT_FALSE(c.IsConnected());
    c.setProxyType(DataConnection::ProxyHttp);
    c.setProxyHostname(QStringLiteral("127.0.0.1"));
    c.setProxyPort(closed);
    c.FetchURLString(QStringLiteral("http://127.0.0.1:%1/").arg(closed));
    EXPECT_EQ(r.events, (QStringList{"Failed:5", "Failed:7"}));
}

TEST_F(Fetch, ConnectsGiveUpAtTheDeadline) {
    testing_support::HangingListener hanging;
    ASSERT_TRUE(hanging.ok());
    ScriptedServer origin(
        Answer(HttpReply("HTTP/1.0 302 Found", {"Location: " + hanging.url("/b").toLatin1()}, "")));
    struct Case {
        const char* what;
        QString address;
        int proxyPort; // 0: direct
        QString ends;
    };
    const std::vector<Case> cases = {
        {"direct", hanging.url("/a"), 0, "Failed:5"},
        {"through a proxy", "http://127.0.0.1:1/a", hanging.port(), "Failed:7"},
        {"a redirect's connect", origin.url("/a"), 0, "Failed:5"},
    };
    for (const Case& k : cases) {
        DataConnection c;
        AsTheProgramDoes(c);
        Recorder r(c);
        if (k.proxyPort != 0) {
            c.setProxyType(DataConnection::ProxyHttp);
            c.setProxyHostname(QStringLiteral("127.0.0.1"));
            c.setProxyPort(k.proxyPort);
        }
        QElapsedTimer t;
        t.start();
        c.setConnectDeadline(QDeadlineTimer(1000));
        c.FetchURLString(k.address);
        // The system itself gives a connect up after about two minutes.
        ASSERT_TRUE(r.WaitEnd(30000)) << k.what;
        EXPECT_EQ(r.events.last(), k.ends) << k.what;
        EXPECT_GE(t.elapsed(), 900) << k.what;
        EXPECT_LT(t.elapsed(), 15000) << k.what;
        EXPECT_FALSE(c.IsConnected()) << k.what;
    }

    // A name is looked up within the deadline too.
    ScriptedServer page(Answer(HttpReply("HTTP/1.0 200 OK", {}, "by name")));
    DataConnection c;
    AsTheProgramDoes(c);
    Recorder r(c);
    c.setConnectDeadline(QDeadlineTimer(10000));
    c.FetchURLString(QStringLiteral("http://localhost:%1/").arg(page.port()));
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.events.last(), QStringLiteral("Disconnected"));
    EXPECT_EQ(c.GetBufferAsString(), QStringLiteral("by name"));
}
