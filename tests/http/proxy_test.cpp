// Proxies: byte-exact handshakes against scripted responders, and real proxy servers.
#include "http/dataconnection.h"
#include "http/mdldataconnection.h"
#include "recorder.h"
#include "scriptedserver.h"
#include "tests/support/peer.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include <unistd.h>

using namespace http_test;
using testing_support::FreeLoopbackPort;
using testing_support::PeerProcess;
using testing_support::TempFolder;
using testing_support::WaitFor;

namespace {

// Taking int values lets bytes above 127, such as 144 or 255, stand in the braces without a
// narrowing error; the cast then keeps the low eight bits.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

// The content is the same on every run. The i / 97 term shifts the pattern, which would otherwise
// repeat every 256 bytes and hide a lost or doubled block of that size. Byte 97, for example, is
// (3007 + 1) & 255 = 192.
QByteArray Page(int n) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<char>((i * 31 + i / 97) & 0xFF);
    return b;
}

// What a scripted proxy read, shared with its server thread.
struct Seen {
    void Add(const QByteArray& b) {
        std::lock_guard<std::mutex> l(m);
        list << b;
    }
    // Returns a copy made under the lock, so a test can go through it while the server thread
    // still adds entries.
    QList<QByteArray> Get() {
        std::lock_guard<std::mutex> l(m);
        return list;
    }
    std::mutex m;
    QList<QByteArray> list;
};

// The length of expect also sets how many bytes the script reads for this step, so it must be the
// complete request.
struct Exchange {
    QByteArray expect; // the request the client must send
    QByteArray reply;  // the proxy's answer
};

// A SOCKS proxy by script: checks each request's bytes and answers; after the last exchange
// it plays the target server itself (when given a reply), or records whatever else arrives.
ScriptedServer::Script SocksResponder(QList<Exchange> exchanges, QByteArray httpReply,
                                      std::shared_ptr<Seen> seen, bool inPieces = false) {
    // Everything is captured by value because the script runs later on the server thread, when the
    // arguments of this call are gone. The shared pointer keeps the record alive for both sides.
    return [=](ScriptedConnection& c) {
        for (const Exchange& e : exchanges) {
            const QByteArray got = c.ReadExactly(static_cast<int>(e.expect.size()), 3000);
            // Recorded before the comparison, so a wrong request still shows up in the test's own
            // checks.
            seen->Add(got);
            if (got != e.expect) {
                c.Close();
                return;
            }
            // Sending single bytes with a pause between them makes the client gather a reply over
            // several reads instead of finding it complete in the first one.
            if (inPieces) {
                for (char b : e.reply) {
                    c.Send(QByteArray(1, b));
                    c.Pause(30);
                }
            } else {
                c.Send(e.reply);
            }
        }
        // Either branch adds exactly one more entry to seen, so a full run leaves the number of
        // exchanges plus one.
        if (!httpReply.isEmpty()) {
            seen->Add(c.ReadRequest());
            c.Send(httpReply);
            c.Close();
        } else {
            // An empty entry here is the proof that the client sent nothing after the last reply.
            seen->Add(c.ReadExactly(1, 300)); // nothing more may come
            // The script leaves the closing to the client, so a test can tell that the client
            // itself ended the connection.
            c.WaitForPeerClose(3000);
        }
    };
}

// The second byte, 90, is the SOCKS4 code for a granted request; the client gets eight bytes in
// all.
const QByteArray kGranted4 = Bytes({0, 90, 0, 0, 0, 0, 0, 0});
const QByteArray kSocks5Ok = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 80});

class Proxy : public ::testing::Test {
protected:
    // The library is started per thread, and the test body runs on the same thread as SetUp.
    // Repeated starts cost nothing.
    void SetUp() override { ASSERT_TRUE(mdlDataConnection::StartWinsock()); }

    // Sets only what all proxy tests share. Login, authentication method and remote resolution
    // keep their defaults unless the test sets them afterwards. Output goes to memory so that the
    // buffer can be compared.
    static void Through(DataConnection& c, int type, quint16 port) {
        c.setDownloadType(DataConnection::OutputMemory);
        c.setProxyType(type);
        c.setProxyHostname(QStringLiteral("127.0.0.1"));
        c.setProxyPort(port);
    }
};

} // namespace

