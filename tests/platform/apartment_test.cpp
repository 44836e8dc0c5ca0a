#include "platform/apartment.h"
#include "platform/descriptors.h"
#include "platform/window.h"

#include "tests/support/childtest.h"
#include "tests/support/testenv.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <gtest/gtest.h>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace platform;
using testing_support::WaitFor;

namespace {

// Where the probe was built and destroyed.
std::atomic<QThread*> g_builtOn = nullptr;
std::atomic<QThread*> g_destroyedOn = nullptr;

class Probe : public ApartmentObject {
public:
    Probe() { g_builtOn = QThread::currentThread(); }
    ~Probe() override { g_destroyedOn = QThread::currentThread(); }
    int calls = 0;
};

// A hidden window living on its thread; it closes itself when asked to, on its own thread.
class HiddenWindow : public QObject, public Window {
public:
    void closeLater() {
        QTimer::singleShot(20, this, [this] { delete this; });
    }
};

class Apartments : public ::testing::Test {
protected:
    void SetUp() override {
        g_builtOn = nullptr;
        g_destroyedOn = nullptr;
        RegisterClass("Test.Probe", [] { return std::make_unique<Probe>(); });
        ASSERT_EQ(RunningApartments(), 0);
    }
    void TearDown() override {
        UnregisterClass("Test.Probe");
        EXPECT_TRUE(WaitFor([] { return RunningApartments() == 0; }, 5000));
    }
};

TEST_F(Apartments, ObjectIsBuiltCalledAndDestroyedOnItsOwnThread) {
    auto ref = CreateObject("Test.Probe");
    QThread* thread = ref->thread();
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(thread, QThread::currentThread());
    EXPECT_EQ(g_builtOn.load(), thread);
    EXPECT_EQ(RunningApartments(), 1);

    QThread* calledOn = nullptr;
    ref->Call<Probe>([&](Probe& p) {
        calledOn = QThread::currentThread();
        ++p.calls;
    });
    EXPECT_EQ(calledOn, thread);

    // A call made from the object's own thread runs at once instead of waiting on itself.
    int inner = 0;
    ref->Call([&](ApartmentObject&) { ref->Call<Probe>([&](Probe& p) { inner = ++p.calls; }); });
    EXPECT_EQ(inner, 2);

    // The object's thread runs an event loop: its timers fire.
    std::atomic<bool> fired = false;
    ref->Call([&](ApartmentObject&) { QTimer::singleShot(1, [&] { fired = true; }); });
    EXPECT_TRUE(WaitFor([&] { return fired.load(); }, 5000));

    ref.reset();
    EXPECT_TRUE(WaitFor([&] { return g_destroyedOn.load() == thread; }, 5000));
    // With no window left the apartment ends.
    EXPECT_TRUE(WaitFor([&] { return RunningApartments() == 0; }, 5000));
}

TEST_F(Apartments, AnEndedApartmentsThreadIsParkedForTheNextAndEndsWhenLeftIdle) {
    auto first = CreateObject("Test.Probe");
    QPointer<QThread> thread(first->thread());
    const int parkedBefore = ParkedThreads();
    first.reset();
    ASSERT_TRUE(WaitFor([&] { return ParkedThreads() == parkedBefore + 1; }, 5000));
    EXPECT_EQ(RunningApartments(), 0);

    // The next object is built on the parked thread, in an apartment of its own.
    auto second = CreateObject("Test.Probe");
    EXPECT_EQ(second->thread(), thread.data());
    EXPECT_EQ(g_builtOn.load(), thread.data());
    EXPECT_EQ(ParkedThreads(), parkedBefore);
    EXPECT_EQ(RunningApartments(), 1);
    second.reset();
    ASSERT_TRUE(WaitFor([&] { return ParkedThreads() == parkedBefore + 1; }, 5000));

    // A thread left parked for its lifetime ends, and its thread object is cleaned up.
    SetParkedThreadLifetime(std::chrono::milliseconds(50));
    EXPECT_TRUE(WaitFor([&] { return ParkedThreads() == 0 && thread.isNull(); }, 5000));
    SetParkedThreadLifetime(std::chrono::minutes(1));
}

TEST_F(Apartments, AtMostTwoThreadsPerCoreStayParked) {
    const int limit = 2 * std::max(1, QThread::idealThreadCount());
    std::vector<std::unique_ptr<ObjectRef>> refs;
    for (int i = 0; i < limit + 3; ++i)
        refs.push_back(CreateObject("Test.Probe"));
    refs.clear();
    EXPECT_TRUE(WaitFor([] { return RunningApartments() == 0; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return ParkedThreads() == limit; }, 5000));
    QThread::msleep(100);
    EXPECT_EQ(ParkedThreads(), limit);
}

TEST_F(Apartments, FirstCallRunsOnTheNewObjectWithinTheCreation) {
    QThread* calledOn = nullptr;
    auto ref = CreateObject("Test.Probe", [&](ApartmentObject& o) {
        calledOn = QThread::currentThread();
        ++dynamic_cast<Probe&>(o).calls;
    });
    EXPECT_EQ(calledOn, ref->thread());
    int calls = 0;
    ref->Call<Probe>([&](Probe& p) { calls = p.calls; });
    EXPECT_EQ(calls, 1);

    // Its failure reaches the caller as it is, and the object is released.
    ref.reset();
    EXPECT_TRUE(WaitFor([] { return RunningApartments() == 0; }, 5000));
    g_destroyedOn = nullptr;
    try {
        CreateObject("Test.Probe", [](ApartmentObject&) { throw std::runtime_error("Overflow"); });
        FAIL() << "no exception";
    } catch (const CreateError&) {
        FAIL() << "a failing first call is no failure to create";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Overflow");
    }
    EXPECT_TRUE(WaitFor([] { return g_destroyedOn.load() != nullptr; }, 5000));
    EXPECT_TRUE(WaitFor([] { return RunningApartments() == 0; }, 5000));
}

TEST_F(Apartments, ReleaseDoesNotWaitForABusyApartment) {
    auto ref = CreateObject("Test.Probe");
    QThread* thread = ref->thread();
    // Work the apartment takes up right after the call returned (a worker in a blocking
    // connect, say): it is queued ahead of anything the caller sends afterwards.
    ref->Call([](ApartmentObject&) {
        auto* busy = new QObject;
        QMetaObject::invokeMethod(
            busy,
            [busy] {
                QThread::msleep(1500);
                delete busy;
            },
            Qt::QueuedConnection);
    });
    QElapsedTimer clock;
    clock.start();
    ref.reset();
    EXPECT_LT(clock.elapsed(), 1000) << "the release waited for the apartment's work";
    // The object still goes on its own thread, and the thread ends.
    EXPECT_TRUE(WaitFor([&] { return g_destroyedOn.load() == thread; }, 5000));
}

TEST_F(Apartments, CallRethrowsInTheCaller) {
    auto ref = CreateObject("Test.Probe");
    try {
        ref->Call([](ApartmentObject&) { throw std::runtime_error("Object variable not set"); });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Object variable not set");
    }
    // The object goes on answering.
    int calls = 0;
    ref->Call<Probe>([&](Probe& p) { calls = ++p.calls; });
    EXPECT_EQ(calls, 1);
}

TEST_F(Apartments, UnknownClassOrFailingFactoryThrowsCreateError) {
    try {
        CreateObject("Vantorel.Nothing");
        FAIL() << "no CreateError";
    } catch (const CreateError& e) {
        EXPECT_STREQ(e.what(), "ActiveX component can't create object");
    }
    EXPECT_EQ(RunningApartments(), 0);

    RegisterClass("Test.Failing", []() -> std::unique_ptr<ApartmentObject> {
        throw std::runtime_error("Out of memory");
    });
    RegisterClass("Test.Null", [] { return std::unique_ptr<ApartmentObject>(); });
    try {
        CreateObject("Test.Failing");
        FAIL() << "no CreateError";
    } catch (const CreateError& e) {
        EXPECT_STREQ(e.what(), "Out of memory");
    }
    EXPECT_THROW(CreateObject("Test.Null"), CreateError);
    // The threads started for them end.
    EXPECT_TRUE(WaitFor([] { return RunningApartments() == 0; }, 5000));
    UnregisterClass("Test.Failing");
    UnregisterClass("Test.Null");
    EXPECT_THROW(CreateObject("Test.Failing"), CreateError);
}

TEST_F(Apartments, ThreadStaysWhileItsHiddenWindowLives) {
    auto ref = CreateObject("Test.Probe");
    QPointer<HiddenWindow> window;
    ref->Call([&](ApartmentObject&) {
        window = new HiddenWindow; // outlives the object, as a notification window may
        window->setCaption("apartment probe");
    });
    const HWND hwnd = FindWindowByCaption("apartment probe");
    ASSERT_NE(hwnd, 0);
    EXPECT_EQ(WindowThread(hwnd), ref->thread());
    HiddenWindow* w = window.data();

    ref.reset();
    EXPECT_FALSE(WaitFor([] { return RunningApartments() == 0; }, 200));
    EXPECT_TRUE(IsWindow(hwnd));

    QMetaObject::invokeMethod(w, [w] { w->closeLater(); });
    EXPECT_TRUE(WaitFor([] { return RunningApartments() == 0; }, 5000));
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Apartments, WindowKeptForTheThreadElsewhereHoldsItToo) {
    auto ref = CreateObject("Test.Probe");
    // A visible window of the apartment lives on this (GUI) thread for its owner.
    auto popup = std::make_unique<Window>(ref->thread());
    EXPECT_EQ(WindowThread(popup->hwnd()), ref->thread());
    ref.reset();
    EXPECT_FALSE(WaitFor([] { return RunningApartments() == 0; }, 200));
    popup.reset();
    EXPECT_TRUE(WaitFor([] { return RunningApartments() == 0; }, 5000));
}

TEST_F(Apartments, ManyObjectsRunSideBySide) {
    std::vector<std::unique_ptr<ObjectRef>> refs;
    for (int i = 0; i < 8; ++i)
        refs.push_back(CreateObject("Test.Probe"));
    EXPECT_EQ(RunningApartments(), 8);
    for (auto& r : refs)
        r->Call<Probe>([](Probe& p) { ++p.calls; });
    refs.clear();
    EXPECT_TRUE(WaitFor([] { return RunningApartments() == 0; }, 5000));
}

} // namespace

