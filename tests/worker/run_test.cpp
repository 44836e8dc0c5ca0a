/*
 * Runs whole searches, most of them in the browser engine, and checks what they leave behind: the
 * row's status, the log lines, the popups and the messages to the main window. A test adds a row,
 * starts a worker on its id, waits until the workers have ended and then reads the row and the
 * log. Log, settings and page limits outlive a single run, so tests clear the log or put a limit
 * back where a later check depends on it. The last tests need no browser page and use the plain
 * run fixture, for a raw fetch, unreadable databases and a settings file edited by hand.
 */
#include "platform/browser/engine.h"
#include "platform/pagebudget.h"
#include "platform/runprogram.h"
#include "platform/userstore.h"
#include "platform/window.h"
#include "runfixture.h"

#include "store/eventlog.h"
#include "store/settings.h"
#include "worker/frmevent.h"
#include <QFile>

#include <QElapsedTimer>
#include <functional>

#include <algorithm>

using namespace worker_tests;
using testing_support::WaitFor;

namespace {

// A browser search sees the title and the shown text, not the source. "flash offer" therefore
// exists only once the script has run, and "secret coupon" must not be found.
const QByteArray kShop =
    "<html><head><title>Corner shop</title></head><body>"
    "<p>Fresh bread and big sale today</p>"
    "<p>wholesale prices</p>"
    "<div style='display:none'>secret coupon</div>"
    "<script>var p = document.createElement('p'); p.textContent = 'flash offer';"
    "document.body.appendChild(p);</script>"
    "</body></html>";

// Adds the shop page to the shared run fixture, with helpers for browser searches of that page and
// of pages whose text a script makes.
class BrowserRuns : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        WritePage("shop.html", kShop);
    }
    qint64 Browser(const QString& keyword, QVariantMap more = {}) {
        // All three entries overwrite what the caller passed. A test that needs another page calls
        // AddSearch itself.
        more["VLURL"] = Url("shop.html");
        more["VLfind"] = keyword;
        more["VLasie"] = 1;
        return AddSearch(more);
    }
    // A page whose script writes "big sale " repeats times into its body.
    static QByteArray Scripted(int repeats) {
        // The file stays small and the text comes into being in the document, which is where the
        // limits have to catch it. "big sale " has 9 characters, so 10000 repeats make 90000.
        return "<html><head><title>Made</title></head><body><script>"
               "document.body.appendChild(document.createTextNode('big sale '.repeat(" +
               QByteArray::number(repeats) + ")));</script></body></html>";
    }
    // A browser search of a page made by a script. The engine lays out a megabyte of text in a
    // few seconds; a loaded machine may take longer.
    qint64 ScriptedSearch(const QString& page) {
        return AddSearch({{"VLURL", Url(page)},
                          {"VLfind", "big sale"},
                          {"VLasie", 1},
                          {"VLsearchtimeout", 120}});
    }
};

} // namespace

TEST_F(BrowserRuns, OutcomesOfSeveralSearchesRunningSideBySide) {
    struct Case {
        const char* what;
        qint64 id;
        QVariant status;
        int active;
        QVariant lastpos;
    };
    // The page text is the title followed by the shown body text.
    const QString text = "Corner shopFresh bread and big sale today";
    // The title has 11 characters and joins the body without a blank; 20 more precede "sale". Its
    // index is thus 31 and the position, counted from 1, is 32, the number that the mail's log
    // line also carries.
    const int salePos = text.indexOf("sale") + 1;
    // A position is stored for the tracking row alone; the others keep a null VLlastpos. "stop
    // after run" is the one row that ends with VLactive 2.
    std::vector<Case> rows = {
        {"found", Browser("big sale"), "F", 1, QVariant()},
        {"not found", Browser("closing down"), "NF", 1, QVariant()},
        {"case differs", Browser("BIG SALE"), "NF", 1, QVariant()},
        {"ignore case", Browser("BIG SALE", {{"VLignorecase", 1}}), "F", 1, QVariant()},
        {"reverse, present", Browser("sale", {{"VLfindtoggle", 1}}), "F", 1, QVariant()},
        {"reverse, absent", Browser("closing down", {{"VLfindtoggle", 1}}), "NF", 1, QVariant()},
        {"separate word", Browser("sale", {{"VLwhitespace", 1}}), "F", 1, QVariant()},
        {"separate word only glued", Browser("prices", {{"VLwhitespace", 1}}), "F", 1, QVariant()},
        {"tracking", Browser("sale", {{"VLchkunique", 0}}), "F", 1, salePos},
        {"script text", Browser("flash offer"), "F", 1, QVariant()},
        {"hidden text", Browser("secret coupon"), "NF", 1, QVariant()},
        {"stop after run", Browser("sale", {{"VLdeactivate", 1}}), "F", 2, QVariant()},
    };
    for (const Case& r : rows)
        StartWorker(r.id);
    ASSERT_TRUE(WaitAllEnded());
    for (const Case& r : rows) {
        const QVariantMap row = Row(r.id);
        EXPECT_EQ(row.value("VLlaststatus"), r.status) << r.what;
        EXPECT_EQ(row.value("VLactive").toInt(), r.active) << r.what;
        EXPECT_EQ(row.value("VLlastpos"), r.lastpos) << r.what;
    }
    // Index 8 is the "tracking" row. Its remembered line is the first 32 characters of the page
    // text, up to and including the "s" of "sale".
    const QVariantMap tracked = Row(rows[8].id);
    EXPECT_EQ(tracked.value("VLlastline").toString(), text.left(salePos));
    // Every worker told the main window at its start and at its end.
    for (const Case& r : rows)
        EXPECT_EQ(main_.events().count("updated " + QString::number(r.id)), 2) << r.what;
}

