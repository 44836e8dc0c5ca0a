#include "platform/apartment.h"
#include "platform/browser/engine.h"
#include "platform/browser/enginestart.h"
#include "platform/browser/renderwatch.h"
#include "platform/browser/webbrowser.h"
#include "platform/pagebudget.h"
#include "tests/support/childtest.h"
#include "tests/support/peer.h"
#include "tests/support/storingpage.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using platform::browser::WebBrowser;
using namespace testing_support;

namespace {

// Pages served by a real HTTP server on the loopback address.
class BrowserTest : public ::testing::Test {
protected:
    void SetUpPage(const QString& name, const QByteArray& body) {
        QFile f(pages_.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    }
    void SetUp() override {
        SetUpPage("page.html",
                  "<html><head><title>Stock list</title></head><body>"
                  "<p>Visible words</p>"
                  "<div style='display:none'>hidden treasure</div>"
                  "<script>var p = document.createElement('p');"
                  "p.textContent = 'inserted by script'; document.body.appendChild(p);</script>"
                  "</body></html>");
        SetUpPage("late.html", "<html><body><p>early</p><script>setTimeout(function () {"
                               "document.body.appendChild(document.createTextNode('late words'));"
                               "}, 300);</script></body></html>");
        SetUpPage("plain.txt", "just a text file");
        SetUpPage("moves.html", "<html><body>on the way<script>"
                                "location.replace('page.html');</script></body></html>");
        SetUpPage("store.html", StoringPage(false));
        SetUpPage("storing.html", StoringPage(true));
        SetUpPage("usage.html", StorageUsagePage());
        SetUpPage("refresh.html",
                  "<html><head><meta http-equiv='refresh' content='0; url=page.html'>"
                  "</head><body>soon</body></html>");
        port_ = FreeLoopbackPort();
        ASSERT_TRUE(server_.Start(
            "/usr/bin/python3",
            {SourceDir() + "/tests/peers/pageserver.py", QString::number(port_), pages_.path()},
            port_))
            << server_.error().toStdString();
    }
    QString Url(const QString& path) const {
        return QString("http://127.0.0.1:%1/%2").arg(port_).arg(path);
    }

    TempFolder pages_;
    PeerProcess server_;
    quint16 port_ = 0;
};

bool WaitLoaded(const WebBrowser& wb, int ms = 20000) {
    return WaitFor([&] { return wb.NavigationComplete(); }, ms);
}

// Waits until a page's title starts with this word and gives the number after it, or -1.
qint64 TitleNumber(WebBrowser& wb, const QString& word, int ms) {
    qint64 n = -1;
    WaitFor(
        [&] {
            wb.RefreshDocument(2000);
            const QString title = wb.Title();
            if (!title.startsWith(word + ' '))
                return false;
            n = title.mid(word.size() + 1).toLongLong();
            return true;
        },
        ms);
    return n;
}

} // namespace

TEST_F(BrowserTest, ReadsTitleAndShownTextAfterScriptsRan) {
    WebBrowser wb;
    int begun = 0, completed = 0;
    QObject::connect(&wb, &WebBrowser::DownloadBegin, [&] { ++begun; });
    QObject::connect(&wb, &WebBrowser::DownloadComplete, [&] { ++completed; });
    EXPECT_EQ(wb.ReadyState(), platform::browser::READYSTATE_UNINITIALIZED);
    EXPECT_TRUE(wb.DocumentTypeName().isEmpty());

    wb.Navigate(Url("page.html"));
    EXPECT_TRUE(wb.Busy());
    ASSERT_TRUE(WaitLoaded(wb));
    WaitFor([&] { return completed > 0; }, 2000);

    EXPECT_FALSE(wb.Busy());
    EXPECT_EQ(wb.ReadyState(), platform::browser::READYSTATE_COMPLETE);
    EXPECT_EQ(wb.DocumentTypeName(), "HTMLDocument");
    EXPECT_EQ(wb.Title(), "Stock list");
    EXPECT_TRUE(wb.BodyText().contains("Visible words"));
    EXPECT_TRUE(wb.BodyText().contains("inserted by script"));
    EXPECT_FALSE(wb.BodyText().contains("hidden treasure"));
    EXPECT_FALSE(wb.LoadFailed());
    EXPECT_GE(begun, 1);
    EXPECT_EQ(begun, completed);
}

TEST_F(BrowserTest, PageThatMovesOnEndsOnTheLastDocument) {
    for (const char* start : {"moves.html", "refresh.html"}) {
        WebBrowser wb;
        int begun = 0, completed = 0;
        QObject::connect(&wb, &WebBrowser::DownloadBegin, [&] { ++begun; });
        QObject::connect(&wb, &WebBrowser::DownloadComplete, [&] { ++completed; });
        wb.Navigate(Url(start));
        // Ready means: complete, not busy, and every download that began has completed.
        ASSERT_TRUE(WaitFor(
            [&] {
                return wb.NavigationComplete() && !wb.Busy() && begun == completed &&
                       wb.Title() == "Stock list";
            },
            20000))
            << start << " " << begun << "/" << completed << " " << wb.Title().toStdString();
        EXPECT_TRUE(wb.BodyText().contains("inserted by script"));
    }
}

TEST_F(BrowserTest, RefreshSeesTextAScriptAddedAfterTheLoad) {
    WebBrowser wb;
    wb.Navigate(Url("late.html"));
    ASSERT_TRUE(WaitLoaded(wb));
    // Each refresh reads the document anew; the text comes within the timer's 300 ms.
    EXPECT_TRUE(WaitFor(
        [&] { return wb.RefreshDocument(2000) && wb.BodyText().contains("late words"); }, 5000));
}

TEST_F(BrowserTest, TextOverTheLimitStaysInThePage) {
    SetUpPage("made.html", "<html><head><title>Made</title></head><body><script>"
                           "document.body.appendChild(document.createTextNode("
                           "'big sale '.repeat(2000)));</script></body></html>");
    WebBrowser wb;
    wb.Navigate(Url("made.html"));
    ASSERT_TRUE(WaitLoaded(wb));
    const qsizetype whole = wb.Title().size() + wb.BodyText().size();
    ASSERT_GT(whole, 18000);
    EXPECT_FALSE(wb.TextTooLarge());

    // A text of exactly the limit is read whole; one character more and nothing crosses over.
    wb.SetTextLimit(whole);
    ASSERT_TRUE(wb.RefreshDocument(10000));
    EXPECT_FALSE(wb.TextTooLarge());
    EXPECT_EQ(wb.Title(), "Made");
    EXPECT_EQ(wb.Title().size() + wb.BodyText().size(), whole);

    wb.SetTextLimit(whole - 1);
    ASSERT_TRUE(wb.RefreshDocument(10000));
    EXPECT_TRUE(wb.TextTooLarge());
    EXPECT_TRUE(wb.Title().isEmpty());
    EXPECT_TRUE(wb.BodyText().isEmpty());
    EXPECT_EQ(wb.DocumentTypeName(), "HTMLDocument") << "the page is still a loaded page";

    // The read at the end of a load keeps to the limit too; a new load starts afresh.
    WebBrowser small;
    small.SetTextLimit(1000);
    small.Navigate(Url("made.html"));
    ASSERT_TRUE(WaitLoaded(small));
    EXPECT_TRUE(small.TextTooLarge());
    EXPECT_TRUE(small.BodyText().isEmpty());
    small.Navigate(Url("page.html"));
    ASSERT_TRUE(
        WaitFor([&] { return small.NavigationComplete() && !small.TextTooLarge(); }, 20000));
    EXPECT_EQ(small.Title(), "Stock list");
}

TEST_F(BrowserTest, TextWithoutRoomInThePageBudgetStaysInThePage) {
    SetUpPage("made.html", "<html><head><title>Made</title></head><body><script>"
                           "document.body.appendChild(document.createTextNode("
                           "'big sale '.repeat(20000)));</script></body></html>");
    using platform::PageBudget;
    struct RestoreBudget {
        ~RestoreBudget() { PageBudget::SetLimit(0); }
    } restore;
    // 180 000 characters are 360 kB of text: no room in 256 kB, room in 4 MB.
    PageBudget::SetLimit(256 * 1024);
    PageBudget::ResetPeak();
    {
        WebBrowser wb;
        wb.Navigate(Url("made.html"));
        ASSERT_TRUE(WaitLoaded(wb));
        EXPECT_TRUE(wb.TextOverBudget());
        EXPECT_FALSE(wb.TextTooLarge());
        EXPECT_TRUE(wb.Title().isEmpty());
        EXPECT_TRUE(wb.BodyText().isEmpty());
        EXPECT_EQ(wb.DocumentTypeName(), "HTMLDocument") << "the page is still a loaded page";
        EXPECT_LE(PageBudget::Peak(), 256 * 1024);

        PageBudget::SetLimit(4 * 1024 * 1024);
        ASSERT_TRUE(wb.RefreshDocument(10000));
        EXPECT_FALSE(wb.TextOverBudget());
        EXPECT_EQ(wb.Title(), "Made");
        const qint64 chars = wb.Title().size() + wb.BodyText().size();
        EXPECT_GT(chars, 180000);
        EXPECT_GE(PageBudget::Held(), 2 * chars) << "the text held counts";
    }
    EXPECT_TRUE(WaitFor([] { return PageBudget::Held() == 0; }, 10000));
}

TEST_F(BrowserTest, PlainTextIsNotAnHtmlDocument) {
    WebBrowser wb;
    wb.Navigate(Url("plain.txt"));
    ASSERT_TRUE(WaitLoaded(wb));
    EXPECT_NE(wb.DocumentTypeName(), "HTMLDocument");
    EXPECT_FALSE(wb.DocumentTypeName().isEmpty());
}

TEST_F(BrowserTest, UnreachableAddressEndsWithAnEmptyDocument) {
    WebBrowser wb;
    wb.Navigate(QString("http://127.0.0.1:%1/").arg(FreeLoopbackPort()));
    ASSERT_TRUE(WaitLoaded(wb));
    EXPECT_TRUE(wb.LoadFailed());
    EXPECT_FALSE(wb.Busy());
    EXPECT_TRUE(wb.Title().isEmpty());
    EXPECT_TRUE(wb.BodyText().isEmpty());
}

TEST_F(BrowserTest, PageThatNeverCompletesStaysBusy) {
    WebBrowser wb;
    wb.Navigate(Url("hang"));
    WaitFor([] { return false; }, 1500);
    EXPECT_TRUE(wb.Busy());
    EXPECT_FALSE(wb.NavigationComplete());
    EXPECT_LT(wb.ReadyState(), platform::browser::READYSTATE_COMPLETE);
    EXPECT_TRUE(wb.RefreshDocument(5000)); // whatever the document holds so far can be read
}

TEST_F(BrowserTest, APageOverTheEnginesBoundIsEndedWithItsProcess) {
    using platform::browser::RenderWatch;
    WebBrowser wb;
    wb.Navigate(Url("hang"));
    QList<qint64> pids;
    ASSERT_TRUE(WaitFor(
        [&] {
            pids = RenderWatch::ProcessIds();
            return !pids.isEmpty();
        },
        30000));
    EXPECT_GT(RenderWatch::ProcessMemory(pids.first()), 0);
    EXPECT_FALSE(wb.EndedOverEngineBound());

    // Any process passes a bound of one byte.
    RenderWatch::SetLimit(1);
    struct RestoreBound {
        ~RestoreBound() { RenderWatch::SetLimit(0); }
    } restore;
    ASSERT_TRUE(WaitLoaded(wb, 30000));
    EXPECT_TRUE(wb.EndedOverEngineBound());
    EXPECT_FALSE(wb.PageProcessEnded());
    EXPECT_TRUE(wb.LoadFailed());
    EXPECT_FALSE(wb.Busy());
    EXPECT_TRUE(wb.BodyText().isEmpty());
    EXPECT_TRUE(WaitFor([] { return platform::browser::LivePages() == 0; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return RenderWatch::ProcessMemory(pids.first()) == 0; }, 10000));
}

// What pages store through the engine (CacheStorage, IndexedDB) the engine keeps in this
// process, in memory, until their profile goes; and any new page of the same origin sees it.
TEST_F(BrowserTest, WhatAPageStoredGoesOnceThePageHasGone) {
    for (const char* kind : {"cache", "idb"}) {
        SCOPED_TRACE(kind);
        {
            // 128 MB, within the engine's own quota of an origin on any machine of 4 GB or more.
            WebBrowser wb;
            wb.Navigate(Url("store.html?max=8&kind=") + kind);
            ASSERT_TRUE(WaitLoaded(wb));
            ASSERT_EQ(TitleNumber(wb, "stored", 150000), 8);
        }
        ASSERT_TRUE(WaitFor([] { return platform::browser::LivePages() == 0; }, 10000));
        WebBrowser usage;
        usage.Navigate(Url("usage.html"));
        ASSERT_TRUE(WaitLoaded(usage));
        EXPECT_EQ(TitleNumber(usage, "usage", 10000), 0);
    }
}

TEST_F(BrowserTest, OnceStorageIsSeenNewPagesDoNotShareItWhileOlderPagesStillRun) {
    // A page that stays: with searches one after the other the engine is never without pages.
    WebBrowser plain;
    plain.Navigate(Url("page.html"));
    ASSERT_TRUE(WaitLoaded(plain));
    WebBrowser wb;
    wb.Navigate(Url("store.html?max=24&kind=cache")); // 384 MB
    ASSERT_TRUE(WaitLoaded(wb));
    // Slow in a sanitizer build on a loaded machine.
    ASSERT_EQ(TitleNumber(wb, "stored", 150000), 24);
    // Seen within a few of the engine's samples; the pages that stored it are still alive.
    qint64 seen = -1;
    EXPECT_TRUE(WaitFor(
        [&] {
            WebBrowser usage;
            usage.Navigate(Url("usage.html"));
            seen = WaitLoaded(usage) ? TitleNumber(usage, "usage", 10000) : -1;
            return seen == 0;
        },
        30000))
        << seen;
    EXPECT_FALSE(plain.LoadFailed());
    EXPECT_EQ(plain.Title(), "Stock list");
}

TEST_F(BrowserTest, APageStoringWithoutEndIsEndedOverTheEnginesBound) {
    using platform::browser::RenderWatch;
    // Blobs are held in this process, not in the page's: a page keeps them while it lives.
    // 768 MB is passed within seconds, and well above what a page process takes.
    RenderWatch::SetLimit(768LL * 1024 * 1024);
    struct RestoreBound {
        ~RestoreBound() { RenderWatch::SetLimit(0); }
    } restore;
    WebBrowser wb;
    wb.Navigate(Url("storing.html?kind=blob"));
    ASSERT_TRUE(WaitLoaded(wb, 60000));
    EXPECT_TRUE(wb.EndedOverEngineBound());
    EXPECT_TRUE(wb.LoadFailed());
    EXPECT_TRUE(WaitFor([] { return platform::browser::LivePages() == 0; }, 10000));
}

// Runs fn on thread t while the caller waits.
void RunOn(QThread* t, const std::function<void()>& fn) {
    auto* ctx = new QObject;
    ctx->moveToThread(t);
    QMetaObject::invokeMethod(ctx, fn, Qt::BlockingQueuedConnection);
    ctx->deleteLater();
}

TEST_F(BrowserTest, WorksFromOtherThreadsAndSharesOneEngine) {
    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<QThread>> threads;
    std::vector<WebBrowser*> browsers(kThreads, nullptr);
    std::atomic<int> completes{0};
    std::atomic<int> wrongThread{0};
    for (int i = 0; i < kThreads; ++i) {
        threads.push_back(std::make_unique<QThread>());
        threads.back()->start();
        RunOn(threads.back().get(), [&, i] {
            browsers[i] = new WebBrowser;
            QObject::connect(browsers[i], &WebBrowser::DownloadComplete, [&, i] {
                if (QThread::currentThread() != browsers[i]->thread())
                    ++wrongThread;
                ++completes;
            });
            browsers[i]->Navigate(Url("page.html"));
        });
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            for (auto* b : browsers)
                if (!b->NavigationComplete())
                    return false;
            return true;
        },
        30000));
    EXPECT_TRUE(WaitFor([&] { return completes.load() >= kThreads; }, 5000));
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(platform::browser::LivePages(), kThreads);
    for (auto* b : browsers)
        EXPECT_TRUE(b->BodyText().contains("inserted by script"));

    for (int i = 0; i < kThreads; ++i) {
        RunOn(threads[i].get(), [&, i] { delete browsers[i]; });
        threads[i]->quit();
        threads[i]->wait();
    }
    // The pages go on the engine's thread once their owners are gone.
    EXPECT_TRUE(WaitFor([] { return platform::browser::LivePages() == 0; }, 5000));
}

