#include "smtp/senderpool.h"

#include "platform/tlsthread.h"
#include "smtp/session.h"

#include <algorithm>

namespace smtp {

namespace {
constexpr qint32 kMaxParam = 1024;
}

SenderPool::SenderPool(QObject* parent) : QObject(parent) {
    threads_.setMaxThreadCount(1);
}

SenderPool::~SenderPool() {
    threads_.clear();
    abort_->store(true);
    threads_.waitForDone();
}

void SenderPool::SetThreadLimit(qint32 limit) {
    threads_.setMaxThreadCount(std::clamp<qint32>(limit, 1, 64));
}

qint32 SenderPool::ThreadLimit() const {
    return threads_.maxThreadCount();
}

bool SenderPool::Send(const Mail& mail, qint32 key, const QString& param) {
    if (shuttingDown_)
        return false;
    ++queued_;
    const MailData data = mail.Data();
    const QString tParam = param.left(kMaxParam);
    const QString sender = mail.FromAddress().trimmed();
    const QString recipients = mail.RecipientsText();
    threads_.start([this, data, key, tParam, sender, recipients, abort = abort_] {
        Outcome outcome;
        {
            Session session(data, abort.get());
            outcome = session.Run();
        }
        // The thread itself ends only after the pool's wait has returned, maybe after the pool
        // and the process: what TLS keeps for it goes now.
        platform::ReleaseThreadTlsState();
        // Queued to the pool's own thread; the destructor waits for this job, so the pool is alive.
        QMetaObject::invokeMethod(
            this,
            [this, outcome, key, tParam, sender, recipients] {
                ++reported_;
                emit OnSent(outcome.code, outcome.error, key, tParam, sender, recipients);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void SenderPool::BeginShutdown() {
    shuttingDown_ = true;
}

void SenderPool::EndShutdown() {
    shuttingDown_ = true;
    // The caller has waited for the mails already; those still going are not waited out.
    abort_->store(true);
    threads_.waitForDone();
}

} // namespace smtp
