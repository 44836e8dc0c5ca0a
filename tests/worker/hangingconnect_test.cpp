// Raw searches toward an address whose connects hang (as a host that drops every SYN does).
#include "runfixture.h"

#include "platform/apartment.h"
#include "platform/descriptors.h"
#include "platform/net/socket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <atomic>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace worker_tests;

namespace {

// Asked for this name, the name server below answers at last.
constexpr const char* kReleaseName = "release.invalid.test";

// A name server on a loopback address that holds every query unanswered, as one that does not
// reply, until it is asked for kReleaseName: from then on it refuses every query, the held ones
// first, so that no lookup still waits when the process that made it ends. Needs the right to
// bind port 53.
class HoldingNameServer {
public:
    HoldingNameServer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        for (int attempt = 0; fd_ >= 0 && attempt < 20 && address_.isEmpty(); ++attempt) {
            // Somewhere in 127.0.0.0/8 that no other name server of the machine uses.
            const quint32 host = 0x7F000000u |
                                 (1u + QRandomGenerator::global()->bounded(0xFFFF)) << 8 |
                                 (1u + QRandomGenerator::global()->bounded(254));
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(53);
            at.sin_addr.s_addr = htonl(host);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0)
                address_ = QString::fromLatin1(::inet_ntoa(at.sin_addr));
        }
        if (!address_.isEmpty())
            thread_ = std::thread([this] { Serve(); });
    }
    ~HoldingNameServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    HoldingNameServer(const HoldingNameServer&) = delete;
    HoldingNameServer& operator=(const HoldingNameServer&) = delete;
    QString address() const { return address_; }

private:
    struct Query {
        QByteArray bytes;
        sockaddr_in from;
    };

    void Serve() {
        std::vector<Query> held;
        bool released = false;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[512];
            Query q{};
            socklen_t length = sizeof(q.from);
            const ssize_t n = ::recvfrom(fd_, buffer, sizeof(buffer), 0,
                                         reinterpret_cast<sockaddr*>(&q.from), &length);
            if (n < 12)
                continue;
            q.bytes = QByteArray(buffer, int(n));
            released = released || QuestionName(q.bytes) == kReleaseName;
            held.push_back(q);
            if (!released)
                continue;
            for (const Query& h : held) {
                QByteArray reply = h.bytes;
                reply[2] = char(reply[2] | 0x80);       // a response
                reply[3] = char((reply[3] & 0xF0) | 5); // refused
                ::sendto(fd_, reply.constData(), size_t(reply.size()), 0,
                         reinterpret_cast<const sockaddr*>(&h.from), sizeof(h.from));
            }
            held.clear();
        }
    }
    static QByteArray QuestionName(const QByteArray& query) {
        QByteArray name;
        for (int i = 12; i < query.size() && query[i] != 0; i += 1 + quint8(query[i])) {
            if (!name.isEmpty())
                name += '.';
            name += query.mid(i + 1, quint8(query[i]));
        }
        return name.toLower();
    }

    int fd_ = -1;
    QString address_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Set in the child that runs a test again with a resolver configuration of its own.
constexpr const char* kPrivateResolver = "VANTOREL_TEST_PRIVATE_RESOLVER";