// Each case runs a full download through a scripted proxy that also plays the target, so the
// addresses in the table are never contacted. The bytes are checked twice: by the script, which
// hangs up on a mismatch, and by the test, which shows the difference.
TEST_F(Proxy, HandshakeBytes) {
    const QByteArray page = HttpReply("HTTP/1.0 200 OK", {}, "through");
    struct Case {
        const char* name;
        QString address;
        // 2 selects SOCKS4 and 3 selects SOCKS5.
        int type;
        bool remoteDns;
        QString user, pass;
        // 0 offers only "no authentication"; 2 offers user name and password first, then none,
        // hence the greeting 5, 2, 2, 0.
        int method;
        QList<Exchange> exchanges;
    };
    const Case cases[] = {
        {"SOCKS4 with a user id",
         "http://10.0.0.1/",
         2,
         false,
         "abc",
         "",
         0,
         {{Bytes({4, 1, 0, 80, 10, 0, 0, 1, 'a', 'b', 'c', 0}), kGranted4}}},
        {"SOCKS4A",
         "http://www.abc.com:8080/",
         2,
         true,
         "",
         "",
         0,
         {{Bytes({4, 1, 31, 144, 0, 0, 0, 1, 0}) + "www.abc.com" + Bytes({0}), kGranted4}}},
        {"SOCKS5 without authentication",
         "http://192.168.1.2/",
         3,
         false,
         "",
         "",
         0,
         {{Bytes({5, 1, 0}), Bytes({5, 0})},
          {Bytes({5, 1, 0, 1, 192, 168, 1, 2, 0, 80}), kSocks5Ok}}},
        {"SOCKS5 with remote resolution",
         "http://abcde.com:443/",
         3,
         true,
         "",
         "",
         0,
         {{Bytes({5, 1, 0}), Bytes({5, 0})},
          {Bytes({5, 1, 0, 3, 9}) + "abcde.com" + Bytes({1, 187}),
           Bytes({5, 0, 0, 3, 4, 'h', 'o', 's', 't', 0, 80})}}},
        {"SOCKS5 with user name and password",
         "http://10.1.2.3:8000/",
         3,
         false,
         "user",
         "pw",
         2,
         {{Bytes({5, 2, 2, 0}), Bytes({5, 2})},
          {Bytes({1, 4, 'u', 's', 'e', 'r', 2, 'p', 'w'}), Bytes({1, 0})},
          {Bytes({5, 1, 0, 1, 10, 1, 2, 3, 31, 64}),
           Bytes({5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80})}}},
    };
    for (const Case& k : cases) {
        // A new record per case keeps the entry count and the indexes below valid.
        auto seen = std::make_shared<Seen>();
        ScriptedServer proxy(SocksResponder(k.exchanges, page, seen));
        DataConnection c;
        Through(c, k.type, proxy.port());
        c.setProxyUseRemoteDNS(k.remoteDns);
        c.setProxyUsername(k.user);
        c.setProxyPassword(k.pass);
        c.setProxyAuthentication(k.method);
        Recorder r(c);
        c.FetchURLString(k.address);
        ASSERT_TRUE(r.WaitEnd()) << k.name;
        // Connected comes once for the whole setup; the steps of the handshake raise no events of
        // their own.
        EXPECT_EQ(r.Outline(), (QStringList{"Connected", "QuerySent", "Bytes", "Disconnected"}))
            << k.name;
        EXPECT_EQ(c.GetBufferAsString(), QStringLiteral("through")) << k.name;
        const QList<QByteArray> got = seen->Get();
        // The extra entry is the HTTP request. This must be an ASSERT, because the loop below
        // indexes the list.
        ASSERT_EQ(got.size(), k.exchanges.size() + 1) << k.name;
        for (int i = 0; i < k.exchanges.size(); ++i)
            EXPECT_EQ(got[i].toHex(' '), k.exchanges[i].expect.toHex(' ')) << k.name << " #" << i;
        // The request line carries the full address with its port, even though a SOCKS proxy
        // merely passes the bytes on.
        EXPECT_TRUE(got.last().startsWith("GET " + k.address.toLatin1() + " HTTP/1.0\r\n"))
            << k.name;
    }
}