TEST_F(BrowserRuns, TrackingReportsAnInstanceOnceAndNotifiesInOrder) {
    QString program;
    // Takes the place of starting a program: the command line is kept for the checks and nothing
    // is launched.
    platform::SetProgramRunner([&](const QString& p, const QStringList& args) {
        program = p + " " + args.join(' ');
        return platform::RunResult{true, 0, {}};
    });
    const qint64 id = Browser("sale", {{"VLchkunique", 0},
                                       {"VLchkemail", 1},
                                       {"VLDN", 1},
                                       {"VLchkrun", 1},
                                       {"VLruntext", "viewer --page 1"}});
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    EXPECT_EQ(Row(id).value("VLlaststatus"), "F");
    EXPECT_EQ(program, "viewer --page 1");
    // The mail (no template named, so none is sent), then the popup.
    const QString url = Url("shop.html");
    QString log = LogLines().join('\n');
    // The places of the two lines in the log give the order: the "Notify" line has to come before
    // the "Email" line.
    const qsizetype notify = log.indexOf("Notify: sale found.");
    const qsizetype email = log.indexOf(" Email: ," + url + ",sale,32," + url);
    ASSERT_GE(notify, 0) << log.toStdString();
    EXPECT_GT(email, notify) << log.toStdString();
    EXPECT_TRUE(log.contains("Invalid Email Template in "));
    EXPECT_EQ(Panels(), QStringList{"Desktop Notification: sale " + url});

    // The same instance again: nothing is reported.
    program.clear();
    AddSearch({}); // another row does not disturb this one
    {
        // A finished run leaves VLactive at 1, so the row is set back to 3 before it is started
        // again. The connection closes with this block, before the next worker opens its own.
        auto conn = std::make_unique<platform::db::Connection>();
        conn->Open(connStr_);
        conn->Execute("UPDATE search SET VLactive = 3 WHERE VLid = ?", {id});
    }
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    // "Fi" stands for a hit whose position and text equal those remembered from the last run; it
    // sets off no mail, popup or program.
    EXPECT_EQ(Row(id).value("VLlaststatus"), "Fi");
    // The log still holds the first run's lines, so a count of 1 means that the second run added
    // none. The same goes for the popups.
    log = LogLines().join('\n');
    EXPECT_EQ(log.count(" Email: "), 1);
    EXPECT_EQ(Panels().size(), 1);
    EXPECT_TRUE(program.isEmpty());
    // The runner refers to this test's local variables, so it is taken out before they go.
    platform::ResetProgramRunner();
}

