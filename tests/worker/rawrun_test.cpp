// Raw HTTP searches: the page text is the reply's body as the HTTP client fetched it.
#include "runfixture.h"

#include "platform/pagebudget.h"
#include "store/eventlog.h"
#include "worker/frmevent.h"

#include <QElapsedTimer>
#include <QFile>

using namespace worker_tests;

namespace {

// The words are chosen for the cases below: "sale" stands alone once and once inside "wholesale",
// "prices" is followed directly by a tag, and the coupon is in the source although a browser would
// not show it. Tracking also needs at least 50 characters before the first "sale".
const QByteArray kShop = "<html><head><title>Corner shop</title></head><body>"
                         "<p>Fresh bread and big sale today</p>"
                         "<p>wholesale prices</p>"
                         "<div style='display:none'>secret coupon</div>"
                         "</body></html>";

// Adds two small pages to the shared run fixture and puts the page limits back after each test.
// The limits are static, so a value left behind would reach the tests that follow.
class RawRuns : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        WritePage("shop.html", kShop);
        WritePage("index.html", "<html><body>front page</body></html>");
    }
    qint64 Raw(const QString& keyword, QVariantMap more = {}) {
        // The address is a default that the caller may replace. The keyword and VLasie are set
        // afterwards and win over whatever the caller passed in the map.
        if (!more.contains("VLURL"))
            more["VLURL"] = Url("shop.html");
        more["VLfind"] = keyword;
        more["VLasie"] = 0;
        return AddSearch(more);
    }
    // The budget of the pages held at once and each raw run's limit, until the test ends.
    void Bounds(qint64 budget, qint64 perRun) {
        platform::PageBudget::SetLimit(budget);
        worker::frmevent::SetRawPageLimit(perRun);
        // Reset last, so that Peak() tells of the pages read under these bounds and not of an
        // earlier test or case.
        platform::PageBudget::ResetPeak();
    }
    void TearDown() override {
        // The base goes first, so that what is still held afterwards is what a run failed to give
        // back.
        RunFixture::TearDown();
        EXPECT_EQ(platform::PageBudget::Held(), 0) << "every run gave its page back";
        platform::PageBudget::SetLimit(0);
        worker::frmevent::SetRawPageLimit(0);
    }
    // The page server again, now writing each request it reads to `requests`.
    bool RestartServerWritingRequestsTo(const QString& requests) {
        server_.Stop();
        // port_ changes here, so a test has to build its addresses after this call; one built
        // earlier names the old port.
        port_ = testing_support::FreeLoopbackPort();
        return server_.Start("/usr/bin/python3",
                             {testing_support::SourceDir() + "/tests/peers/pageserver.py",
                              QString::number(port_), pages_.path(), requests},
                             port_);
    }
};

} // namespace

TEST_F(RawRuns, OutcomesOfSeveralSearchesRunningSideBySide) {
    struct Case {
        const char* what;
        qint64 id;
        QVariant status;
        int active;
    };
    const QString host = QString("127.0.0.1:%1").arg(port_);
    // All rows are added before the first worker starts. VLfindtoggle does not turn the status
    // round: a text that is present still gives "F" and an absent one "NF". An active of -1 marks
    // the row that its own run must have deleted.
    std::vector<Case> rows = {
        {"found", Raw("big sale"), "F", 1},
        {"not found", Raw("closing down"), "NF", 1},
        {"case differs", Raw("BIG SALE"), "NF", 1},
        {"ignore case", Raw("BIG SALE", {{"VLignorecase", 1}}), "F", 1},
        {"reverse, present", Raw("sale", {{"VLfindtoggle", 1}}), "F", 1},
        {"reverse, absent", Raw("closing down", {{"VLfindtoggle", 1}}), "NF", 1},
        {"separate word", Raw("sale", {{"VLwhitespace", 1}}), "F", 1},
        {"separate word before a tag", Raw("prices", {{"VLwhitespace", 1}}), "F", 1},
        {"tracking", Raw("sale", {{"VLchkunique", 0}}), "F", 1},
        {"hidden text is in the source", Raw("secret coupon"), "F", 1},
        {"bare host gets scheme and slash", Raw("front page", {{"VLURL", host}}), "F", 1},
        {"delete after run", Raw("sale", {{"VLdelete", 1}}), QVariant(), -1},
    };
    // Started together and waited for afterwards, so that the runs overlap.
    for (const Case& r : rows)
        StartWorker(r.id);
    ASSERT_TRUE(WaitAllEnded());
    for (const Case& r : rows) {
        const QVariantMap row = Row(r.id);
        if (r.active < 0) {
            EXPECT_TRUE(row.isEmpty()) << r.what;
            continue;
        }
        EXPECT_EQ(row.value("VLlaststatus"), r.status) << r.what;
        EXPECT_EQ(row.value("VLactive").toInt(), r.active) << r.what;
    }
    // Index 8 is the "tracking" row, so a case inserted above it moves this number.
    const QVariantMap tracked = Row(rows[8].id);
    // Positions count from 1 and, in a raw run, include the tags: "sale" is at index 74, so pos is
    // 75. The remembered line is 100 characters from index 75 - 51 = 24, which is 50 before the
    // keyword.
    const int pos = QString::fromLatin1(kShop).indexOf("sale") + 1;
    EXPECT_EQ(tracked.value("VLlastpos").toInt(), pos);
    EXPECT_EQ(tracked.value("VLlastline").toString(),
              QString::fromLatin1(kShop).mid(pos - 51, 100));
}