// The last argument of SocksResponder splits the two-byte method choice and the ten-byte connect
// reply into single bytes. A client that acted on a partial reply would send its next request too
// early or fail.
TEST_F(Proxy, RepliesThatComeInPiecesAreGathered) {
    auto seen = std::make_shared<Seen>();
    ScriptedServer proxy(SocksResponder(
        {{Bytes({5, 1, 0}), Bytes({5, 0})}, {Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 80}), kSocks5Ok}},
        HttpReply("HTTP/1.0 200 OK", {"Content-Length: 4"}, "tidy"), seen, true));
    DataConnection c;
    Through(c, DataConnection::ProxySocks5, proxy.port());
    Recorder r(c);
    c.FetchURLString(QStringLiteral("http://127.0.0.1/"));
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.events.last(), QStringLiteral("Disconnected"));
    EXPECT_EQ(c.HTTPReply(), 200);
    EXPECT_EQ(c.GetBufferAsString(), QStringLiteral("tidy"));
}

TEST_F(Proxy, AProxyThatPicksNoAuthenticationIsTakenAtItsWord) {
    const QByteArray page = HttpReply("HTTP/1.0 200 OK", {}, "x");
    auto seen = std::make_shared<Seen>();
    // The lambda holds page and seen by reference, so both are declared before the server and
    // outlive it. It builds a new responder for each connection.
    ScriptedServer proxy([&](ScriptedConnection& conn) {
        // Both downloads: answer any method offer with "no authentication".
        SocksResponder({{Bytes({5, 2, 2, 0}), Bytes({5, 0})},
                        {Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 80}), kSocks5Ok}},
                       page, seen)(conn);
    });
    DataConnection c;
    Through(c, DataConnection::ProxySocks5, proxy.port());
    // With this method the client offers 2 and 0, so the proxy's choice of 0 is a valid one and no
    // login message may follow.
    c.setProxyAuthentication(DataConnection::Socks5UserPassword);
    c.setProxyUsername(QStringLiteral("user"));
    c.setProxyPassword(QStringLiteral("pw"));
    Recorder r(c);
    c.FetchURLString(QStringLiteral("http://127.0.0.1/"));
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.events.last(), QStringLiteral("Disconnected"));
    // The proxy's choice is written back to the property, so it outlasts this download and the
    // user's setting of 2 is gone.
    EXPECT_EQ(c.ProxyAuthentication(), 0);
    // Greeting, connect request and HTTP request; a login message would make a fourth entry.
    ASSERT_EQ(seen->Get().size(), 3);
    EXPECT_EQ(seen->Get()[1].toHex(' '), Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 80}).toHex(' '));

    // The next download offers only "no authentication".
    auto second = std::make_shared<Seen>();
    ScriptedServer proxy2(SocksResponder(
        {{Bytes({5, 1, 0}), Bytes({5, 0})}, {Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 80}), kSocks5Ok}},
        page, second));
    c.setProxyPort(proxy2.port());
    // The recorder does not clear this flag itself, and WaitEnd would return at once with the
    // first download's result.
    r.ended = false;
    c.FetchURLString(QStringLiteral("http://127.0.0.1/"));
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.events.last(), QStringLiteral("Disconnected"));
    // value(0) yields an empty array when nothing was recorded, so the check fails instead of
    // reading outside the list.
    EXPECT_EQ(second->Get().value(0).toHex(' '), Bytes({5, 1, 0}).toHex(' '));
}