TEST_F(BrowserRuns, TrackingRecognisesAnInstanceWhoseSnippetCutsAnEmojiInTwo) {
    // The 100 characters around "sale" begin and end inside an emoji (two UTF-16 units each);
    // the text remembered must still equal the next run's.
    const QByteArray emoji = "\xF0\x9F\x98\x80";
    // "T", 48 letters, two emoji units and 49 letters put "sale" at index 100. The 100 characters
    // from index 50 then start with the second half of the first emoji (49 and 50) and end at 149
    // with the first half of the other one (149 and 150). The charset line makes the browser read
    // the four bytes as one character.
    WritePage("emoji.html", "<html><head><meta charset='utf-8'><title>T</title></head><body><p>" +
                                QByteArray(48, 'a') + emoji + QByteArray(49, 'b') + "sale" +
                                QByteArray(45, 'c') + emoji + " end</p></body></html>");
    const qint64 id = AddSearch({{"VLURL", Url("emoji.html")},
                                 {"VLfind", "sale"},
                                 {"VLasie", 1},
                                 {"VLchkunique", 0},
                                 {"VLDN", 1}});
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    ASSERT_EQ(Row(id).value("VLlaststatus"), "F");
    // Guards the arithmetic above: at another position the cuts would miss the emoji and the test
    // would pass without testing them.
    ASSERT_EQ(Row(id).value("VLlastpos").toInt(), 101);
    {
        auto conn = std::make_unique<platform::db::Connection>();
        conn->Open(connStr_);
        conn->Execute("UPDATE search SET VLactive = 3 WHERE VLid = ?", {id});
    }
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    // Equal only if the halves come back from the database as they were stored. Otherwise the run
    // would report "F" and raise a second popup.
    EXPECT_EQ(Row(id).value("VLlaststatus"), "Fi");
    EXPECT_EQ(Panels().size(), 1);
}

TEST_F(BrowserRuns, ReverseSearchNotifiesWhenTheKeywordIsAbsent) {
    const qint64 id =
        Browser("closing down", {{"VLfindtoggle", 1}, {"VLchkemail", 1}, {"VLDN", 1}});
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    EXPECT_EQ(Row(id).value("VLlaststatus"), "NF");
    const QString url = Url("shop.html");
    const QString log = LogLines().join('\n');
    // Without a hit the position is 0 and the last field, which holds the address on a hit, is
    // empty.
    EXPECT_TRUE(log.contains(" Email: ," + url + ",closing down,0,\"")) << log.toStdString();
    EXPECT_EQ(Panels(), QStringList{"Desktop Notification: closing down " + url});
}

TEST_F(BrowserRuns, UnreachablePageLeavesTheRowRunning) {
    // Nothing listens on the free port, so the connection is refused. The search is a reverse one
    // because an unreachable page counts as "not found" for its popup, although no status is
    // stored.
    const qint64 id = AddSearch(
        {{"VLURL", QString("http://127.0.0.1:%1/").arg(testing_support::FreeLoopbackPort())},
         {"VLfind", "sale"},
         {"VLasie", 1},
         {"VLfindtoggle", 1},
         {"VLDN", 1}});
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    const QVariantMap row = Row(id);
    EXPECT_EQ(row.value("VLactive").toInt(), 3);
    EXPECT_TRUE(row.value("VLlaststatus").isNull());
    // The grid is refreshed at the start only; the reverse search's popup reports its text.
    EXPECT_EQ(main_.events(),
              QStringList({"updated " + QString::number(id),
                           "panel Desktop Notification: sale " + row.value("VLURL").toString()}));
    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.contains(" URL: " + row.value("VLURL").toString() + " not reachable"));
    EXPECT_TRUE(log.contains(" Reporting sale not found."));
}

TEST_F(BrowserRuns, PageThatNeverCompletesIsTestedAfterItsTimeOut) {
    // By its time-out the engine must have started and shown the start of the page, which a
    // loaded machine takes longer for: a page that completes shows how long it takes here.
    QElapsedTimer t;
    t.start();
    StartWorker(Browser("sale", {{"VLsearchtimeout", 120}}));
    ASSERT_TRUE(WaitAllEnded(180000));
    // Three times the measured run plus one second, kept between 5 and 40: 2000 ms gives 7 s, 500
    // ms gives 2 and is raised to 5, 20000 ms gives 61 and is cut to 40.
    const int timeout = std::clamp<int>(static_cast<int>(t.elapsed() * 3 / 1000) + 1, 5, 40);

    const qint64 id = AddSearch({{"VLURL", Url("hang")},
                                 {"VLfind", "Partial"},
                                 {"VLasie", 1},
                                 {"VLsearchtimeout", timeout}});
    // Leaves the measuring run out of the times checked below.
    t.restart();
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded(180000));
    // Shows that the run used its whole time-out and did not give up early on an unfinished page.
    EXPECT_GE(t.elapsed(), timeout * 1000);
    // Well before the page would end (after 120 s): the run did not wait for it.
    EXPECT_LT(t.elapsed(), timeout * 1000 + 60000);
    // The text the document held by then is tested.
    EXPECT_EQ(Row(id).value("VLlaststatus"), "F") << LogLines().join('\n').toStdString();
    EXPECT_EQ(Row(id).value("VLactive").toInt(), 1);
}