TEST_F(RawRuns, AddressesTheClientCannotFetchEndAsUnreachable) {
    const qint64 https = Raw("x", {{"VLURL", "https://127.0.0.1/"}});
    const qint64 capitals =
        Raw("x", {{"VLURL", "HTTP://127.0.0.1:" + QString::number(port_) + "/"}});
    const qint64 refused =
        Raw("x", {{"VLURL", QString("127.0.0.1:%1").arg(testing_support::FreeLoopbackPort())}});
    for (qint64 id : {https, capitals, refused})
        StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    for (qint64 id : {https, capitals, refused}) {
        // A run that could not fetch its page leaves VLactive at 3 and writes no status, unlike a
        // finished one, which ends at 1 with "F" or "NF".
        EXPECT_EQ(Row(id).value("VLactive").toInt(), 3) << id;
        EXPECT_TRUE(Row(id).value("VLlaststatus").isNull()) << id;
    }
    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.contains("A download failed... Error:11")) << log.toStdString();
    EXPECT_TRUE(log.contains(" URL: https://127.0.0.1/ not reachable")); // begins with "http"
    EXPECT_TRUE(log.contains(" URL: http://HTTP://127.0.0.1:"));
    EXPECT_TRUE(log.contains("A download failed... Error:5")) << log.toStdString();
}

TEST_F(RawRuns, UserAndPasswordSendNoAuthorizationLine) {
    const QString requests = pages_.file("requests.log");
    ASSERT_TRUE(RestartServerWritingRequestsTo(requests));
    const qint64 id = Raw("sale", {{"VLURL", Url("shop.html")}, {"VLUID", "ann"}, {"VLPWD", "pw"}});
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    EXPECT_EQ(Row(id).value("VLlaststatus"), "F");
    QFile f(requests);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray sent = f.readAll();
    // Proves first that the request was logged; with an empty log the check for a missing line
    // would pass without meaning.
    EXPECT_TRUE(sent.startsWith("GET ") && sent.contains("/shop.html HTTP/1.0"))
        << sent.constData();
    // Header names may come in any case, so the request is compared in lower case.
    EXPECT_FALSE(sent.toLower().contains("authorization"));
}

TEST_F(RawRuns, FetchThatNeverEndsGivesUpAtTheTimeOut) {
    // The time-out is in seconds, so 1 sets the lower bound of 1000 ms below. The upper bound
    // leaves room for a slow machine.
    const qint64 id = Raw("Partial", {{"VLURL", Url("hang")}, {"VLsearchtimeout", 1}});
    QElapsedTimer t;
    t.start();
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    EXPECT_GE(t.elapsed(), 1000);
    EXPECT_LT(t.elapsed(), 10000);
    // The body arrives in the buffer only when the download ends: nothing to test.
    EXPECT_EQ(Row(id).value("VLactive").toInt(), 3);
    EXPECT_TRUE(LogLines().join('\n').contains(" URL: " + Url("hang") + " not reachable"));
}