TEST_F(BrowserTest, PagesGoBeforeTheProfileWhenTheProcessEnds) {
    // The test runs itself again in a child that ends with a page alive in the engine; the
    // engine complains on its way out when a page outlives its profile.
    const char* kChild = "VANTOREL_BROWSER_EXIT_CHILD";
    WebBrowser wb;
    wb.Navigate(Url("page.html"));
    ASSERT_TRUE(WaitLoaded(wb));
    if (qEnvironmentVariableIsSet(kChild))
        return;

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChild, "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=BrowserTest.PagesGoBeforeTheProfileWhenTheProcessEnds"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains("still not deleted")) << err.toStdString();
}

TEST_F(BrowserTest, WithoutRoomForItsThreadsTheEngineDoesNotStartAndTheProcessGoesOn) {
    // Under a low limit on the user's tasks the engine cannot make its threads, and it would
    // end the whole process. In a child process of its own, where the engine has not started.
    if (!RunsInChild("VANTOREL_ENGINE_TASKS_CHILD", 120000))
        return;
    ASSERT_FALSE(platform::browser::EngineStarted());
    {
        TaskLimit limit(8);
        ASSERT_EQ(limit.error(), "");
        EXPECT_THROW(platform::browser::ReserveEngine(), platform::ThreadRefused);
        // A page asked for all the same fails at once.
        WebBrowser wb;
        wb.Navigate(Url("page.html"));
        ASSERT_TRUE(WaitLoaded(wb));
        EXPECT_TRUE(wb.LoadFailed());
        EXPECT_FALSE(platform::browser::EngineStarted());
    }
    // With room again the engine starts, and pages load.
    platform::browser::ReserveEngine();
    EXPECT_TRUE(platform::browser::EngineStarted());
    WebBrowser wb;
    wb.Navigate(Url("page.html"));
    ASSERT_TRUE(WaitLoaded(wb));
    EXPECT_FALSE(wb.LoadFailed());
    EXPECT_EQ(wb.Title(), "Stock list");
    // A started engine still needs room for a page's renderer.
    TaskLimit limit(8);
    ASSERT_EQ(limit.error(), "");
    EXPECT_THROW(platform::browser::ReserveEngine(), platform::ThreadRefused);
}

