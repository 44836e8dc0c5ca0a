// Browser runs whose pages the engine cannot hold: pages over the bound of the engine's
// memory (in its page processes, or stored in this one), and a page whose engine process is
// killed.
#include "runfixture.h"

#include "platform/browser/renderwatch.h"
#include "tests/support/storingpage.h"
#include "worker/frmevent.h"

#include <QElapsedTimer>

#include <csignal>
#include <sys/types.h>

using namespace worker_tests;
using platform::browser::RenderWatch;
using testing_support::WaitFor;

namespace {

const QByteArray kOrdinary = "<html><head><title>Shop</title></head><body>"
                             "<p>Fresh bread and big sale today</p></body></html>";

// A static page of about this many characters of text, in paragraphs.
QByteArray LargePage(int characters) {
    const QByteArray line = "<p>" + QByteArray("text of a large page ").repeated(4) + "</p>\n";
    return "<html><head><title>Large</title></head><body>\n" +
           line.repeated(characters / (line.size() - 8)) + "</body></html>\n";
}

class EngineBound : public RunFixture {
protected:
    qint64 Search(const QString& page, int timeout) {
        return AddSearch({{"VLURL", Url(page)},
                          {"VLfind", "big sale"},
                          {"VLasie", 1},
                          {"VLsearchtimeout", timeout}});
    }
};

} // namespace

TEST_F(EngineBound, PagesOverTheBoundAreEndedAndAnOrdinaryPageBesideThemIsFound) {
    // The real bound is gigabytes; 400 MB is passed by a page of 10 M characters within seconds
    // and is still far above what the engine takes for an ordinary page.
    constexpr qint64 kBound = 400LL * 1024 * 1024;
    constexpr int kLarge = 4;
    RenderWatch::SetLimit(kBound);
    struct RestoreBound {
        ~RestoreBound() { RenderWatch::SetLimit(0); }
    } restore;
    WritePage("large.html", LargePage(10 * 1000 * 1000));
    WritePage("shop.html", kOrdinary);
    // The ordinary page comes slowly and first: it loads the longest, and with more pages than
    // the engine has processes it shares one with a large page.
    const qint64 ordinary = Search("slow/4000/shop.html", 120);
    QList<qint64> large;
    for (int i = 0; i < kLarge; ++i)
        large << Search("large.html?" + QString::number(i), 120);
    QElapsedTimer t;
    t.start();
    StartWorker(ordinary);
    for (qint64 id : large)
        StartWorker(id);
    ASSERT_TRUE(WaitAllEnded(180000));

    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.contains(worker::frmevent::EngineBoundLine(kBound))) << log.toStdString();
    EXPECT_EQ(log.count("The browser engine's pages have reached their limit"), kLarge);
    for (int i = 0; i < kLarge; ++i) {
        EXPECT_TRUE(log.contains(" URL: " + Url("large.html?%1").arg(i) + " not reachable"));
        EXPECT_EQ(Row(large[i]).value("VLactive").toInt(), 3);
        EXPECT_TRUE(Row(large[i]).value("VLlaststatus").isNull());
    }
    // Ended when the bound was passed, not at the time-out.
    EXPECT_LT(t.elapsed(), 100000);
    EXPECT_EQ(Row(ordinary).value("VLlaststatus"), "F");
    EXPECT_EQ(Row(ordinary).value("VLactive").toInt(), 1);
}

