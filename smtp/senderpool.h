#pragma once
#include "smtp/mail.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace smtp {

// Sends mails in the background, at most ThreadLimit() at once, and reports each one with
// exactly one OnSent, raised on the thread that made the pool through that thread's event loop.
// A mail for which the system will not make a thread, while none of the pool's runs, is reported
// as failed (kNoThread) with the system's reason.
class SenderPool : public QObject {
    Q_OBJECT
public:
    explicit SenderPool(QObject* parent = nullptr);
    // Stops the mails in progress and waits for them; those still waiting to start are dropped.
    // Nothing is reported after this.
    ~SenderPool() override;

    // 1 to 64; other values are brought into that range.
    void SetThreadLimit(qint32 limit);
    qint32 ThreadLimit() const;

    // Queues a copy of the mail and returns at once. param is kept to 1024 characters. False
    // (and no OnSent) once shutdown has begun.
    bool Send(const Mail& mail, qint32 key, const QString& param);

    // No more mails are taken; those in progress go on.
    void BeginShutdown();
    // Mails taken, and mails whose OnSent has been raised: equal once none is in progress.
    qint32 MailsQueued() const { return queued_; }
    qint32 MailsReported() const { return reported_; }
    // Stops the mails still in progress, which are then reported as cancelled, and waits for the
    // pool's threads to end; afterwards the pool may be destroyed.
    void EndShutdown();

    // For tests: called on the pool's thread right after the pool has started a thread, before
    // it learns whether the system made it.
    void SetAfterThreadStart(std::function<void(QThread*)> hook) { afterStart_ = std::move(hook); }

signals:
    // lRet 0: sent; else failed with ErrDesc. Sender and Recipients are the mail's addresses.
    void OnSent(qint32 lRet, const QString& ErrDesc, qint32 nKey, const QString& tParam,
                const QString& Sender, const QString& Recipients);

private:
    struct Job;
    struct Jobs;
    // A thread of the pool: sends waiting mails until none is left. Sets began, under the
    // mutex, before anything else.
    static void Serve(SenderPool* pool, std::shared_ptr<Jobs> jobs, std::shared_ptr<bool> began);
    void Report(const Job& job, qint32 code, const QString& error);
    // Waits until none of the pool's threads runs.
    void WaitForThreads();

    std::shared_ptr<Jobs> jobs_;
    std::vector<std::unique_ptr<QThread>> started_; // used on the pool's thread only
    std::shared_ptr<std::atomic_bool> abort_ = std::make_shared<std::atomic_bool>(false);
    std::atomic<qint32> queued_{0};
    std::atomic<qint32> reported_{0};
    bool shuttingDown_ = false;
    std::function<void(QThread*)> afterStart_;
};

} // namespace smtp
