#include "renderwatch.h"

#include "engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <unistd.h>

namespace platform::browser {
namespace {

std::atomic<qint64> g_limit{RenderWatch::kDefaultLimit};

// Often enough to catch a page that grows by a few hundred megabytes a second; reading the
// figures of a few processes costs well under a millisecond each.
constexpr int kSampleMs = 250;
// The engine gives the memory of an ended page back over a moment; meanwhile no further page of
// the same process is ended unless the process grows on.
constexpr qint64 kSettleMs = 3000;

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
    struct Ending {
        qint64 memory = 0; // of the process when the page was ended
        QElapsedTimer since;
    };

    void sample() {
        const QList<qint64> pids = processIds();
        qint64 sum = 0, largest = 0, heaviest = 0;
        for (qint64 pid : pids) {
            const qint64 m = RenderWatch::ProcessMemory(pid);
            sum += m;
            if (m > largest) {
                largest = m;
                heaviest = pid;
            }
        }
        // Processes that are gone take their last ending with them.
        for (auto it = endings_.begin(); it != endings_.end();)
            it = pids.contains(it.key()) ? std::next(it) : endings_.erase(it);
        if (sum <= RenderWatch::Limit() || heaviest == 0)
            return;
        const auto last = endings_.constFind(heaviest);
        if (last != endings_.cend() && last->since.elapsed() < kSettleMs &&
            largest <= last->memory)
            return;
        PageHost* chosen = nullptr;
        for (PageHost* h : hosts_) {
            if (h->renderProcessId() != heaviest)
                continue;
            // A page still loading before one that has loaded, the longest running first.
            if (!chosen || (h->loadingNow() && !chosen->loadingNow()) ||
                (h->loadingNow() == chosen->loadingNow() &&
                 h->loadStartedAt() < chosen->loadStartedAt()))
                chosen = h;
        }
        if (!chosen)
            return;
        Ending e;
        e.memory = largest;
        e.since.start();
        endings_.insert(heaviest, e);
        chosen->endOverEngineBound(); // unwatches it
    }

    QTimer timer_;
    QList<PageHost*> hosts_;
    QHash<qint64, Ending> endings_;
};

QPointer<Watcher> g_watcher;

Watcher* SharedWatcher() {
    if (!g_watcher && QCoreApplication::instance())
        g_watcher = new Watcher(QCoreApplication::instance());
    return g_watcher.data();
}

qint64 Field(const QByteArray& text, const QByteArray& name) {
    const int at = text.indexOf("\n" + name);
    if (at < 0)
        return -1;
    const int from = at + 1 + name.size();
    const int end = text.indexOf('\n', from);
    const QByteArray value = text.mid(from, end < 0 ? -1 : end - from).trimmed();
    bool ok = false;
    const qint64 kb = value.left(value.indexOf(' ')).toLongLong(&ok);
    return ok ? kb * 1024 : -1;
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
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        const qint64 pss = Field("\n" + rollup.readAll(), "Pss:");
        if (pss >= 0)
            return pss;
    }
    // Pages resident, the second figure of statm.
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> figures = statm.readAll().split(' ');
    return figures.size() > 1 ? figures[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

} // namespace platform::browser
