#include "apartment.h"

#include "descriptors.h"
#include "process.h"
#include "window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QSemaphore>
#include <QVector>
#include <QWaitCondition>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <exception>

namespace platform {
namespace {

struct Apartment;

// A thread that runs apartments one after the other, each in an event loop of its own, and
// waits parked in between: starting and ending a thread per search run cost more than the run.
class PooledThread : public QThread {
public:
    Apartment* next = nullptr; // the apartment to run next; guarded by g_mutex
    QWaitCondition wake;
    bool ending = false;  // asked to end while parked; guarded by g_mutex
    QSemaphore loopReady; // released once the thread's event loop has its descriptor
    bool ranApartment = false; // only a thread that has run one waits parked for a lifetime

protected:
    void run() override;
};

struct Apartment {
    QString progId;
    PooledThread* thread = nullptr;
    QObject* context = nullptr; // lives on the thread; target of the calls into it
    std::unique_ptr<ApartmentObject> object;
    std::function<void()> start; // builds the object on the thread, before its loop runs
    QSemaphore started;
    bool released = false; // guarded by g_mutex
    bool quitting = false; // guarded by g_mutex
};

QMutex g_mutex;
QHash<QString, ClassFactory> g_classes;
QHash<QThread*, Apartment*> g_apartments; // live apartments by their thread
QHash<QString, int> g_runningOfClass;     // live apartments by their class
QVector<PooledThread*> g_parked;          // most recently parked last
int g_parkedLimit = 0;                     // 0 until the pool is first used
std::chrono::milliseconds g_parkedLifetime = std::chrono::minutes(1);
QVector<void (*)()> g_endHooks;
bool g_postRoutineAdded = false;

// Ends the apartment's event loop from inside it, so the request cannot reach the thread
// while it runs another apartment or waits parked. Under g_mutex.
void EndLoop(Apartment& a) {
    if (a.quitting)
        return;
    a.quitting = true;
    QMetaObject::invokeMethod(
        a.context, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
}

// Marks the object gone; the apartment ends now when it has no window, else when its last
// window closes. Under g_mutex, so the apartment cannot end and go away in between.
void Release(Apartment& a) {
    QMutexLocker lock(&g_mutex);
    a.released = true;
    if (WindowCountOnThread(a.thread) == 0)
        EndLoop(a);
}

// On the thread, once the apartment's loop has ended: what the apartment left on the thread
// goes, so the next apartment there finds the thread as a new one.
void EndApartment(Apartment* a) {
    // Objects that asked to be deleted (a window closing itself) go now, while the apartment
    // still answers for its thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bool lastOfItsClass = false;
    {
        QMutexLocker lock(&g_mutex);
        g_apartments.remove(a->thread);
        lastOfItsClass = --g_runningOfClass[a->progId] == 0;
        if (lastOfItsClass)
            g_runningOfClass.remove(a->progId);
    }
    delete a->context;
    delete a;
    // Events still waiting for objects of the thread were for the apartment that ended.
    QCoreApplication::removePostedEvents(nullptr);
    QVector<void (*)()> hooks;
    {
        QMutexLocker lock(&g_mutex);
        hooks = g_endHooks;
    }
    for (auto* hook : hooks)
        hook();
    // The last of a burst of searches has ended: what their threads freed goes back to the
    // system, or the idle program would keep the burst's peak. Not after each run of many
    // running side by side, where it would only be taken again.
    if (lastOfItsClass)
        ReturnFreedMemory();
    errno = 0;
}

void PooledThread::run() {
    // The event dispatcher is made before run() is called.
    loopReady.release();
    for (;;) {
        Apartment* a = nullptr;
        {
            QMutexLocker lock(&g_mutex);
            while (!next) {
                const QDeadlineTimer until = ranApartment ? QDeadlineTimer(g_parkedLifetime)
                                                          : QDeadlineTimer(QDeadlineTimer::Forever);
                if (ending || (!wake.wait(&g_mutex, until) && !next)) {
                    g_parked.removeOne(this);
                    return;
                }
            }
            a = next;
            next = nullptr;
            ranApartment = true;
        }
        // Nothing posted to the thread's objects while it was parked reaches the new apartment.
        QCoreApplication::removePostedEvents(nullptr);
        a->start();
        a->start = nullptr;
        a->started.release(); // the creator goes on; its frame may go with it
        exec();
        EndApartment(a);
        QMutexLocker lock(&g_mutex);
        if (g_parked.size() >= g_parkedLimit)
            return;
        g_parked.push_back(this);
    }
}

// At the program's end the parked threads end too, so what they keep (database handles)
// is closed as a thread's end closes it.
void EndParkedThreads() {
    QVector<PooledThread*> threads;
    {
        QMutexLocker lock(&g_mutex);
        threads = g_parked;
        for (PooledThread* t : threads) {
            t->ending = true;
            t->wake.wakeOne();
        }
    }
    for (PooledThread* t : threads) {
        t->wait();
        delete t;
    }
}

// Lists the apartment with its thread and sets it running there. Under g_mutex.
void Assign(Apartment* a, PooledThread* t) {
    ++g_runningOfClass[a->progId];
    a->thread = t;
    a->context->moveToThread(t);
    g_apartments.insert(t, a);
    t->next = a;
}

// A parked thread for a new apartment, or a new thread; the apartment is listed with it.
// Throws ThreadRefused, with nothing started and nothing listed, when a new thread could not
// have the descriptor its event loop needs (the process would end when the loop found none), or
// when the system would not make one.
PooledThread* TakeThread(Apartment* a, const QString& progId) {
    DescriptorGate gate;
    {
        QMutexLocker lock(&g_mutex);
        if (g_parkedLimit == 0)
            g_parkedLimit = 2 * std::max(1, QThread::idealThreadCount());
        if (!g_postRoutineAdded && QCoreApplication::instance()) {
            qAddPostRoutine(EndParkedThreads);
            g_postRoutineAdded = true;
        }
        if (!g_parked.isEmpty()) {
            PooledThread* t = g_parked.takeLast();
            Assign(a, t);
            t->wake.wakeOne();
            return t;
        }
    }
    if (!gate.Leaves(DescriptorGate::kKeptFreeByThreads))
        throw ThreadRefused("Too many open files");
    auto t = std::make_unique<PooledThread>();
    t->setObjectName(progId); // the system's name of the thread: the class it first ran
    t->start();
    // A thread the system would not make (a limit on the user's processes, or a container's)
    // is told only by a warning: the thread neither runs nor has run. Until it has its first
    // apartment a new thread cannot end.
    if (!t->isRunning())
        throw ThreadRefused("Resource temporarily unavailable");
    // The gate is held until the new loop has taken its descriptor.
    t->loopReady.acquire();
    PooledThread* started = t.release();
    // The thread object is deleted by the main thread's loop once the thread has ended, so
    // it does not depend on the creating thread having a loop of its own.
    if (auto* app = QCoreApplication::instance())
        started->moveToThread(app->thread());
    QObject::connect(started, &QThread::finished, started, &QObject::deleteLater);
    QMutexLocker lock(&g_mutex);
    Assign(a, started);
    started->wake.wakeOne();
    return started;
}

} // namespace

namespace detail {
void LastWindowOfThreadClosed(QThread* thread) {
    QMutexLocker lock(&g_mutex);
    Apartment* a = g_apartments.value(thread);
    if (a && a->released && WindowCountOnThread(thread) == 0)
        EndLoop(*a);
}
} // namespace detail

struct ObjectRef::Impl {
    Apartment* apartment = nullptr;
};

void RegisterClass(const QString& progId, ClassFactory factory) {
    QMutexLocker lock(&g_mutex);
    g_classes.insert(progId, std::move(factory));
}

void UnregisterClass(const QString& progId) {
    QMutexLocker lock(&g_mutex);
    g_classes.remove(progId);
}

void AtApartmentEnd(void (*reset)()) {
    QMutexLocker lock(&g_mutex);
    if (!g_endHooks.contains(reset))
        g_endHooks.push_back(reset);
}

std::unique_ptr<ObjectRef> CreateObject(const QString& progId,
                                        const std::function<void(ApartmentObject&)>& first) {
    ClassFactory factory;
    {
        QMutexLocker lock(&g_mutex);
        factory = g_classes.value(progId);
    }
    if (!factory)
        throw CreateError("ActiveX component can't create object");

    auto* a = new Apartment;
    a->progId = progId;
    a->context = new QObject;
    // The thread builds the object and makes the first call before it runs its loop: one wait
    // for the caller. A failure to build ends the apartment at once.
    std::string createError;
    bool failed = false;
    std::exception_ptr firstError;
    a->start = [&] {
        try {
            a->object = factory();
            if (!a->object)
                throw CreateError("ActiveX component can't create object");
        } catch (const std::exception& e) {
            createError = e.what();
            failed = true;
        } catch (...) {
            createError = "ActiveX component can't create object";
            failed = true;
        }
        if (failed) {
            a->object.reset();
            Release(*a);
            return;
        }
        if (first) {
            try {
                first(*a->object);
            } catch (...) {
                firstError = std::current_exception();
            }
        }
    };
    try {
        TakeThread(a, progId);
    } catch (...) {
        delete a->context;
        delete a;
        throw;
    }
    a->started.acquire();
    if (failed)
        throw CreateError(createError);
    auto impl = std::make_unique<ObjectRef::Impl>();
    impl->apartment = a;
    auto ref = std::make_unique<ObjectRef>(std::move(impl));
    if (firstError)
        std::rethrow_exception(firstError); // the reference goes, releasing the object
    return ref;
}

ObjectRef::ObjectRef(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ObjectRef::~ObjectRef() {
    Apartment* a = impl_->apartment;
    auto release = [a] {
        try {
            a->object.reset();
        } catch (...) {
            // A destructor that throws has nowhere to report to; the object is gone either way.
        }
        Release(*a);
    };
    // The caller does not wait: the apartment may be busy for long (a worker in a blocking
    // connect), and the scheduler must not hang on it. The apartment cannot end before this
    // runs, as it ends only once released.
    if (QThread::currentThread() == a->thread)
        release();
    else
        QMetaObject::invokeMethod(a->context, release, Qt::QueuedConnection);
}

void ObjectRef::Call(const std::function<void(ApartmentObject&)>& fn) {
    Apartment& a = *impl_->apartment;
    RunBlocking(a.context, [&] { fn(*a.object); });
}

QThread* ObjectRef::thread() const {
    return impl_->apartment->thread;
}

void RunBlocking(QObject* context, const std::function<void()>& fn) {
    if (QThread::currentThread() == context->thread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        context,
        [&] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

int RunningApartments() {
    QMutexLocker lock(&g_mutex);
    return g_apartments.size();
}

int ParkedThreads() {
    QMutexLocker lock(&g_mutex);
    return g_parked.size();
}

void SetParkedThreadLifetime(std::chrono::milliseconds lifetime) {
    QMutexLocker lock(&g_mutex);
    g_parkedLifetime = lifetime;
    for (PooledThread* t : std::as_const(g_parked))
        t->wake.wakeOne(); // each waits again with the new lifetime
}

} // namespace platform