TEST_F(EngineBound, APageThatGrowsAfterItsLoadIsTheOneEndedAndThePagesBesideItAreFound) {
    constexpr qint64 kBound = 400LL * 1024 * 1024;
    constexpr int kSlow = 12; // three times the engine's processes: each shares the grower's
    RenderWatch::SetLimit(kBound);
    struct RestoreBound {
        ~RestoreBound() { RenderWatch::SetLimit(0); }
    } restore;
    // Loaded, it takes memory in a loop that never yields, so its text is never read.
    WritePage("grow.html", "<html><body><p>growing</p><script>"
                           "addEventListener('load', function () { setTimeout(function () {"
                           "var kept = []; for (;;) { var a = new Uint8Array(16 << 20);"
                           "a.fill(1); kept.push(a); } }, 0); });</script></body></html>");
    // Ordinary pages that go on loading for seconds: a small frame of theirs comes slowly.
    WritePage("frame.html", "<html><body>frame</body></html>");
    WritePage("shop.html", "<html><body><p>Fresh bread and big sale today</p>"
                           "<iframe src='slow/8000/frame.html'></iframe></body></html>");
    QList<qint64> slow;
    for (int i = 0; i < kSlow; ++i)
        slow << Search("shop.html?" + QString::number(i), 120);
    const qint64 grower = Search("grow.html", 60);
    for (qint64 id : slow)
        StartWorker(id);
    QElapsedTimer t;
    t.start();
    StartWorker(grower);
    const QString boundLine = worker::frmevent::EngineBoundLine(kBound);
    ASSERT_TRUE(WaitFor([&] { return LogLines().join('\n').contains(boundLine); }, 90000));
    // Within seconds, long before its time-out.
    EXPECT_LT(t.elapsed(), 40000);
    ASSERT_TRUE(WaitAllEnded(240000));

    const QString log = LogLines().join('\n');
    EXPECT_EQ(log.count(boundLine), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(" URL: " + Url("grow.html") + " not reachable"));
    EXPECT_FALSE(log.contains(worker::frmevent::PageProcessEndedLine())) << log.toStdString();
    for (qint64 id : slow)
        EXPECT_EQ(Row(id).value("VLlaststatus"), "F") << id << "\n" << log.toStdString();
}

TEST_F(EngineBound, PagesStoringThroughTheEngineAreEndedAndAnOrdinaryPageBesideThemIsFound) {
    // What pages store through the engine is held in this process, outside their page
    // processes. Blobs are bounded by the engine only at gigabytes; 768 MB is passed within
    // seconds and is still far above what the engine takes for an ordinary page.
    constexpr qint64 kBound = 768LL * 1024 * 1024;
    RenderWatch::SetLimit(kBound);
    struct RestoreBound {
        ~RestoreBound() { RenderWatch::SetLimit(0); }
    } restore;
    WritePage("storing.html", testing_support::StoringPage(true));
    WritePage("shop.html", kOrdinary);
    // The ordinary page is read before the storage passes the bound: a page caught building
    // its document when the profile goes is ended with the pages that store.
    const qint64 ordinary = Search("shop.html", 120);
    QList<qint64> storing;
    for (int i = 0; i < 2; ++i)
        storing << Search("storing.html?kind=blob&page=" + QString::number(i), 120);
    QElapsedTimer t;
    t.start();
    StartWorker(ordinary);
    for (qint64 id : storing)
        StartWorker(id);
    ASSERT_TRUE(WaitAllEnded(180000));

    const QString log = LogLines().join('\n');
    EXPECT_EQ(log.count("The browser engine's pages have reached their limit"), 2)
        << log.toStdString();
    for (qint64 id : storing)
        EXPECT_EQ(Row(id).value("VLactive").toInt(), 3);
    // Ended when the bound was passed, not at the time-out.
    EXPECT_LT(t.elapsed(), 100000);
    EXPECT_EQ(Row(ordinary).value("VLlaststatus"), "F");
    EXPECT_EQ(Row(ordinary).value("VLactive").toInt(), 1);
}

TEST_F(EngineBound, ARunWhosePageProcessIsKilledSaysSoAndTheEngineServesTheNextPage) {
    WritePage("shop.html", kOrdinary);
    // A page that never completes keeps its run waiting on the engine's process.
    const qint64 waiting = AddSearch(
        {{"VLURL", Url("hang")}, {"VLfind", "sale"}, {"VLasie", 1}, {"VLsearchtimeout", 120}});
    StartWorker(waiting);
    QList<qint64> pids;
    ASSERT_TRUE(WaitFor(
        [&] {
            pids = RenderWatch::ProcessIds();
            return !pids.isEmpty();
        },
        60000));
    QElapsedTimer t;
    t.start();
    for (qint64 pid : pids)
        ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(WaitAllEnded(180000));
    EXPECT_LT(t.elapsed(), 60000) << "the run waited for its time-out";

    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.contains(worker::frmevent::PageProcessEndedLine())) << log.toStdString();
    // The page was lost, not found unreachable: the log says the one, not the other.
    EXPECT_FALSE(log.contains(Url("hang") + " not reachable")) << log.toStdString();
    EXPECT_EQ(Row(waiting).value("VLactive").toInt(), 3);
    EXPECT_FALSE(log.contains("The browser engine's pages have reached their limit"));

    const qint64 next = Search("shop.html", 120);
    StartWorker(next);
    ASSERT_TRUE(WaitAllEnded(180000));
    EXPECT_EQ(Row(next).value("VLlaststatus"), "F") << LogLines().join('\n').toStdString();
}