// Code 8 stands for a refused connect request in both protocols, 9 for an unusable authentication
// method and 10 for a refused login. Choosing method 1 when only 0 was offered counts as 9, just
// like the explicit refusal 255.
TEST_F(Proxy, RefusalsEndWithTheirCodeAndNoRequest) {
    struct Case {
        const char* name;
        int type;
        int method;
        QList<Exchange> exchanges;
        int code;
    };
    const Case cases[] = {
        {"SOCKS4 rejected",
         2,
         0,
         {{Bytes({4, 1, 0, 80, 127, 0, 0, 1, 'u', 0}), Bytes({0, 91, 0, 0, 0, 0, 0, 0})}},
         8},
        {"SOCKS5 no acceptable method", 3, 0, {{Bytes({5, 1, 0}), Bytes({5, 255})}}, 9},
        {"SOCKS5 method that was not offered", 3, 0, {{Bytes({5, 1, 0}), Bytes({5, 1})}}, 9},
        {"SOCKS5 login refused",
         3,
         2,
         {{Bytes({5, 2, 2, 0}), Bytes({5, 2})}, {Bytes({1, 1, 'u', 1, 'p'}), Bytes({1, 1})}},
         10},
        {"SOCKS5 connect refused",
         3,
         0,
         {{Bytes({5, 1, 0}), Bytes({5, 0})},
          {Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 80}), Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}},
         8},
    };
    for (const Case& k : cases) {
        auto seen = std::make_shared<Seen>();
        // The empty reply makes the script record what follows the refusal instead of playing the
        // target.
        ScriptedServer proxy(SocksResponder(k.exchanges, QByteArray(), seen));
        DataConnection c;
        Through(c, k.type, proxy.port());
        c.setProxyAuthentication(k.method);
        c.setProxyUsername(QStringLiteral("u"));
        c.setProxyPassword(QStringLiteral("p"));
        Recorder r(c);
        c.FetchURLString(QStringLiteral("http://127.0.0.1/"));
        ASSERT_TRUE(r.WaitEnd()) << k.name;
        // The whole list is compared: Connected reports the connection to the proxy itself, and
        // neither QuerySent nor Disconnected may appear.
        EXPECT_EQ(r.events, (QStringList{"Connected", QStringLiteral("Failed:%1").arg(k.code)}))
            << k.name;
        EXPECT_FALSE(c.IsConnected()) << k.name;
        EXPECT_LE(c.SocketHandle(), 0) << k.name;
        // The client has already finished, but the script adds its last entry only after its short
        // read has run out, so the test has to wait for it.
        ASSERT_TRUE(WaitFor([&] { return seen->Get().size() == k.exchanges.size() + 1; }, 5000))
            << k.name;
        EXPECT_TRUE(seen->Get().last().isEmpty()) << k.name << ": nothing follows a refusal";
    }
}

TEST_F(Proxy, UnresolvedTargetIsSentAsAllOnes) {
    auto seen = std::make_shared<Seen>();
    ScriptedServer proxy(SocksResponder(
        {{Bytes({4, 1, 0, 80, 255, 255, 255, 255, 0}), Bytes({0, 91, 0, 0, 0, 0, 0, 0})}},
        QByteArray(), seen));
    DataConnection c;
    Through(c, DataConnection::ProxySocks4, proxy.port());
    // Host and path are set directly and FetchURL is used, since FetchURLString would take them
    // from an address.
    c.sethostname(QString());
    c.setURL(QStringLiteral("/"));
    Recorder r(c);
    c.FetchURL();
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.events.last(), QStringLiteral("Failed:8"));
}

TEST_F(Proxy, AProxyThatClosesDuringTheHandshakeEndsTheDownloadEmpty) {
    ScriptedServer proxy([](ScriptedConnection& c) {
        // Reading the three greeting bytes first places the close inside the handshake, after the
        // client has connected and begun to talk.
        c.ReadExactly(3, 3000);
        c.Close();
    });
    DataConnection c;
    Through(c, DataConnection::ProxySocks5, proxy.port());
    Recorder r(c);
    c.FetchURLString(QStringLiteral("http://127.0.0.1/"));
    ASSERT_TRUE(r.WaitEnd());
    // The lost connection is reported as a plain end without a failure code. The missing QuerySent
    // and the empty buffer are the signs that no request went out.
    EXPECT_EQ(r.events, (QStringList{"Connected", "Disconnected"}));
    EXPECT_EQ(c.GetBufferSize(), 0);
}