TEST_F(BrowserTest, APageLoadedButNotYetReadGoesOnWhenItsProcessIsEnded) {
    using platform::browser::RenderWatch;
    // After its load a script holds the page's process, so the text is not read yet when the
    // process is ended.
    SetUpPage("busy.html", "<html><body><p>big sale</p><script>"
                           "addEventListener('load', function () { setTimeout(function () {"
                           "var t = Date.now(); while (Date.now() - t < 2000); }, 0); });"
                           "</script></body></html>");
    WebBrowser wb;
    int begun = 0, completed = 0;
    QObject::connect(&wb, &WebBrowser::DownloadBegin, [&] { ++begun; });
    QObject::connect(&wb, &WebBrowser::DownloadComplete, [&] { ++completed; });
    wb.Navigate(Url("busy.html"));
    ASSERT_TRUE(WaitFor([&] { return completed == 1; }, 30000));
    ASSERT_FALSE(wb.NavigationComplete());
    const QList<qint64> pids = RenderWatch::ProcessIds();
    ASSERT_EQ(pids.size(), 1);
    RenderWatch::MovePages(pids.first());

    ASSERT_TRUE(WaitLoaded(wb, 30000));
    EXPECT_FALSE(wb.LoadFailed());
    EXPECT_FALSE(wb.PageProcessEnded());
    EXPECT_FALSE(wb.EndedOverEngineBound());
    EXPECT_TRUE(wb.BodyText().contains("big sale"));
    // Its run sees a download that completed, as many times as one began.
    EXPECT_EQ(begun, completed);
    EXPECT_TRUE(WaitFor([&] { return RenderWatch::ProcessMemory(pids.first()) == 0; }, 10000));
}

