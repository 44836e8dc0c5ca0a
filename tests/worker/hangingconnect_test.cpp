// Raw searches toward an address whose connects hang (as a host that drops every SYN does).
#include "runfixture.h"

#include "platform/apartment.h"
#include "platform/descriptors.h"

#include <QElapsedTimer>

#include <vector>

#include <sys/resource.h>

using namespace worker_tests;

namespace {

class HangingConnects : public RunFixture {
protected:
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
    QElapsedTimer t;
    t.start();
    StartWorker(id);
    // The system itself gives a connect up after about two minutes.
    ASSERT_TRUE(WaitAllEnded(30000)) << "still running after " << t.elapsed() << " ms";
    EXPECT_GE(t.elapsed(), 2000);
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(Row(id).value("VLactive").toInt(), 3);
    EXPECT_TRUE(Row(id).value("VLlaststatus").isNull());
    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.contains("A download failed... Error:5")) << log.toStdString();
    EXPECT_TRUE(log.contains(" URL: " + hanging.url("/page.html") + " not reachable"));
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