TEST_F(Proxy, HttpProxyGetsTheWholeAddressAndTheKeepAliveLine) {
    ScriptedServer proxy(Answer(HttpReply("HTTP/1.0 200 OK", {}, "via proxy")));
    DataConnection c;
    Through(c, DataConnection::ProxyHttp, proxy.port());
    // An HTTP proxy download makes no use of the proxy user name; the last check looks for it in
    // the request.
    c.setProxyUsername(QStringLiteral("ignored"));
    Recorder r(c);
    // The name need not resolve, because the client connects to the proxy only and passes the name
    // on in the request.
    const QString address = QStringLiteral("http://www.example.org/a/b");
    c.FetchURLString(address);
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(c.GetBufferAsString(), QStringLiteral("via proxy"));
    ASSERT_EQ(proxy.requests().size(), 1);
    const QByteArray request = proxy.requests()[0];
    EXPECT_TRUE(request.startsWith("GET " + address.toLatin1() + " HTTP/1.0\r\n"));
    EXPECT_TRUE(request.contains("\r\nHost: www.example.org\r\n"));
    EXPECT_TRUE(request.contains("\r\nProxy-Connection: Keep-Alive\r\n"));
    EXPECT_FALSE(request.contains("ignored"));
}

// Real proxy servers, each started on a free loopback port and stopped by its PID.
class RealProxy : public Proxy {
protected:
    // The page is served by a scripted server in this process, and the real proxy sits between it
    // and the client. The length in the header must match the size given to Page.
    void SetUp() override {
        Proxy::SetUp();
        page_ = Page(200000);
        server_ = std::make_unique<ScriptedServer>(
            Answer(HttpReply("HTTP/1.0 200 OK", {"Content-Length: 200000"}, page_)));
    }

    // With a folder list given, findExecutable looks there and not in PATH, which often lacks the
    // sbin folders for ordinary users. An empty result means the program was not found.
    static QString Program(const QString& name) {
        return QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
    }

    QString WriteFile(const QString& name, const QString& text) {
        const QString path = folder_.file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        // The file is closed when f goes out of scope, so the text is on disk before a proxy is
        // started with this path.
        return path;
    }

    // A SOCKS4 and SOCKS5 proxy without authentication.
    void StartDante(quint16 port) {
        // Only root can switch to another user, so the lines that name one are left out otherwise.
        const bool root = ::geteuid() == 0;
        const QString config = WriteFile(
            "danted.conf",
            QStringLiteral(
                "logoutput: stderr\n"
                "internal: 127.0.0.1 port = %1\n"
                "external: 127.0.0.1\n"
                "socksmethod: none\n"
                "clientmethod: none\n"
                "%2"
                "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect\n}\n")
                .arg(port)
                .arg(root ? "user.privileged: root\nuser.unprivileged: nobody\n" : ""));
        const QString program = Program("danted");
        // ASSERT ends only this helper. The test continues without a proxy and fails again in its
        // fetch.
        ASSERT_FALSE(program.isEmpty()) << "dante-server is not installed";
        ASSERT_TRUE(peer_.Start(program, {"-f", config, "-N", "1"}, port))
            << peer_.error().toStdString();
    }

    // This proxy takes its settings from the command line and needs no file. The login given here
    // is the one the tests have to send.
    void StartMicrosocks(quint16 port) {
        const QString program = Program("microsocks");
        ASSERT_FALSE(program.isEmpty()) << "microsocks is not installed";
        ASSERT_TRUE(peer_.Start(
            program,
            {"-i", "127.0.0.1", "-p", QString::number(port), "-u", "watcher", "-P", "s3cret"},
            port))
            << peer_.error().toStdString();
    }

    void StartTinyproxy(quint16 port) {
        const bool root = ::geteuid() == 0;
        const QString config = WriteFile(
            "tinyproxy.conf", QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\n"
                                             "MaxClients 20\nAllow 127.0.0.1\nLogLevel Error\n%2")
                                  .arg(port)
                                  .arg(root ? "User nobody\nGroup nogroup\n" : ""));
        const QString program = Program("tinyproxy");
        ASSERT_FALSE(program.isEmpty()) << "tinyproxy is not installed";
        // The -d option keeps the program in the foreground, so the started process stays the
        // proxy itself and can be stopped by its PID.
        ASSERT_TRUE(peer_.Start(program, {"-d", "-c", config}, port))
            << peer_.error().toStdString();
    }

    // Fetches the page through the proxy; the events of the download.
    QStringList FetchThrough(DataConnection& c, const QString& host = QStringLiteral("127.0.0.1")) {
        Recorder r(c);
        // The page is twenty times this size, so it cannot arrive as one packet.
        c.setPacketSize(10000);
        c.FetchURLString(QStringLiteral("http://%1:%2/page").arg(host).arg(server_->port()));
        // EXPECT rather than ASSERT, because the function returns a value; after a timeout the
        // caller still gets the events so far.
        EXPECT_TRUE(r.WaitEnd(20000));
        return r.Outline();
    }

    void ExpectPage(DataConnection& c) {
        QByteArray got;
        EXPECT_EQ(c.GetBuffer(got), page_.size());
        // Comparing to a bool keeps a mismatch from printing both 200000-byte arrays.
        EXPECT_TRUE(got == page_) << "the page differs";
    }

    // Members are destroyed from the last to the first: the proxy process goes before the server
    // it connects to and before the folder with its configuration.
    TempFolder folder_;
    QByteArray page_;
    std::unique_ptr<ScriptedServer> server_;
    PeerProcess peer_;
};

