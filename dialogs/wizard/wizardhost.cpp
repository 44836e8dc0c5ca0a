/*
 * Runs a function on the host object's thread, waits for it and rethrows its exception in the
 * caller.
 */
#include "wizardhost.h"

#include <QThread>

#include <exception>

namespace dialogs::wizard {

void WizardHost::Run(const std::function<void()>& fn) {
    // A blocking queued call to one's own thread would deadlock, so call directly.
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        this,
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

} // namespace dialogs::wizard
