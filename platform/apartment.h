#pragma once
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

class QObject;
class QThread;

namespace platform {

// An object created through its ProgID. It is built, called and destroyed on a thread of its
// own that runs its own event loop (an apartment).
class ApartmentObject {
public:
    virtual ~ApartmentObject() = default;
};

using ClassFactory = std::function<std::unique_ptr<ApartmentObject>()>;

struct CreateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The system has no new thread for the object now: too few descriptors are left for its event
// loop ("Too many open files"), or no more threads may be made, as under a limit on the user's
// processes or a container's ("Resource temporarily unavailable"). Nothing was started; a later
// creation may succeed.
struct ThreadRefused : CreateError {
    using CreateError::CreateError;
};

// Registers a creatable class under its ProgID (for example "Vantorel.MTDemo").
void RegisterClass(const QString& progId, ClassFactory factory);
void UnregisterClass(const QString& progId);

// A reference to an object on its apartment thread. Destroying the reference releases the
// object on its thread without waiting for it; the apartment ends when no window of it is open
// any more, and its thread is parked for the next apartment.
class ObjectRef {
public:
    ~ObjectRef();
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;

    // Runs fn with the object on the object's thread while the caller waits. An exception
    // thrown by fn is rethrown in the caller.
    void Call(const std::function<void(ApartmentObject&)>& fn);

    template <class T> void Call(const std::function<void(T&)>& fn) {
        Call([&fn](ApartmentObject& o) { fn(dynamic_cast<T&>(o)); });
    }

    QThread* thread() const;

    struct Impl;
    explicit ObjectRef(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// Starts an apartment on a thread of its own (a parked one when there is one), builds the
// object there and returns a reference to it. Throws CreateError when the ProgID is not
// registered or the object cannot be built, ThreadRefused when it cannot have a thread. first, when
// given, runs with the new object on its thread within the same wait; its exception reaches the
// caller and the object is released.
std::unique_ptr<ObjectRef> CreateObject(const QString& progId,
                                        const std::function<void(ApartmentObject&)>& first = {});

// Runs reset on an apartment's thread each time an apartment there ends, after its objects
// and windows are gone and before the thread waits for the next one: what a module keeps per
// thread goes back to how a new thread finds it. Registering the same function again does
// nothing.
void AtApartmentEnd(void (*reset)());

// Runs fn on the thread of context while the caller waits (at once when the caller is on that
// thread); an exception thrown by fn is rethrown in the caller.
void RunBlocking(QObject* context, const std::function<void()>& fn);

// Apartments still running (for tests and shutdown).
int RunningApartments();

// Threads parked for the next apartment: at most two per core; one parked for the lifetime
// (a minute; tests shorten it) ends.
int ParkedThreads();
void SetParkedThreadLifetime(std::chrono::milliseconds lifetime);

} // namespace platform
