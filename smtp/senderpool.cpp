#include "smtp/senderpool.h"

#include "platform/tlsthread.h"
#include "smtp/session.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace smtp {

namespace {
constexpr qint32 kMaxParam = 1024;
}

struct SenderPool::Job {
    MailData data;
    qint32 key = 0;
    QString tParam, sender, recipients;
};

// What the pool shares with its threads, which may outlive it by their last steps.
struct SenderPool::Jobs {
    std::mutex mutex;
    std::condition_variable allEnded;
    std::deque<Job> waiting;
    int threads = 0; // running
    int limit = 1;
};

SenderPool::SenderPool(QObject* parent) : QObject(parent), jobs_(std::make_shared<Jobs>()) {}

SenderPool::~SenderPool() {
    {
        std::lock_guard lock(jobs_->mutex);
        jobs_->waiting.clear();
    }
    abort_->store(true);
    WaitForThreads();
}

void SenderPool::SetThreadLimit(qint32 limit) {
    std::lock_guard lock(jobs_->mutex);
    jobs_->limit = std::clamp<qint32>(limit, 1, 64);
}

qint32 SenderPool::ThreadLimit() const {
    std::lock_guard lock(jobs_->mutex);
    return jobs_->limit;
}

void SenderPool::Serve(SenderPool* pool, std::shared_ptr<Jobs> jobs, std::shared_ptr<bool> began) {
    {
        std::lock_guard lock(jobs->mutex);
        *began = true;
    }
    for (;;) {
        Job job;
        {
            std::lock_guard lock(jobs->mutex);
            if (jobs->waiting.empty()) {
                // The pool may go once this is seen: nothing of it is touched after.
                --jobs->threads;
                jobs->allEnded.notify_all();
                return;
            }
            job = std::move(jobs->waiting.front());
            jobs->waiting.pop_front();
        }
        Outcome outcome;
        {
            Session session(job.data, pool->abort_.get());
            outcome = session.Run();
        }
        // The thread itself ends only after the pool's wait has returned, maybe after the pool
        // and the process: what TLS keeps for it goes now.
        platform::ReleaseThreadTlsState();
        pool->Report(job, outcome.code, outcome.error);
    }
}

void SenderPool::Report(const Job& job, qint32 code, const QString& error) {
    // Queued to the pool's own thread; the pool waits for its threads, so it is alive here, and
    // a report still queued when it goes is dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this, code, error, key = job.key, tParam = job.tParam, sender = job.sender,
         recipients = job.recipients] {
            ++reported_;
            emit OnSent(code, error, key, tParam, sender, recipients);
        },
        Qt::QueuedConnection);
}

bool SenderPool::Send(const Mail& mail, qint32 key, const QString& param) {
    if (shuttingDown_)
        return false;
    ++queued_;
    Job job{mail.Data(), key, param.left(kMaxParam), mail.FromAddress().trimmed(),
            mail.RecipientsText()};
    {
        std::lock_guard lock(jobs_->mutex);
        jobs_->waiting.push_back(job);
        if (jobs_->threads >= jobs_->limit)
            return true; // a running thread takes it in turn
        ++jobs_->threads;
    }
    // Threads that have ended go with their objects; this one may find a thread of its own.
    std::erase_if(started_, [](const std::unique_ptr<QThread>& t) {
        if (!t->isFinished())
            return false;
        t->wait();
        return true;
    });
    const auto began = std::make_shared<bool>(false);
    std::unique_ptr<QThread> thread(QThread::create(Serve, this, jobs_, began));
    thread->start();
    if (afterStart_)
        afterStart_(thread.get());
    // A thread the system would not make (a limit on the user's tasks) is told only by a
    // warning: the thread neither runs nor has run. One it made may have taken the mails, sent
    // them and ended by now, and then no longer runs either; but it has begun. Asked in this
    // order: a thread that does not run now has ended if it began at all.
    const bool running = thread->isRunning();
    std::deque<Job> refused;
    {
        std::lock_guard lock(jobs_->mutex);
        if (running || *began) {
            started_.push_back(std::move(thread));
            return true;
        }
        --jobs_->threads;
        // A thread that runs takes the mail in turn; with none, nothing ever would.
        if (jobs_->threads > 0)
            return true;
        refused.swap(jobs_->waiting);
    }
    const QString why = QStringLiteral("The system has no thread to send the mail now (%1)")
                            .arg(QString::fromLocal8Bit(std::strerror(EAGAIN)));
    for (const Job& r : refused)
        Report(r, kNoThread, why);
    return true;
}

void SenderPool::WaitForThreads() {
    {
        std::unique_lock lock(jobs_->mutex);
        jobs_->allEnded.wait(lock, [this] { return jobs_->threads == 0; });
    }
    for (const std::unique_ptr<QThread>& t : started_)
        t->wait();
    started_.clear();
}

void SenderPool::BeginShutdown() {
    shuttingDown_ = true;
}

void SenderPool::EndShutdown() {
    shuttingDown_ = true;
    // The caller has waited for the mails already; those still going are not waited out.
    abort_->store(true);
    WaitForThreads();
}

} // namespace smtp
