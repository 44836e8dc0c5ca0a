// The desktop popup of a run, end to end: a real worker, a page on 127.0.0.1, the popup on the
// offscreen desktop, clicks through the injected opener.
#include "store/searchtable.h"
#include "store/settings.h"
#include "platform/apartment.h"
#include "tests/worker/runfixture.h"
#include "worker/popup/frmballoon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

using namespace worker_tests;
using testing_support::WaitFor;
using worker::popup::frmBalloon;

namespace {

// Hidden popups are left out. The order is that of topLevelWidgets, which Qt does not fix, so a
// caller may take first() only when exactly one popup is up.
QList<frmBalloon*> VisiblePopups() {
    QList<frmBalloon*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<frmBalloon*>(w); p && p->isVisible())
            out << p;
    return out;
}

// Counts hidden popups too, each match adding 1, so 0 means that every popup object is destroyed
// and not merely out of sight.
int LoadedPopups() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<frmBalloon*>(w) != nullptr;
    return n;
}

class PopupRuns : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        // The page holds "big sale" and "bread" but not "closing down", and the tests choose their
        // keywords by that.
        WritePage("shop.html", "<html><head><title>Corner shop</title></head>"
                               "<body><p>Fresh bread and big sale today</p></body></html>");
    }
    qint64 PopupSearch(const QString& keyword, QVariantMap more = {}) {
        // These three keys overwrite what the caller passed in more, so a test that needs another
        // VLURL has to change the stored row afterwards.
        more["VLURL"] = Url("shop.html");
        more["VLfind"] = keyword;
        more["VLDN"] = 1;
        return AddSearch(more);
    }
};

} // namespace

TEST_F(PopupRuns, AFoundKeywordShowsThePopupWhichOpensTheAddressAndClosesItself) {
    store::SaveSetting("DisplayTime", "2");
    const qint64 id = PopupSearch("big sale");
    QElapsedTimer t;
    // Started before the worker, so the time measured covers loading the page as well as showing
    // the popup.
    t.start();
    StartWorker(id);
    ASSERT_TRUE(WaitFor([] { return VisiblePopups().size() == 1; }, 30000));
    frmBalloon* p = VisiblePopups().first();
    const QString url = Url("shop.html");
    EXPECT_EQ(p->titleText(), "Vantorel Notification");
    EXPECT_EQ(p->lbl1Text(), "'big sale' was found");
    EXPECT_EQ(p->lbl2Text(), url);
    EXPECT_TRUE(p->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_GE(platform::RunningApartments(), 1) << "the popup keeps the worker's thread";
    EXPECT_TRUE(Panels().contains("Desktop Notification: big sale " + url));

    QTest::mouseClick(p->lbl1Box(), Qt::LeftButton);
    // Checked without waiting: the click must have reached the injected opener by the time
    // mouseClick returns.
    EXPECT_EQ(Opened(), QStringList{url});

    // Closed by its own timer after DisplayTime seconds, and with it the worker's thread goes.
    ASSERT_TRUE(WaitFor([] { return LoadedPopups() == 0; }, 10000));
    // A lower bound only, 100 ms under the 2 seconds of DisplayTime; a popup that closed as soon
    // as it was clicked would fall below it.
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_TRUE(WaitAllEnded(10000));
    EXPECT_EQ(Row(id).value("VLlaststatus"), "F");
}

TEST_F(PopupRuns, AReverseSearchShowsTheAttemptedAddress) {
    // With VLfindtoggle at 1 a keyword that is absent notifies: "closing down" is not on the page
    // and brings the popup.
    StartWorker(PopupSearch("closing down", {{"VLfindtoggle", 1}}));
    StartWorker(PopupSearch("big sale", {{"VLfindtoggle", 1}})); // present: no popup
    ASSERT_TRUE(WaitFor([] { return VisiblePopups().size() == 1; }, 30000));
    frmBalloon* p = VisiblePopups().first();
    EXPECT_EQ(p->lbl1Text(), "'closing down' was not found");
    EXPECT_EQ(p->lbl2Text(), "Attempted URL: " + Url("shop.html"));
    QTest::mouseClick(p->lbl2Box(), Qt::LeftButton);
    EXPECT_EQ(Opened(), QStringList{Url("shop.html")});
    ASSERT_TRUE(WaitAllEnded());
    // Counted only after both workers have ended, so a late entry from the search that should stay
    // silent would be seen.
    EXPECT_EQ(Panels().size(), 1);
}

TEST_F(PopupRuns, TwoSearchesNotifyingAtOnceShowTwoPopups) {
    // Long enough for the first popup to be still up when the second worker has loaded its page.
    store::SaveSetting("DisplayTime", "4");
    const qint64 a = PopupSearch("big sale");
    const qint64 b = PopupSearch("bread");
    StartWorker(a);
    StartWorker(b);
    ASSERT_TRUE(WaitFor([] { return VisiblePopups().size() == 2; }, 30000))
        << VisiblePopups().size();
    const QList<frmBalloon*> popups = VisiblePopups();
    QStringList texts{popups[0]->lbl1Text(), popups[1]->lbl1Text()};
    // Either worker may notify first, so the texts are sorted before they are compared.
    texts.sort();
    EXPECT_EQ(texts, QStringList({"'big sale' was found", "'bread' was found"}));
    EXPECT_EQ(popups[0]->pos(), popups[1]->pos()) << "one above the other at the same place";
    ASSERT_TRUE(WaitAllEnded());
    // No wait is needed here: a popup holds its worker's thread, so none may be left once all have
    // ended.
    EXPECT_EQ(LoadedPopups(), 0);
}

TEST_F(PopupRuns, AnAddressStoredWithoutASchemeIsShownWithOne) {
    // Stored as the editor stores it, without "http://".
    const QString stored = QString("127.0.0.1:%1/shop.html").arg(port_);
    const QString link = "http://" + stored;
    const struct {
        const char* what;
        int browser;
        int reverse;
        const char* keyword;
        QString lbl2;
    } cases[] = {
        {"raw", 0, 0, "big sale", link},
        {"browser", 1, 0, "big sale", link},
        {"browser, reverse", 1, 1, "closing down", "Attempted URL: " + link},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 id =
            PopupSearch(c.keyword, {{"VLasie", c.browser}, {"VLfindtoggle", c.reverse}});
        {
            // PopupSearch stores a full address, so the row is rewritten here, before the worker
            // starts and reads it.
            auto db = store::Connect(connStr_);
            db->Execute("UPDATE search SET VLURL = ? WHERE VLid = ?", {stored, id});
        }
        StartWorker(id);
        ASSERT_TRUE(WaitFor([] { return VisiblePopups().size() == 1; }, 30000));
        EXPECT_EQ(VisiblePopups().first()->lbl2Text(), c.lbl2);
        EXPECT_EQ(Panels().last(), "Desktop Notification: " + QString(c.keyword) + " " + link);
        // The popup of this case must be gone before the next one waits for exactly one visible
        // popup.
        ASSERT_TRUE(WaitAllEnded());
    }
}
