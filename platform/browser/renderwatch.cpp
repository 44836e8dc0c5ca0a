#include "renderwatch.h"

#include "engine.h"
#include "platform/procfs.h"
#include "profiles.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <sys/types.h>
#include <unistd.h>

namespace platform::browser {
namespace {

std::atomic<qint64> g_limit{RenderWatch::kDefaultLimit};

// Often enough to catch a page that grows by a few hundred megabytes a second; reading the
// figures of a few processes costs well under a millisecond each.
constexpr int kSampleMs = 250;
// The engine's progress of a load is a tenth at its start and grows as the process builds the
// document from the bytes received.
constexpr int kStartProgress = 10;

bool Building(const PageHost* h) {
    return h->loadingNow() && h->loadProgress() > kStartProgress;
}

// Which of two pages of one process to end first: one building its document, then one still
// loading, then one that has loaded; among equals the longest running.
bool Before(const PageHost* a, const PageHost* b) {
    if (Building(a) != Building(b))
        return Building(a);
    if (a->loadingNow() != b->loadingNow())
        return a->loadingNow();
    return a->loadStartedAt() < b->loadStartedAt();
}

class Watcher : public QObject {
public:
    explicit Watcher(QObject* parent) : QObject(parent) {
        timer_.setInterval(kSampleMs);
        connect(&timer_, &QTimer::timeout, this, &Watcher::sample);
    }

    void watch(PageHost* host) {
        if (!hosts_.contains(host))
            hosts_.append(host);
        if (!timer_.isActive())
            timer_.start();
    }
    void unwatch(PageHost* host) {
        hosts_.removeAll(host);
        if (hosts_.isEmpty())
            timer_.stop();
    }
    QList<qint64> processIds() const {
        QList<qint64> pids;
        for (PageHost* h : hosts_) {
            const qint64 pid = h->renderProcessId();
            if (pid > 0 && !pids.contains(pid))
                pids.append(pid);
        }
        return pids;
    }

private:
    void sample() {
        const QList<qint64> pids = processIds();
        QList<QPair<qint64, qint64>> memories; // (bytes, pid), the largest first
        qint64 sum = 0;
        for (qint64 pid : pids) {
            const qint64 m = RenderWatch::ProcessMemory(pid);
            sum += m;
            memories.append({m, pid});
        }
        // What the pages store through the engine is held in this process (Profiles).
        const qint64 stored = Profiles::Shared() ? Profiles::Shared()->watchStorage() : 0;
        sum += stored;
        if (sum <= RenderWatch::Limit())
            return;
        std::sort(memories.begin(), memories.end(), std::greater<>());
        if (stored > 0 && (memories.isEmpty() || stored >= memories.first().first)) {
            endStoringProfile();
            return;
        }
        // The page that most likely holds the memory goes, in the largest process that has
        // one: a page whose document is being built, then one still loading, the longest
        // running first. Deleting a page does not stop its process in the middle of a long
        // layout, so the process itself is ended: its other pages load again in a new one.
        for (const auto& entry : std::as_const(memories)) {
            const qint64 pid = entry.second;
            PageHost* chosen = nullptr;
            QList<QPointer<PageHost>> others;
            for (PageHost* h : std::as_const(hosts_)) {
                if (h->renderProcessId() != pid)
                    continue;
                others.append(h);
                if (!chosen || Before(h, chosen))
                    chosen = h;
            }
            if (!chosen)
                continue;
            chosen->endOverEngineBound(); // unwatches it
            for (const QPointer<PageHost>& h : std::as_const(others))
                if (h && h.data() != chosen)
                    h->leaveProcess();
            ::kill(pid_t(pid), SIGKILL);
            return;
        }
    }

    // The storage in this process is the largest share. It is held by a profile, not by a
    // page, so the profile goes: the one of the page that most likely made it, chosen as in a
    // page process. Its pages building their documents, each of which may have stored, are
    // ended; its other pages leave it: one still waiting for its document loads again in a
    // fresh profile, one loaded keeps the document it read.
    void endStoringProfile() {
        Profiles* profiles = Profiles::Shared();
        // The last profile to go may still be giving its memory back.
        if (!profiles || !profiles->settled())
            return;
        PageHost* chosen = nullptr;
        for (PageHost* h : std::as_const(hosts_))
            if (h->page() && (!chosen || Before(h, chosen)))
                chosen = h;
        if (!chosen)
            return;
        QWebEngineProfile* profile = chosen->page()->profile();
        QList<QPointer<PageHost>> ended, others;
        for (PageHost* h : std::as_const(hosts_))
            if (h->page() && h->page()->profile() == profile)
                (Building(h) ? ended : others).append(h);
        profiles->retire(profile);
        for (const QPointer<PageHost>& h : std::as_const(ended))
            if (h)
                h->endOverEngineBound(); // unwatches it
        for (const QPointer<PageHost>& h : std::as_const(others))
            if (h)
                h->leaveProcess();
    }

    QTimer timer_;
    QList<PageHost*> hosts_;
};

QPointer<Watcher> g_watcher;

Watcher* SharedWatcher() {
    if (!g_watcher && QCoreApplication::instance())
        g_watcher = new Watcher(QCoreApplication::instance());
    return g_watcher.data();
}

} // namespace

qint64 RenderWatch::Limit() {
    return g_limit.load(std::memory_order_relaxed);
}

void RenderWatch::SetLimit(qint64 bytes) {
    g_limit.store(bytes > 0 ? bytes : kDefaultLimit, std::memory_order_relaxed);
}

void RenderWatch::Watch(PageHost* host) {
    if (Watcher* w = SharedWatcher())
        w->watch(host);
}

void RenderWatch::Unwatch(PageHost* host) {
    if (Watcher* w = g_watcher.data())
        w->unwatch(host);
}

QList<qint64> RenderWatch::ProcessIds() {
    Watcher* w = g_watcher.data();
    return w ? w->processIds() : QList<qint64>();
}

qint64 RenderWatch::ProcessMemory(qint64 pid) {
    if (pid <= 0)
        return 0;
    bool ok = false;
    const qint64 pssKb =
        SystemFileField(ReadSystemFile(QStringLiteral("/proc/%1/smaps_rollup").arg(pid)), "Pss")
            .toLongLong(&ok);
    if (ok)
        return pssKb * 1024;
    // Pages resident, the second figure of statm.
    const QList<QByteArray> figures =
        ReadSystemFile(QStringLiteral("/proc/%1/statm").arg(pid)).split(' ');
    return figures.size() > 1 ? figures[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

} // namespace platform::browser
