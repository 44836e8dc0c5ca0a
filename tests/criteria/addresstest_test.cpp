// The editor's hidden Test button opens its address test window on the editor's thread.
#include "dialogs/testurl/frmtesturl.h"
#include "editorfixture.h"
#include "http/dataconnection.h"
#include "platform/window.h"
#include "tests/http/scriptedserver.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using testing_support::WaitFor;

TEST_F(EditorTest, HiddenTestButtonOpensTheAddressTestOnTheEditorsThread) {
    using namespace http_test;
    // Started first, because the typed address carries the port the server reports.
    ScriptedServer server(Answer(HttpReply("HTTP/1.0 200 OK", {}, "page")));
    criteria::frmCriteria* e = Open(0);
    ASSERT_NE(e, nullptr);
    const QString address = QStringLiteral("127.0.0.1:%1/news").arg(server.port());
    Type(C<QLineEdit>(e, "txturl"), address);
    C<QPushButton>(e, "cmdtest")->click();

    auto* test = e->findChild<frmTestURL*>();
    ASSERT_NE(test, nullptr);
    EXPECT_TRUE(test->isVisible());
    EXPECT_EQ(test->lblurl->text(), address);
    // Both windows and the HTTP client must share one thread: queued events of a QObject are
    // handled by the thread it belongs to.
    QThread* editorThread = platform::WindowThread(e->hwnd());
    EXPECT_EQ(platform::WindowThread(test->hwnd()), editorThread);
    EXPECT_EQ(test->client()->thread(), editorThread);

    QTest::mouseClick(test->cmdtest, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return server.requests().size() == 1; }, 5000));
    EXPECT_TRUE(server.requests()[0].startsWith("GET http://" + address.toLatin1() + " HTTP/1.0"));
}
