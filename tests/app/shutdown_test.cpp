#include "tests/app/gridwindow.h"

#include <QThread>
#include <QWidget>

using namespace gridtest;

TEST_F(GridWindow, ExitClosesOnlyTheMainThreadsOwnWindows) {
    // Every window lives on the GUI thread; an editor, a wizard or a popup belongs to the
    // apartment it was made for.
    struct OtherThreadsWindow : QWidget, platform::Window {
        explicit OtherThreadsWindow(QThread* owner) : platform::Window(owner) {}
    };
    Load();
    QThread apartment;
    QWidget about;
    OtherThreadsWindow editor(&apartment);
    QWidget popup;
    platform::SetWindowOwner(&popup, &apartment);
    for (QWidget* window : {&about, static_cast<QWidget*>(&editor), &popup})
        window->show();

    int code = -1;
    try {
        w->endit();
    } catch (const Ended& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(about.isVisible());
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(popup.isVisible());
}