TEST_F(RawRuns, AnEndlessPageStopsAtTheSizeLimitAndEndsAsUnreachable) {
    // The time-out of 60 s is there to be beaten by the size limit; the log line below tells which
    // of the two ended the run. Had the part read so far been tested, the status would be "NF" and
    // not null.
    const qint64 id = Raw("not on the page", {{"VLURL", Url("endless")}, {"VLsearchtimeout", 60}});
    StartWorker(id);
    // Waits longer than the search's own time-out, so that even a run ended by it would be seen to
    // end.
    ASSERT_TRUE(WaitAllEnded(120000));
    EXPECT_EQ(Row(id).value("VLactive").toInt(), 3);
    EXPECT_TRUE(Row(id).value("VLlaststatus").isNull());
    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.contains("A download failed... The page is larger than 64 MB."))
        << log.left(2000).toStdString();
    EXPECT_TRUE(log.contains(" URL: " + Url("endless") + " not reachable"));
}

TEST_F(RawRuns, ASelfRedirectIsFollowedTwentyTimesOnly) {
    const QString requests = pages_.file("requests.log");
    ASSERT_TRUE(RestartServerWritingRequestsTo(requests));
    const qint64 id = Raw("x", {{"VLURL", Url("loop")}, {"VLsearchtimeout", 3}});
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    EXPECT_EQ(Row(id).value("VLactive").toInt(), 3);
    EXPECT_TRUE(Row(id).value("VLlaststatus").isNull());
    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.contains("A download failed... Error:4 after 20 redirects"))
        << log.left(2000).toStdString();
    QFile f(requests);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first request names the whole address, the redirected ones the path alone.
    EXPECT_EQ(f.readAll().count("/loop HTTP/1.0\n"), 21);
}

TEST_F(RawRuns, PagesReadAtOnceStayWithinTheBudgetAndAnOrdinaryPageStillFindsRoom) {
    // 4 MB for the pages of all runs, 1 MB for each: pages of 900 kB that then stall hold their
    // bytes until their time-out, so the later ones and an endless page find no room.
    constexpr qint64 kBudget = 4 * 1024 * 1024;
    Bounds(kBudget, 1024 * 1024);
    std::vector<qint64> turned;
    // Six pages of 900 000 bytes need 5 400 000 and the budget has 4 194 304, so they cannot all
    // be held, while each one alone stays under its run's limit of 1 048 576. The number after "?"
    // keeps the addresses apart.
    for (int i = 0; i < 6; ++i)
        turned.push_back(Raw("held back", {{"VLURL", Url(QString("stall/900000?%1").arg(i))},
                                           {"VLsearchtimeout", 15}}));
    turned.push_back(Raw("more", {{"VLURL", Url("endless")}, {"VLsearchtimeout", 15}}));
    for (qint64 id : turned)
        StartWorker(id);
    const QString line = worker::frmevent::PageBudgetLine(kBudget);
    // Pins the wording once, so that the search for this line in the log looks for the sentence a
    // user would read.
    ASSERT_EQ(line, "A download failed... The pages being read at once have reached their "
                    "limit of 4 MB.");
    // Once a run has been turned away the budget is known to be crowded. Starting the small page
    // before that would prove nothing.
    ASSERT_TRUE(
        testing_support::WaitFor([&] { return LogLines().join('\n').contains(line); }, 30000))
        << "budget peak " << platform::PageBudget::Peak() << "\n"
        << LogLines().join('\n').toStdString();

    // The stalled pages still hold most of the budget; a small page beside them is read whole.
    const qint64 shop = Raw("big sale");
    StartWorker(shop);
    ASSERT_TRUE(
        testing_support::WaitFor([&] { return !Row(shop).value("VLlaststatus").isNull(); }, 30000));
    EXPECT_EQ(Row(shop).value("VLlaststatus"), "F");
    // Has to be read before the wait below: the stalled pages give their bytes back when their
    // runs end.
    EXPECT_GT(platform::PageBudget::Held(), kBudget / 2) << "the stalled pages were still held";

    ASSERT_TRUE(WaitAllEnded());
    EXPECT_LE(platform::PageBudget::Peak(), kBudget);
    for (qint64 id : turned) {
        // The rows end alike whether a page was held until its time-out or found no room.
        EXPECT_EQ(Row(id).value("VLactive").toInt(), 3) << id;
        EXPECT_TRUE(Row(id).value("VLlaststatus").isNull()) << id;
    }
    EXPECT_TRUE(LogLines().join('\n').contains(" URL: " + Url("endless") + " not reachable"));
}

