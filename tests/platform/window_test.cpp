/*
 * Checks the registry that finds windows by number, caption, property, thread and owner. The first
 * test follows two windows from creation to removal and asks for them again through their old
 * handles; the others check which thread a window counts for and which apartment owns it. Windows
 * enter the registry when constructed and leave it through unregisterWindow or their destructor,
 * so the scopes and resets in the tests are part of what is tested.
 */
#include "platform/window.h"

#include <QThread>

#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace platform;

namespace {

TEST(WindowRegistry, HandlesCaptionsPropertiesAndThreads) {
    auto main = std::make_unique<Window>();
    auto other = std::make_unique<Window>();
    EXPECT_GT(main->hwnd(), 0);
    EXPECT_GT(other->hwnd(), main->hwnd());
    EXPECT_TRUE(IsWindow(main->hwnd()));
    EXPECT_EQ(WindowThread(main->hwnd()), QThread::currentThread());

    main->setCaption("Vantorel");
    other->setCaption("Vantorel - Log");
    EXPECT_EQ(main->caption(), "Vantorel");
    EXPECT_EQ(FindWindowByCaption("Vantorel"), main->hwnd());
    EXPECT_EQ(FindWindowByCaption("Vantorel - Log"), other->hwnd());
    // Captions must match whole and in case: neither another case nor the mere beginning "Vantor"
    // finds the window.
    EXPECT_EQ(FindWindowByCaption("vantorel"), 0);
    EXPECT_EQ(FindWindowByCaption("Vantor"), 0);

    EXPECT_TRUE(SetProp(other->hwnd(), "MAINHWND", QVariant::fromValue(main->hwnd())));
    EXPECT_TRUE(SetProp(other->hwnd(), "OBJPTR", QVariant::fromValue(quintptr(0x1234))));
    EXPECT_EQ(GetProp(other->hwnd(), "MAINHWND").value<HWND>(), main->hwnd());
    EXPECT_EQ(GetProp(other->hwnd(), "OBJPTR").value<quintptr>(), quintptr(0x1234));
    EXPECT_FALSE(GetProp(main->hwnd(), "MAINHWND").isValid()) << "properties go per window";

    const HWND gone = other->hwnd();
    other->unregisterWindow();
    other->unregisterWindow(); // closing twice is harmless
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_EQ(FindWindowByCaption("Vantorel - Log"), 0);
    EXPECT_FALSE(GetProp(gone, "MAINHWND").isValid());
    EXPECT_FALSE(SetProp(gone, "MAINHWND", 1));
    EXPECT_EQ(WindowThread(gone), nullptr);
    other.reset();

    // Copied first, as the object cannot be asked after the reset. Unlike other, this window was
    // never unregistered by hand, so its destructor alone must remove it.
    const HWND mainHwnd = main->hwnd();
    main.reset();
    EXPECT_FALSE(IsWindow(mainHwnd));
    EXPECT_EQ(FindWindowByCaption("Vantorel"), 0);
}

TEST(WindowRegistry, WindowsBelongToTheThreadThatMadeThem) {
    // Windows may already exist on this thread, so the count is compared with this value and not
    // with 1.
    const int before = WindowCountOnThread(QThread::currentThread());
    Window here;
    HWND there = 0;
    QThread* thread = nullptr;
    int countThere = 0;
    std::thread t([&] {
        Window w;
        there = w.hwnd();
        thread = QThread::currentThread();
        countThere = WindowCountOnThread(thread);
        EXPECT_EQ(WindowThread(w.hwnd()), thread);
    });
    // The window made in the thread has been destroyed by now, and the join makes the plain
    // variables written there readable here. The QThread pointer is only compared from here on,
    // since its object may have gone with the thread.
    t.join();
    EXPECT_EQ(countThere, 1);
    EXPECT_NE(thread, QThread::currentThread());
    EXPECT_FALSE(IsWindow(there));
    EXPECT_EQ(WindowCountOnThread(QThread::currentThread()), before + 1);
    EXPECT_EQ(WindowThread(here.hwnd()), QThread::currentThread());
}

TEST(WindowRegistry, AWindowsOwnerIsTheApartmentItWasMadeFor) {
    // Windows of other threads' apartments live on this thread too; the owner tells them apart.
    struct OurWindow : QObject, Window {
        using Window::Window;
    };
    // Never started: it serves only as an identity to compare owners with, while all objects here
    // live on the test's thread.
    QThread apartment;
    OurWindow main;
    OurWindow editor(&apartment);
    QObject popup, plain;
    // popup is a plain QObject without a registered window, so its owner has to be named
    // explicitly.
    SetWindowOwner(&popup, &apartment);
    // The dialogs have no owner of their own and get it through their parent. They are declared
    // after their parents so that they are destroyed first; otherwise a parent would try to delete
    // a child that lives on the stack.
    QObject editorsDialog(&editor), popupsDialog(&popup), mainsDialog(&main);
    EXPECT_EQ(WindowOwner(&editorsDialog), &apartment);
    EXPECT_EQ(WindowOwner(&popupsDialog), &apartment);
    EXPECT_EQ(WindowOwner(&mainsDialog), QThread::currentThread());
    EXPECT_EQ(WindowOwner(&main), QThread::currentThread());
    EXPECT_EQ(WindowOwner(&editor), &apartment);
    EXPECT_EQ(WindowOwner(&popup), &apartment);
    EXPECT_EQ(WindowOwner(&plain), QThread::currentThread());
    editor.unregisterWindow(); // closed: only its own thread is left to say
    EXPECT_EQ(WindowOwner(&editor), QThread::currentThread());
}

} // namespace