TEST_F(BrowserRuns, TimeOutBeyondAnyWaitStillLetsTheReadyPageBeTested) {
    // An older wizard stored 1e999 and the like; the run waits for the page as for any other.
    const qint64 id = AddSearch({{"VLURL", Url("slow/1500/shop.html")},
                                 {"VLfind", "sale"},
                                 {"VLasie", 1},
                                 {"VLsearchtimeout", 1e300}});
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    EXPECT_EQ(Row(id).value("VLlaststatus"), "F") << LogLines().join('\n').toStdString();
    EXPECT_EQ(Row(id).value("VLactive").toInt(), 1);
}

TEST_F(BrowserRuns, APageWhoseScriptWritesMoreThanTheLimitEndsAsUnreachable) {
    // The real limit is 64 MB; 1 MB shows the same with pages the machine makes in a moment.
    constexpr qint64 kLimit = 1024 * 1024;
    // The limit is static, so RestoreLimit sets it back in its destructor, which also runs when an
    // ASSERT leaves the test early.
    worker::frmevent::SetBrowserPageLimit(kLimit);
    struct RestoreLimit {
        ~RestoreLimit() { worker::frmevent::SetBrowserPageLimit(0); }
    } restore;
    // Divided by 9 because each repeat writes 9 characters: 139810 repeats make 1 258 290
    // characters against a limit of 1 048 576, and 104857 repeats on the next line make 943 713.
    WritePage("over.html", Scripted(kLimit * 12 / 10 / 9)); // 20 % over the limit
    WritePage("under.html", Scripted(kLimit * 9 / 10 / 9)); // 10 % under it
    const qint64 over = ScriptedSearch("over.html");
    const qint64 under = ScriptedSearch("under.html");
    // Both run at once, so that the under page also shows that a neighbour's refusal does not
    // touch it.
    StartWorker(over);
    StartWorker(under);
    ASSERT_TRUE(WaitAllEnded(180000));

    const QString log = LogLines().join('\n');
    // The row ends like that of an address that cannot be fetched: VLactive stays 3, no status is
    // written, and the second message to the main window is left out.
    EXPECT_EQ(Row(over).value("VLactive").toInt(), 3);
    EXPECT_TRUE(Row(over).value("VLlaststatus").isNull());
    EXPECT_TRUE(log.contains("A download failed... The page is larger than 1 MB."))
        << log.toStdString();
    EXPECT_TRUE(log.contains(" URL: " + Url("over.html") + " not reachable"));
    EXPECT_EQ(main_.events().count("updated " + QString::number(over)), 1) << "start only";

    EXPECT_EQ(Row(under).value("VLlaststatus"), "F");
    EXPECT_EQ(Row(under).value("VLactive").toInt(), 1);
    EXPECT_EQ(log.count("The page is larger than"), 1);
}

TEST_F(BrowserRuns, APageWhoseTextFindsNoRoomInTheBudgetEndsAsUnreachable) {
    // The text is held as the page's read and as the run's page text: with 1 MB for all pages,
    // 270 000 characters (twice 540 kB) find no room, 90 000 do.
    constexpr qint64 kBudget = 1024 * 1024;
    platform::PageBudget::SetLimit(kBudget);
    platform::PageBudget::ResetPeak();
    struct RestoreBudget {
        ~RestoreBudget() { platform::PageBudget::SetLimit(0); }
    } restore;
    // A character takes two bytes and the text is held twice: 270 000 characters need 1 080 000
    // bytes, more than the 1 048 576 there are, while 90 000 need 360 000.
    WritePage("over.html", Scripted(30000));
    WritePage("under.html", Scripted(10000));
    // One after the other, so that neither takes the other's room.
    const qint64 over = ScriptedSearch("over.html");
    StartWorker(over);
    ASSERT_TRUE(WaitAllEnded(180000));
    // The page goes on the engine's side after its worker, and gives its room back with it.
    ASSERT_TRUE(WaitFor(
        [] { return platform::browser::LivePages() == 0 && platform::PageBudget::Held() == 0; },
        10000));
    const qint64 under = ScriptedSearch("under.html");
    StartWorker(under);
    ASSERT_TRUE(WaitAllEnded(180000));

    const QString log = LogLines().join('\n');
    EXPECT_EQ(Row(over).value("VLactive").toInt(), 3);
    EXPECT_TRUE(Row(over).value("VLlaststatus").isNull());
    EXPECT_TRUE(log.contains(worker::frmevent::PageBudgetLine(kBudget))) << log.toStdString();
    EXPECT_TRUE(log.contains(" URL: " + Url("over.html") + " not reachable"));
    EXPECT_EQ(Row(under).value("VLlaststatus"), "F");
    // One refusal in the whole log, so the smaller page found its room.
    EXPECT_EQ(log.count("The pages being read at once"), 1);
    EXPECT_LE(platform::PageBudget::Peak(), kBudget);
    // Waits because the bytes may come back a little after the worker has ended. RestoreBudget
    // lifts the limit only after this.
    EXPECT_TRUE(WaitFor([] { return platform::PageBudget::Held() == 0; }, 10000));
}