// Bytes stands here once however many packets came, since Outline joins neighbouring byte events.
const QStringList kComplete{"Connected", "QuerySent", "Bytes", "Disconnected"};

TEST_F(RealProxy, DanteSocks4) {
    const quint16 port = FreeLoopbackPort();
    StartDante(port);
    DataConnection c;
    Through(c, DataConnection::ProxySocks4, port);
    EXPECT_EQ(FetchThrough(c), kComplete);
    ExpectPage(c);
}

TEST_F(RealProxy, DanteSocks5WithLocalAndRemoteResolution) {
    const quint16 port = FreeLoopbackPort();
    StartDante(port);
    // Each round uses a new connection, so nothing carries over from the first. The remote round
    // passes "localhost" for the proxy to resolve.
    for (const bool remote : {false, true}) {
        DataConnection c;
        Through(c, DataConnection::ProxySocks5, port);
        c.setProxyUseRemoteDNS(remote);
        EXPECT_EQ(FetchThrough(c, remote ? "localhost" : "127.0.0.1"), kComplete) << remote;
        ExpectPage(c);
    }
}

TEST_F(RealProxy, MicrosocksWithUserNameAndPassword) {
    const quint16 port = FreeLoopbackPort();
    StartMicrosocks(port);
    DataConnection c;
    Through(c, DataConnection::ProxySocks5, port);
    c.setProxyAuthentication(DataConnection::Socks5UserPassword);
    c.setProxyUsername(QStringLiteral("watcher"));
    c.setProxyPassword(QStringLiteral("s3cret"));
    EXPECT_EQ(FetchThrough(c), kComplete);
    ExpectPage(c);
    // The server took the login method, so the setting stays at 2, unlike with a proxy that picks
    // no authentication.
    EXPECT_EQ(c.ProxyAuthentication(), 2);
}

TEST_F(RealProxy, MicrosocksRefusesAWrongPasswordAndTheMissingLogin) {
    const quint16 port = FreeLoopbackPort();
    StartMicrosocks(port);
    DataConnection wrong;
    Through(wrong, DataConnection::ProxySocks5, port);
    wrong.setProxyAuthentication(DataConnection::Socks5UserPassword);
    wrong.setProxyUsername(QStringLiteral("watcher"));
    wrong.setProxyPassword(QStringLiteral("guess"));
    // The method was accepted and the login was not, hence 10. The second client offers no login
    // at all and already fails at the method choice with 9.
    EXPECT_EQ(FetchThrough(wrong), (QStringList{"Connected", "Failed:10"}));
    EXPECT_EQ(wrong.GetBufferSize(), 0);

    DataConnection none;
    Through(none, DataConnection::ProxySocks5, port);
    EXPECT_EQ(FetchThrough(none), (QStringList{"Connected", "Failed:9"}));
}

TEST_F(RealProxy, TinyproxyAsHttpProxy) {
    const quint16 port = FreeLoopbackPort();
    StartTinyproxy(port);
    DataConnection c;
    Through(c, DataConnection::ProxyHttp, port);
    EXPECT_EQ(FetchThrough(c), kComplete);
    ExpectPage(c);
    EXPECT_EQ(c.HTTPReply(), 200);
    ASSERT_EQ(server_->requests().size(), 1);
    // The client sends the full address, but the proxy passes on only the path. The minor version
    // is left open because the proxy writes this line itself.
    EXPECT_TRUE(server_->requests()[0].startsWith("GET /page HTTP/1."));
}