TEST_F(RawRuns, LargePagesLeaveTheLastEighthOfTheBudgetToOrdinaryPages) {
    // Large pages hold all that the budget gives them; an ordinary page is still read whole, and
    // one more large page finds no room.
    constexpr qint64 kBudget = 4 * 1024 * 1024;
    Bounds(kBudget, 1024 * 1024);
    // Local to the test, so its bytes are given back before TearDown checks that nothing is held.
    platform::PageBudget::Hold large;
    qint64 low = 0, high = kBudget;
    // Halves the range until low is the largest size that Resize grants. The + 1 rounds the middle
    // up: with low 3 and high 4 it tries 4, where rounding down would try 3 again and never end.
    while (low < high) {
        const qint64 bytes = (low + high + 1) / 2;
        if (large.Resize(bytes))
            low = bytes;
        else
            high = bytes - 1;
    }
    // The last attempt may have been a refused one, so this also shows that a refusal leaves the
    // earlier size in place.
    ASSERT_EQ(large.bytes(), low);
    ASSERT_GT(low, kBudget / 128) << "a large share";

    // This page has 102 420 bytes against the 170 of shop.html, so the two fall on different sides
    // of what the budget still grants.
    WritePage("large.html", QByteArray(100 * 1024, 'x') + " big sale at the end");
    const qint64 shop = Raw("big sale");
    const qint64 largePage = Raw("big sale at the end", {{"VLURL", Url("large.html")}});
    for (const qint64 id : {shop, largePage}) {
        // One after the other, so that neither page is refused for the room the other takes.
        StartWorker(id);
        ASSERT_TRUE(WaitAllEnded());
    }
    const QString log = LogLines().join('\n');
    EXPECT_EQ(Row(shop).value("VLlaststatus"), "F") << "budget taken " << low << "\n"
                                                    << log.toStdString();
    EXPECT_TRUE(Row(largePage).value("VLlaststatus").isNull()) << log.toStdString();
    EXPECT_TRUE(log.contains(worker::frmevent::PageBudgetLine(kBudget))) << log.toStdString();
    EXPECT_LE(platform::PageBudget::Peak(), kBudget);
}

TEST_F(RawRuns, APageCountsWithItsTextAgainstTheBudget) {
    // A page of n bytes is held as n bytes and then as its text of 2 n bytes, for a moment both.
    struct Case {
        int bytes;
        qint64 budget;
        bool read;
    };
    // At its height a page needs three times its size. 900 kB needs 2700 of 4096 kB and fits; 1900
    // kB needs 5700, too much for 4096 but not for 8192. The bytes alone would fit in the smaller
    // budget, so the second case shows that the text is counted. The limit of 2 MB for each run
    // lies above both sizes.
    const Case cases[] = {
        {900 * 1024, 4 * 1024 * 1024, true},
        {1900 * 1024, 4 * 1024 * 1024, false},
        {1900 * 1024, 8 * 1024 * 1024, true},
    };
    for (const Case& c : cases) {
        Bounds(c.budget, 2 * 1024 * 1024);
        // The log grows from run to run; without this the third case would find the second one's
        // budget line.
        QFile::remove(store::LogFilePath());
        // The ending has 20 characters, so the page has exactly c.bytes. With the keyword at the
        // very end, "F" means that the page was read whole.
        WritePage("big.html", QByteArray(c.bytes - 20, 'x') + " big sale at the end");
        const qint64 id = Raw("big sale at the end", {{"VLURL", Url("big.html")}});
        StartWorker(id);
        ASSERT_TRUE(WaitAllEnded());
        const QString log = LogLines().join('\n');
        EXPECT_EQ(Row(id).value("VLlaststatus"), c.read ? QVariant("F") : QVariant())
            << c.bytes << " in " << c.budget << "\n"
            << log.toStdString();
        EXPECT_EQ(log.contains(worker::frmevent::PageBudgetLine(c.budget)), !c.read) << c.bytes;
        EXPECT_LE(platform::PageBudget::Peak(), c.budget);
        // Bytes left over here would count against the next case's budget.
        EXPECT_EQ(platform::PageBudget::Held(), 0);
    }
}