TEST_F(BrowserRuns, WorkerWindowCarriesItsCaptionAndProperties) {
    const qint64 id =
        AddSearch({{"VLURL", Url("slow/1500/shop.html")}, {"VLfind", "sale"}, {"VLasie", 1}});
    StartWorker(id);
    const QString caption = "TLVantorel" + QString::number(id);
    platform::HWND hwnd = 0;
    ASSERT_TRUE(
        WaitFor([&] { return (hwnd = platform::FindWindowByCaption(caption)) != 0; }, 5000));
    EXPECT_EQ(platform::GetProp(hwnd, "MAINHWND").value<platform::HWND>(), 4242);
    // The cast to MainForm* comes first because a base part may have another address than the
    // whole object, and the window keeps the address of the MainForm.
    EXPECT_EQ(platform::GetProp(hwnd, "OBJPTR").value<quintptr>(),
              reinterpret_cast<quintptr>(static_cast<MainForm*>(&main_)));
    ASSERT_TRUE(WaitAllEnded());
    // hwnd still has the value found during the run, so this shows that the window went with its
    // worker.
    EXPECT_FALSE(platform::IsWindow(hwnd));
    EXPECT_EQ(Row(id).value("VLlaststatus"), "F");
}

TEST_F(BrowserRuns, RowDeletedWhileItsWorkerRuns) {
    const qint64 id = AddSearch({{"VLURL", Url("slow/1000/shop.html")},
                                 {"VLfind", "sale"},
                                 {"VLasie", 1},
                                 {"VLchkunique", 0}});
    StartWorker(id);
    // Deleted once the worker has read it and is fetching the page.
    ASSERT_TRUE(WaitFor([&] { return LogLines().join('\n').contains(" Case, Search: "); }, 5000));
    {
        platform::db::Connection db;
        db.Open(connStr_);
        db.Execute("DELETE FROM search WHERE VLid = ?", {id});
    }
    ASSERT_TRUE(WaitAllEnded());
    EXPECT_FALSE(RowExists(id)); // the run's statements change no row
    // Both messages, at the start and at the end, are still sent although the row is gone.
    EXPECT_EQ(main_.events().size(), 2);
}

TEST_F(BrowserRuns, PausedRowIsNotLoadedAndEndsAsUnreachable) {
    const qint64 id = Browser("sale", {{"VLactive", 0}});
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    const QVariantMap row = Row(id);
    EXPECT_EQ(row.value("VLactive").toInt(), 0);
    EXPECT_TRUE(row.value("VLlaststatus").isNull());
    const QString log = LogLines().join('\n');
    // The run never gets an address, so the one it logs is the bare scheme and slash put around an
    // empty text.
    EXPECT_TRUE(
        log.contains("Error loading URL or Keyword from search # " + QString::number(id) + "."));
    EXPECT_TRUE(log.contains(" URL: http:/// not reachable"));
}

TEST_F(BrowserRuns, StatementsWaitForADatabaseLockedForAMoment) {
    const qint64 id = Browser("sale", {{"VLdelete", 0}});
    platform::db::Connection locker;
    locker.Open(connStr_);
    // Takes SQLite's write lock at once, not at the first change, so it is held before the worker
    // starts.
    locker.Execute("BEGIN IMMEDIATE");
    locker.Execute("UPDATE search SET VLemail = 'x' WHERE VLid = ?", {id});
    StartWorker(id);
    // The worker reads (WAL lets it) and waits with its writes while the lock is held.
    WaitFor([] { return false; }, 1500);
    // Frees the lock. Had the worker's statements failed instead of waiting, the status would
    // still be null below.
    locker.Execute("COMMIT");
    ASSERT_TRUE(WaitAllEnded());
    EXPECT_EQ(Row(id).value("VLlaststatus"), "F");
    EXPECT_EQ(Row(id).value("VLactive").toInt(), 1);
}