namespace {
std::atomic<int> g_consoleLines{0};
QtMessageHandler g_previousHandler = nullptr;
void CountConsoleLines(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains("console flood"))
        ++g_consoleLines;
    else if (g_previousHandler)
        g_previousHandler(type, context, text);
}
} // namespace

TEST_F(BrowserTest, WhatAPageWritesToItsConsoleIsNotWritten) {
    SetUpPage("console.html", "<html><body><p>quiet</p><script>"
                              "for (var i = 0; i < 100; i++) { console.error('console flood ' + i);"
                              "console.warn('console flood'); console.log('console flood'); }"
                              "</script></body></html>");
    g_consoleLines = 0;
    g_previousHandler = qInstallMessageHandler(CountConsoleLines);
    struct Restore {
        ~Restore() { qInstallMessageHandler(g_previousHandler); }
    } restore;
    WebBrowser wb;
    wb.Navigate(Url("console.html"));
    ASSERT_TRUE(WaitLoaded(wb));
    EXPECT_EQ(wb.BodyText().trimmed(), "quiet");
    WaitFor([] { return g_consoleLines > 0; }, 1000);
    EXPECT_EQ(g_consoleLines, 0);
}

TEST_F(BrowserTest, WithTheEngineInThisProcessTheWatchEndsThePageAndNeverThisProcess) {
    // Told to run as one process, the engine serves pages from this very process. In a child
    // of its own, where the engine has not started.
    if (!RunsInChild("VANTOREL_ENGINE_SINGLE_CHILD", 120000))
        return;
    ASSERT_FALSE(platform::browser::EngineStarted());
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--single-process");
    using platform::browser::RenderWatch;
    WebBrowser wb;
    wb.Navigate(Url("hang"));
    ASSERT_TRUE(WaitFor([] { return !RenderWatch::ProcessIds().isEmpty(); }, 30000));
    ASSERT_EQ(RenderWatch::ProcessIds().first(), QCoreApplication::applicationPid());
    RenderWatch::MovePages(QCoreApplication::applicationPid()); // not the engine's: nothing
    RenderWatch::SetLimit(1);
    ASSERT_TRUE(WaitLoaded(wb, 30000));
    RenderWatch::SetLimit(0);
    EXPECT_TRUE(wb.EndedOverEngineBound());
    EXPECT_TRUE(WaitFor([] { return platform::browser::LivePages() == 0; }, 10000));
}

