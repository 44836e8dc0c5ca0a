// Raw searches toward an address whose connects hang (as a host that drops every SYN does).
#include "runfixture.h"

#include <QElapsedTimer>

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
