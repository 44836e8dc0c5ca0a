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

// Loaded, but its text not read yet: a read waits while a script holds the page's process.
bool Unread(const PageHost* h) {
    return !h->loadingNow() && !h->textGiven();
}

// Which of two pages of one process more likely holds its memory: one loaded whose text could
// not be read (a script of its own, or a long layout of its document, holds the process), then
// one building its document, then one still loading, then one read; among equals the longest
// running.
int Rank(const PageHost* h) {
    return Unread(h) ? 0 : Building(h) ? 1 : h->loadingNow() ? 2 : 3;
}
bool Before(const PageHost* a, const PageHost* b) {
    if (Rank(a) != Rank(b))
        return Rank(a) < Rank(b);
    return a->loadStartedAt() < b->loadStartedAt();
}

// The same, for pages that were moved out of processes over the bound: the more often the
// more likely.
bool MoreLikely(const PageHost* a, const PageHost* b) {
    if (a->moves() != b->moves())
        return a->moves() > b->moves();
    return Before(a, b);
}

// Times a page may leave a process ended over the bound beside others that left it as often,
// before the order above picks among them.
constexpr int kMovesBeforeOrder = 2;

// How long pages moved out of an ended process wait before they load again, in ms: the engine
// must have seen the process end, or it may give a page the process being ended.
constexpr int kFirstMoveMs = 100;
constexpr int kLaterMoveMs = 400;

// The page of a process over the bound that is ended with it, or none: its pages then all go on
// in other processes. From outside, a process's memory cannot be told apart by page, and a page
// that grows after its load looks like its quiet neighbours. A page alone in its process holds
// the memory; so does the one page that, moved out of a process over the bound, is again in a
// process over the bound. The first time, no page is ended: each moves, and the page that grows
// shows itself by growing again.
PageHost* Culprit(const QList<PageHost*>& all) {
    if (all.size() == 1)
        return all.first();
    // A page that has only started to load again holds little yet.
    QList<PageHost*> pages;
    for (PageHost* h : all)
        if (!h->loadingNow() || h->loadProgress() > kStartProgress)
            pages.append(h);
    if (pages.isEmpty())
        return nullptr;
    int most = 0;
    for (const PageHost* h : pages)
        most = std::max(most, h->moves());
    if (most == 0)
        return nullptr;
    const auto tied = std::count_if(pages.begin(), pages.end(),
                                    [most](const PageHost* h) { return h->moves() == most; });
    return tied == 1 || most >= kMovesBeforeOrder
               ? *std::min_element(pages.begin(), pages.end(), MoreLikely)
               : nullptr;
}

// True when pid is a process the engine started for us: a descendant of this process, not this
// process itself (the engine may run its pages in-process, when told to run as one process).
bool EngineChild(qint64 pid) {
    const qint64 self = ::getpid();
    if (pid <= 0 || pid == self)
        return false;
    // The engine's processes are our children and grandchildren; a few steps up are enough.
    for (int depth = 0; depth < 8 && pid > 1; ++depth) {
        const QByteArray stat = ReadSystemFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            return false;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        bool ok = false;
        pid = fields.size() > 1 ? fields[1].toLongLong(&ok) : 0;
        if (!ok)
            return false;
        if (pid == self)
            return true;
    }
    return false;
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

    QList<PageHost*> pagesOf(qint64 pid) const {
        QList<PageHost*> pages;
        for (PageHost* h : hosts_)
            if (h->renderProcessId() == pid)
                pages.append(h);
        return pages;
    }

    // Ends the process pid and the page of it that holds the memory, if one can be told; its
    // other pages go on in other processes. A process that is not the engine's own child (the
    // engine runs pages in this very process when told to) is never signalled: its page that
    // most likely holds the memory is ended alone. False when pid serves none of our pages.
    bool endOverBound(qint64 pid) {
        const QList<PageHost*> pages = pagesOf(pid);
        if (pages.isEmpty())
            return false;
        if (!EngineChild(pid)) {
            (*std::min_element(pages.begin(), pages.end(), Before))->endOverEngineBound();
            return true;
        }
        PageHost* chosen = Culprit(pages);
        endProcess(pid, pages, chosen);
        return true;
    }

    // Ends the engine's process pid; chosen (if any) is ended with it, its other pages move.
    // Deleting a page does not stop its process in the middle of a long layout, so the process
    // itself goes.
    void endProcess(qint64 pid, const QList<PageHost*>& pages, PageHost* chosen) {
        // The most likely first: once the process is gone, the first page to load again gets a
        // new process, likely of its own, where the watch can tell its memory from others'.
        QList<PageHost*> moving = pages;
        moving.removeAll(chosen);
        std::sort(moving.begin(), moving.end(), MoreLikely);
        QList<QPointer<PageHost>> others(moving.begin(), moving.end());
        if (chosen)
            chosen->endOverEngineBound(); // unwatches it
        // The first loads again alone in a new process; the others a moment later, spread over
        // the processes there are then.
        for (qsizetype i = 0; i < others.size(); ++i)
            if (others[i])
                others[i]->leaveProcess(i == 0 ? kFirstMoveMs : kLaterMoveMs);
        ::kill(pid_t(pid), SIGKILL);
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
        // The largest process that serves one of our pages.
        for (const auto& entry : std::as_const(memories)) {
            if (endOverBound(entry.second))
                return;
        }
    }

    // The storage in this process is the largest share. It is held by a profile, not by a
    // page, so the profile goes: the one of the page that most likely made it, chosen as in a
    // page process. Its pages building their documents, each of which may have stored, are
    // ended; its other pages leave it: one whose text is not read yet goes on in a fresh
    // profile, one read keeps its text.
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
                h->leaveProcess(kFirstMoveMs, false);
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

void RenderWatch::MovePages(qint64 pid) {
    Watcher* w = g_watcher.data();
    if (!w || !EngineChild(pid))
        return;
    w->endProcess(pid, w->pagesOf(pid), nullptr);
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
