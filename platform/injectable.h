#pragma once
#include <QMutex>

namespace platform {

// A replaceable piece of behaviour (the clock, the shell opener, the program runner, ...):
// tests install their own, the program leaves it empty and gets the real one. Safe to read and
// replace from any thread.
template <class F> class Injectable {
public:
    void Set(F f) {
        QMutexLocker lock(&mutex_);
        f_ = std::move(f);
    }
    // A copy, so the caller runs it without holding the lock.
    F Get() const {
        QMutexLocker lock(&mutex_);
        return f_;
    }

private:
    mutable QMutex mutex_;
    F f_;
};

} // namespace platform