TEST_F(BrowserTest, RunsReservedTogetherEachFindRoomForTheirRenderer) {
    // Runs reserved one after another, before any of their pages has a renderer process: each
    // renderer must still find room for its threads when it starts, or its pages are lost with
    // it. The limit has room for the engine and one renderer, not for one a run.
    if (!RunsInChild("VANTOREL_ENGINE_TASKS_CHILD", 120000))
        return;
    ASSERT_FALSE(platform::browser::EngineStarted());
    TaskLimit limit(platform::browser::kTasksToStartEngine + 2);
    ASSERT_EQ(limit.error(), "");
    int granted = 0;
    for (int run = 0; run < 3; ++run) {
        try {
            platform::browser::ReserveEngine();
            ++granted;
        } catch (const platform::ThreadRefused&) {
        }
    }
    ASSERT_GE(granted, 1);
    EXPECT_LT(granted, 3); // three renderers would not fit
    std::vector<std::unique_ptr<WebBrowser>> pages;
    for (int run = 0; run < granted; ++run) {
        pages.push_back(std::make_unique<WebBrowser>());
        pages.back()->Navigate(Url("page.html?" + QString::number(run)));
    }
    for (const auto& wb : pages) {
        ASSERT_TRUE(WaitLoaded(*wb));
        EXPECT_FALSE(wb->PageProcessEnded());
        EXPECT_FALSE(wb->LoadFailed());
        EXPECT_EQ(wb->Title(), "Stock list");
    }
    // Once their pages have gone, a later run has room again.
    pages.clear();
    EXPECT_TRUE(WaitFor(
        [] {
            try {
                platform::browser::ReserveEngine();
                return true;
            } catch (const platform::ThreadRefused&) {
                return false;
            }
        },
        30000));
    WebBrowser wb;
    wb.Navigate(Url("page.html"));
    ASSERT_TRUE(WaitLoaded(wb));
    EXPECT_FALSE(wb.PageProcessEnded());
    EXPECT_EQ(wb.Title(), "Stock list");
}