class HangingConnects : public RunFixture {
protected:
    // Runs the current test again in a child whose /etc/resolv.conf is conf, in a mount
    // namespace of its own. Skips the test where namespaces or bind mounts are not allowed.
    void RunAgainWithResolver(const QByteArray& conf) {
        const QString file = folder_.file("resolv.conf");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(conf) == conf.size());
        f.close();
        auto inNamespace = [&](const QStringList& command) {
            const QString mountThenRun = "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"";
            const QStringList args{"--mount", "--propagation", "private", "sh"};
            return args + QStringList{"-c", mountThenRun, file} + command;
        };
        QProcess probe;
        probe.start("unshare", inNamespace({"cat", "/etc/resolv.conf"}));
        if (!probe.waitForFinished(20000) || probe.exitCode() != 0 ||
            probe.readAllStandardOutput() != conf)
            GTEST_SKIP() << "a mount namespace with a resolv.conf of its own needs root here: "
                         << probe.readAllStandardError().toStdString();

        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        const QString name = QString("%1.%2").arg(test->test_suite_name(), test->name());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kPrivateResolver, "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("unshare", inNamespace({QCoreApplication::applicationFilePath(),
                                            "--gtest_filter=" + name}));
        const bool ended = child.waitForFinished(150000);
        if (!ended) {
            child.kill();
            child.waitForFinished(10000);
        }
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
            << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
    // Runs the search, whose time-out is 2 s: it ends within its time-out (and far from the
    // system's own), as unreachable, with the connect's failure in the log.
    void EndsUnreachableAtItsTimeOut(qint64 id, const QString& address) {
        QElapsedTimer t;
        t.start();
        StartWorker(id);
        ASSERT_TRUE(WaitAllEnded(30000)) << "still running after " << t.elapsed() << " ms";
        EXPECT_GE(t.elapsed(), 2000);
        EXPECT_LT(t.elapsed(), 15000);
        EXPECT_EQ(Row(id).value("VLactive").toInt(), 3);
        EXPECT_TRUE(Row(id).value("VLlaststatus").isNull());
        const QString log = LogLines().join('\n');
        EXPECT_TRUE(log.contains("A download failed... Error:5")) << log.toStdString();
        EXPECT_TRUE(log.contains(" URL: " + address + " not reachable"));
    }
    qint64 Toward(const QString& address, int timeout) {
        return AddSearch({{"VLURL", address},
                          {"VLfind", "big sale"},
                          {"VLasie", 0},
                          {"VLsearchtimeout", timeout}});
    }
};

} // namespace

TEST_F(HangingConnects, TheConnectGivesUpWithTheRunsTimeOutAndTheRunEndsAsUnreachable) {
    testing_support::HangingListener hanging;
    ASSERT_TRUE(hanging.ok());
    const qint64 id = Toward(hanging.url("/page.html"), 2);
    // The system itself gives a connect up after about two minutes.
    EndsUnreachableAtItsTimeOut(id, hanging.url("/page.html"));
}

TEST_F(HangingConnects, ABurstUnderALowDescriptorLimitEndsEveryRunAndNotTheProcess) {
    testing_support::HangingListener hanging;
    ASSERT_TRUE(hanging.ok());
    std::vector<qint64> ids;
    for (int i = 0; i < 60; ++i)
        ids.push_back(Toward(hanging.url(QStringLiteral("/page%1.html").arg(i)), 2));

    // Each run needs a thread (whose event loop takes a descriptor) and a socket: far more
    // than the 40 descriptors left.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = saved.rlim_cur - platform::FreeDescriptors() + 40;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    int refused = 0;
    for (qint64 id : ids) {
        try {
            StartWorker(id);
        } catch (const platform::CreateError&) {
            ++refused; // the scheduler passes over a worker it cannot start
        }
    }
    const bool ended = WaitAllEnded(60000);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(ended);
    EXPECT_LT(refused, 60);
    for (qint64 id : ids) {
        EXPECT_EQ(Row(id).value("VLactive").toInt(), 3) << id;
        EXPECT_TRUE(Row(id).value("VLlaststatus").isNull()) << id;
    }
    // Runs that could not have a socket ended as unreachable.
    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.contains("A download failed... Error:5")) << log.left(3000).toStdString();
    EXPECT_TRUE(log.contains(" not reachable"));

    // The process is still up, and a run finds its page as before.
    WritePage("shop.html", "<html><body>big sale today</body></html>");
    const qint64 id = Toward(Url("shop.html"), 10);
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    EXPECT_EQ(Row(id).value("VLlaststatus"), "F");
}

TEST_F(HangingConnects, TheNameLookupGivesUpWithTheRunsTimeOutAndTheRunEndsAsUnreachable) {
    if (!qEnvironmentVariableIsSet(kPrivateResolver)) {
        HoldingNameServer dns;
        if (dns.address().isEmpty())
            GTEST_SKIP() << "no loopback address with port 53 free, or no right to bind it";
        // Unanswered, the system's resolver would wait 30 s five times over.
        RunAgainWithResolver("nameserver " + dns.address().toLatin1() +
                             "\noptions timeout:30 attempts:5\n");
        return;
    }
    // However the run went, the name server answers at last, so that no lookup outlives the test.
    struct Release {
        ~Release() { platform::net::ResolveIPv4(kReleaseName, QDeadlineTimer(10000)); }
    } release;
    // A name that only a name server could answer.
    const QString address = QString("http://hang.invalid.test:%1/page.html").arg(port_);
    const qint64 id = Toward(address, 2);
    EndsUnreachableAtItsTimeOut(id, address);
}