TEST_F(BrowserRuns, LogLinesOfARunAndLowerCaseTrueLogsNothing) {
    const qint64 id = Browser("big sale", {{"VLignorecase", 1}});
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    const QStringList lines = LogLines();
    // A run that sets off no notification writes two lines, one when it starts and one naming its
    // search. "No Case" comes from VLignorecase.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(" " + QString::number(id) + " running \""))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(" Trd: "));
    EXPECT_TRUE(
        lines[1].endsWith(" No Case, Search: " + Url("shop.html") + " for keyword: big sale.\""))
        << lines[1].toStdString();

    // Clears the first run's lines; the empty log at the end then speaks for the second run alone.
    QFile::remove(store::LogFilePath());
    // The value is compared with its case: "True" turns logging on, "true" does not.
    store::SaveSetting("LogEvents", "true");
    StartWorker(Browser("nothing like it"));
    ASSERT_TRUE(WaitAllEnded());
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(RunFixture, RawSearchOfAnHttpsAddressFailsAtOnce) {
    const qint64 id = AddSearch({{"VLURL", "https://127.0.0.1/"}, {"VLfind", "x"}});
    StartWorker(id);
    // A much shorter wait than the slow pages get, since the fetch has to fail without using up a
    // time-out.
    ASSERT_TRUE(WaitAllEnded(20000));
    EXPECT_EQ(Row(id).value("VLactive").toInt(), 3);
    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.contains("A download failed... Error:")) << log.toStdString();
    // The address begins with "http", so it is fetched and logged as it stands.
    EXPECT_TRUE(log.contains(" URL: https://127.0.0.1/ not reachable")) << log.toStdString();
}

TEST_F(RunFixture, ASearchThatCannotBeReadIsLoggedWithTheDatabasesReason) {
    // make prepares a file that cannot serve as the search database, and reason is the text that
    // SQLite gives for it.
    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
        const char* reason;
    } cases[] = {
        {"no database",
         [](const QString& path) {
             QFile f(path);
             // A fatal assertion returns from the function it stands in, here the lambda, which
             // must return void for that.
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray("This is a letter, not a database.\n").repeated(200));
         },
         "file is not a database"},
        {"no table",
         [](const QString& path) {
             platform::db::Connection c;
             // A valid database, so opening it succeeds and the failure comes from the query for
             // the search table.
             c.Open("Data Source=" + path, "CREATE TABLE other (x)");
         },
         "no such table: search"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty log, so it cannot be satisfied by the line of the one
        // before.
        QFile::remove(store::LogFilePath());
        const QString path = folder_.file(QString(c.what).replace(' ', '_') + ".mdb");
        c.make(path);
        // Has to be saved before the worker starts, since this setting is what leads the worker to
        // the prepared file.
        store::SaveSetting("ConnectionString", "Data Source=" + path);
        StartWorker(7);
        ASSERT_TRUE(WaitAllEnded());
        const QString log = LogLines().join('\n');
        // The closing quote ends the logged text, so the reason must be the last thing in it. 7 is
        // merely the id handed to the worker; no row is added for it.
        EXPECT_TRUE(log.contains("Error loading URL or Keyword from search # 7. " +
                                 QString(c.reason) + "\""))
            << log.toStdString();
    }
}

TEST_F(RunFixture, LogEventsWrittenWithBlanksAroundTheEqualsSignTurnsLoggingOn) {
    const QString settings = platform::ConfigFolder("Vantorel") + "/settings.ini";
    QFile f(settings);
    // The file is edited directly, because the point is a line written by hand and not in the form
    // that saving a setting produces.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    // Without this a changed file format would make the replacement do nothing, and the test would
    // pass on the untouched line.
    ASSERT_TRUE(text.contains("LogEvents=True\n"));
    text.replace("LogEvents=True\n", "LogEvents = True\n");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    // The search itself is of no interest: its fetch fails quickly, and the "running" line is
    // written whatever the outcome.
    const qint64 id = AddSearch({{"VLURL", "https://127.0.0.1/"}, {"VLfind", "x"}});
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded(20000));
    EXPECT_TRUE(LogLines().join('\n').contains(" " + QString::number(id) + " running "));
}
