#include "apartment.h"

#include "window.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <exception>

namespace platform {
namespace {

struct Apartment;

// A thread with its own event loop; it lets go of its bookkeeping once the loop has ended.
class ApartmentThread : public QThread {
public:
    explicit ApartmentThread(Apartment* apartment) : apartment_(apartment) {}

protected:
    void run() override;

private:
    Apartment* apartment_;
};

struct Apartment {
    ApartmentThread* thread = nullptr;
    QObject* context = nullptr; // lives on the thread; target of the calls into it
    std::unique_ptr<ApartmentObject> object;
    bool released = false; // guarded by g_mutex
};

QMutex g_mutex;
QHash<QString, ClassFactory> g_classes;
QHash<QThread*, Apartment*> g_apartments; // live apartment threads

void RunOn(Apartment& a, const std::function<void()>& fn) {
    RunBlocking(a.context, fn);
}

// Marks the object gone; the thread quits now when it has no window, else when its last
// window closes. Under g_mutex, so the thread cannot end and go away in between.
void Release(Apartment& a) {
    QMutexLocker lock(&g_mutex);
    a.released = true;
    if (WindowCountOnThread(a.thread) == 0)
        a.thread->quit();
}

void ApartmentThread::run() {
    exec();
    delete apartment_->context;
    {
        QMutexLocker lock(&g_mutex);
        g_apartments.remove(this);
    }
    delete apartment_;
}

} // namespace

namespace detail {
void LastWindowOfThreadClosed(QThread* thread) {
    // While it is listed the thread object is alive: it unlists itself only after its loop ends.
    QMutexLocker lock(&g_mutex);
    Apartment* a = g_apartments.value(thread);
    if (a && a->released && WindowCountOnThread(thread) == 0)
        thread->quit();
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

std::unique_ptr<ObjectRef> CreateObject(const QString& progId) {
    ClassFactory factory;
    {
        QMutexLocker lock(&g_mutex);
        factory = g_classes.value(progId);
    }
    if (!factory)
        throw CreateError("ActiveX component can't create object");

    auto* a = new Apartment;
    a->thread = new ApartmentThread(a);
    a->thread->setObjectName(progId);
    a->context = new QObject;
    a->context->moveToThread(a->thread);
    // The thread object is deleted by the main thread's loop once the thread has ended, so it
    // does not depend on the creating thread having a loop of its own.
    if (auto* app = QCoreApplication::instance())
        a->thread->moveToThread(app->thread());
    QObject::connect(a->thread, &QThread::finished, a->thread, &QObject::deleteLater);
    {
        QMutexLocker lock(&g_mutex);
        g_apartments.insert(a->thread, a);
    }
    a->thread->start();

    try {
        RunOn(*a, [&] { a->object = factory(); });
        if (!a->object)
            throw CreateError("ActiveX component can't create object");
    } catch (const std::exception& e) {
        const std::string text = e.what();
        RunOn(*a, [&] { a->object.reset(); });
        Release(*a);
        throw CreateError(text);
    } catch (...) {
        RunOn(*a, [&] { a->object.reset(); });
        Release(*a);
        throw CreateError("ActiveX component can't create object");
    }
    auto impl = std::make_unique<ObjectRef::Impl>();
    impl->apartment = a;
    return std::make_unique<ObjectRef>(std::move(impl));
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
    // connect), and the scheduler must not hang on it. The thread cannot end before this runs,
    // as it ends only once released.
    if (QThread::currentThread() == a->thread)
        release();
    else
        QMetaObject::invokeMethod(a->context, release, Qt::QueuedConnection);
}

void ObjectRef::Call(const std::function<void(ApartmentObject&)>& fn) {
    Apartment& a = *impl_->apartment;
    RunOn(a, [&] { fn(*a.object); });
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

} // namespace platform