TEST_F(Apartments, ANewThreadIsRefusedWhileFewDescriptorsAreLeftAndTheProcessGoesOn) {
    // A new thread's event loop takes a descriptor, and the process ends when there is none.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct Case {
        int free;
        bool starts;
    };
    // No parked thread: each object needs a new one.
    SetParkedThreadLifetime(std::chrono::milliseconds(1));
    ASSERT_TRUE(WaitFor([] { return ParkedThreads() == 0; }, 5000));
    // With none free the new loop would end the process. The sanitizers' check of an object
    // that they have not seen yet opens a pipe: the cases with some free go first.
    for (const Case& c : {Case{16, true}, Case{5, false}, Case{2, false}, Case{0, false}}) {
        rlimit low = saved;
        low.rlim_cur = saved.rlim_cur - FreeDescriptors() + c.free + 8;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> taken; // all but c.free
        for (int fd;
             FreeDescriptors() > c.free && (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        QPointer<QThread> thread;
        try {
            auto ref = CreateObject("Test.Probe");
            thread = ref->thread();
        } catch (const CreateError& e) {
            EXPECT_STREQ(e.what(), "Too many open files") << c.free;
        }
        for (int fd : taken)
            ::close(fd);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        EXPECT_EQ(!thread.isNull(), c.starts) << c.free;
        // The thread ends rather than waiting parked for the next case.
        EXPECT_TRUE(WaitFor([&] { return RunningApartments() == 0 && thread.isNull(); }, 5000))
            << c.free;
    }
    SetParkedThreadLifetime(std::chrono::minutes(1));
}

TEST_F(Apartments, AThreadTheSystemWillNotMakeIsRefusedAndLeavesNothingBehind) {
    // Under a low limit on the user's tasks (threads count as tasks) the system makes no more
    // threads. In a child process of its own.
    const char* kChild = "VANTOREL_TASK_LIMIT_CHILD";
    if (!testing_support::RunsInChild(kChild, 120000))
        return;
    // No parked thread: each object needs a new one.
    SetParkedThreadLifetime(std::chrono::milliseconds(1));
    ASSERT_TRUE(WaitFor([] { return ParkedThreads() == 0; }, 5000));
    const int spare = 3;
    testing_support::TaskLimit limit(spare);
    ASSERT_EQ(limit.error(), "");
    std::vector<std::unique_ptr<ObjectRef>> refs;
    QString refused;
    for (int i = 0; i <= spare + 5 && refused.isEmpty(); ++i) {
        try {
            refs.push_back(CreateObject("Test.Probe"));
        } catch (const CreateError& e) {
            refused = QString::fromUtf8(e.what());
        }
    }
    EXPECT_EQ(refused.toStdString(), "Resource temporarily unavailable");
    EXPECT_LE(refs.size(), size_t(spare));
    EXPECT_EQ(RunningApartments(), int(refs.size())); // the refused one is listed nowhere
    { DescriptorGate free; }                          // and let go of the gate

    // Once the threads have ended, a new one starts again.
    const int ending = int(refs.size());
    const int before = testing_support::TasksOfRealUser();
    refs.clear();
    ASSERT_TRUE(WaitFor(
        [&] {
            return RunningApartments() == 0 && ParkedThreads() == 0 &&
                   testing_support::TasksOfRealUser() <= before - ending;
        },
        10000));
    auto ref = CreateObject("Test.Probe");
    EXPECT_NE(ref->thread(), nullptr);
    ref.reset();
    EXPECT_TRUE(WaitFor([] { return RunningApartments() == 0 && ParkedThreads() == 0; }, 5000));
    SetParkedThreadLifetime(std::chrono::minutes(1));
}
