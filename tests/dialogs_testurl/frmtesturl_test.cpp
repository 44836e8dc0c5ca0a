// The address test: the address it fetches, the empty label, a fetch from a local server, and
// the editor's window.
#include "dialogs/testurl/frmtesturl.h"
#include "http/dataconnection.h"
#include "platform/window.h"
#include "tests/http/scriptedserver.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using namespace http_test;
using testing_support::WaitFor;

namespace {

TEST(TestURL, AddressIsCompletedBeforeTheFetch) {
    const struct {
        const char* label;
        const char* fetched;
    } cases[] = {
        {"www.example.com", "http://www.example.com/"},
        {"www.example.com/news/today.html", "http://www.example.com/news/today.html"},
        {"www.example.com/", "http://www.example.com/"},
        {"http://www.example.com", "http://www.example.com/"},
        {"http://www.example.com/a", "http://www.example.com/a"},
        {"https://www.example.com", "https://www.example.com/"},
        // The scheme test counts letter case, as the worker's does.
        {"HTTP://www.example.com", "http://HTTP://www.example.com"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frmTestURL::NormalisedAddress(QString::fromLatin1(c.label)),
                  QString::fromLatin1(c.fetched))
            << c.label;
}

TEST(TestURL, EmptyAddressDoesNothing) {
    frmTestURL w;
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(w.cmdtest, Qt::LeftButton);
    EXPECT_LT(t.elapsed(), 500);
    EXPECT_TRUE(w.lblurl->text().isEmpty());
    EXPECT_TRUE(w.client()->hostname().isEmpty());
    EXPECT_TRUE(w.client()->URL().isEmpty());
}

// The editor's thread: a thread of its own with its event loop, as an editor's apartment.
class TestURLOnEditorThread : public ::testing::Test {
protected:
    void SetUp() override { thread.start(); }
    void TearDown() override {
        // The windows go first; their clients are deleted on the thread before it ends.
        qDeleteAll(editor.findChildren<frmTestURL*>());
        thread.quit();
        thread.wait();
    }
    QThread thread;
    QWidget editor; // stands in for the search editor
};

TEST_F(TestURLOnEditorThread, TestFetchesTheAddressFromTheServerOnTheEditorsThread) {
    ScriptedServer server(
        Answer(HttpReply("HTTP/1.0 200 OK", {"Content-Type: text/html"}, "<html>page</html>")));
    ShowAddressTest(&editor, QString(), &thread);
    frmTestURL* w = AddressTestOf(&editor, &thread);
    EXPECT_EQ(w->client()->thread(), &thread);
    const QString bare = QStringLiteral("127.0.0.1:%1").arg(server.port());
    w->lblurl->setText(bare);
    QTest::mouseClick(w->cmdtest, Qt::LeftButton);
    EXPECT_EQ(w->lblurl->text(), "http://" + bare + "/");
    ASSERT_TRUE(WaitFor([&] { return server.requests().size() == 1; }, 5000));
    EXPECT_TRUE(server.requests()[0].startsWith("GET http://" + bare.toLatin1() + "/ HTTP/1.0\r\n"))
        << server.requests()[0].constData();
    EXPECT_TRUE(server.requests()[0].contains("\r\nHost: 127.0.0.1"));
    // Nothing of the reply is shown.
    EXPECT_TRUE(w->txtresponse->toPlainText().isEmpty());

    // A second test fetches again on the same client; an address with a path keeps it.
    w->lblurl->setText(bare + "/news/page.html");
    w->testURL();
    EXPECT_EQ(w->lblurl->text(), "http://" + bare + "/news/page.html");
    ASSERT_TRUE(WaitFor([&] { return server.requests().size() == 2; }, 5000));
    EXPECT_TRUE(server.requests()[1].startsWith("GET http://" + bare.toLatin1() +
                                                "/news/page.html HTTP/1.0\r\n"))
        << server.requests()[1].constData();
}

TEST_F(TestURLOnEditorThread, EditorShowsItsOneAddressTestWindow) {
    ShowAddressTest(&editor, "www.example.com", &thread);
    frmTestURL* test = AddressTestOf(&editor, &thread);
    EXPECT_TRUE(test->isVisible());
    EXPECT_EQ(test->windowTitle(), "Address (URL) Test");
    EXPECT_EQ(test->lblurl->text(), "www.example.com");
    EXPECT_EQ(platform::WindowThread(test->hwnd()), &thread);
    EXPECT_EQ(test->focusWidget(), test->txtresponse);

    // Close hides it; the editor shows the same window again with its new address.
    test->lbltimeout->setText("old");
    QTest::mouseClick(test->cmdclose, Qt::LeftButton);
    EXPECT_FALSE(test->isVisible());
    ShowAddressTest(&editor, "www.example.org", &thread);
    EXPECT_EQ(AddressTestOf(&editor, &thread), test);
    EXPECT_TRUE(test->isVisible());
    EXPECT_EQ(test->lblurl->text(), "www.example.org");
    EXPECT_TRUE(test->lbltimeout->text().isEmpty());

    // The close box unloads it; the next use makes a new one.
    test->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.findChildren<frmTestURL*>().isEmpty());
    ShowAddressTest(&editor, "www.example.net", &thread);
    EXPECT_EQ(AddressTestOf(&editor, &thread)->lblurl->text(), "www.example.net");
}

} // namespace
